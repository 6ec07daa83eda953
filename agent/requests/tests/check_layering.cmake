# Fails when a source of DIR includes a header under FORBIDDEN (a folder of a
# layer above it), so dependencies keep pointing one way.
file(GLOB_RECURSE sources ${DIR}/*.h ${DIR}/*.cpp)
set(found)
foreach(src IN LISTS sources)
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"${FORBIDDEN}")
  # Row layouts generated from the table descriptions are data records, not
  # the table layer, and may be used below it.
  list(FILTER lines EXCLUDE REGEX "gen/vyd_[a-z_]+_row\\.h\"")
  if(lines)
    list(APPEND found "${src}: ${lines}")
  endif()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "includes from a layer above:\n${text}")
endif()
