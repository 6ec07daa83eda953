# Shared build settings and helpers for every component.

set(VYD_WARNINGS -Wall -Wextra)

# A fuzz build always carries the sanitizers: without them an out-of-bounds
# read, a leak or an overflow goes unseen unless it happens to crash.
if(VYD_FUZZ AND NOT VYD_SANITIZE)
  set(VYD_SANITIZE ON)
endif()

if(VYD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Shared libraries are linked with every symbol resolved (VYD_NO_UNDEFINED),
# except where clang sanitizes: it puts the sanitizer runtime into the
# executable only, so a library's calls into it stay open until it is
# loaded, and a C program that links a C++ library needs the runtime's C++
# part as well.
if(VYD_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VYD_NO_UNDEFINED "")
  add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
else()
  set(VYD_NO_UNDEFINED -Wl,--no-undefined)
endif()

if(VYD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The libraries fuzz targets link are built with coverage hooks (see
  # vyd_fuzz_instrument_libraries); every program that links them, the
  # ordinary tests included, needs the hooks' runtime.
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# vyd_warnings(target): our own code builds warning-free with these.
function(vyd_warnings target)
  target_compile_options(${target} PRIVATE ${VYD_WARNINGS})
endfunction()

# vyd_add_tests(LIBS lib... [SOURCES file...] [LABELS label...])
# One test executable per source file (default: tests/*.cpp beside the caller),
# so a broken file stops only its own test, and ctest can run them in parallel.
function(vyd_add_tests)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${prefix}_${name})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Helpers every library's tests share (they link no common test library).
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testing)
    vyd_warnings(${exe})
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 600 LABELS "${rel};${T_LABELS}")
  endforeach()
endfunction()

# vyd_add_fuzzer(NAME name SOURCES file... LIBS lib... CORPUS dir)
# The target defines LLVMFuzzerTestOneInput. With VYD_FUZZ and clang it is a
# libFuzzer binary; otherwise it links a small driver that replays every file
# of the corpus directory, and that replay runs as a test.
function(vyd_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  vyd_warnings(${F_NAME})
  if(VYD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} -runs=0 ${F_CORPUS})
    set_property(GLOBAL APPEND PROPERTY VYD_FUZZ_TARGETS ${F_NAME})
    set_property(GLOBAL APPEND PROPERTY VYD_FUZZ_CORPORA ${F_CORPUS})
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} ${F_CORPUS})
  endif()
  set_tests_properties(${F_NAME}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()

# A library a fuzz target links, followed through generator expressions and
# aliases to the target that builds it; empty when it is no target of ours.
function(_vyd_fuzz_library_target item out)
  set(name "${item}")
  while(name MATCHES "^\\$<(TARGET_NAME_IF_EXISTS|LINK_ONLY|BUILD_INTERFACE):(.*)>$")
    set(name "${CMAKE_MATCH_2}")
  endwhile()
  set(${out} "" PARENT_SCOPE)
  if(name MATCHES "[$<>]" OR NOT TARGET "${name}")
    return()
  endif()
  get_target_property(aliased "${name}" ALIASED_TARGET)
  if(aliased)
    set(name "${aliased}")
  endif()
  get_target_property(imported "${name}" IMPORTED)
  if(NOT imported)
    set(${out} "${name}" PARENT_SCOPE)
  endif()
endfunction()

# Runs once the whole tree is configured: every library in the link closure
# of a fuzz target is built with -fsanitize=fuzzer-no-link, so libFuzzer gets
# coverage feedback from the code under test and not only from the harness.
# A test then checks that each of them really carries the instrumentation.
# It also writes the list of targets and corpora that scripts/fuzz runs.
function(vyd_fuzz_instrument_libraries)
  get_property(fuzzers GLOBAL PROPERTY VYD_FUZZ_TARGETS)
  if(NOT fuzzers)
    return()
  endif()
  # scripts/fuzz runs every target on its corpus from this list: one line
  # each, the program and its corpus directory separated by a tab.
  get_property(corpora GLOBAL PROPERTY VYD_FUZZ_CORPORA)
  set(listing "")
  foreach(f c IN ZIP_LISTS fuzzers corpora)
    string(APPEND listing "$<TARGET_FILE:${f}>\t${c}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${listing}")
  set(queue)
  foreach(f IN LISTS fuzzers)
    get_target_property(libs ${f} LINK_LIBRARIES)
    if(libs)
      list(APPEND queue ${libs})
    endif()
  endforeach()
  set(seen)
  set(files)
  while(queue)
    list(POP_FRONT queue item)
    _vyd_fuzz_library_target("${item}" lib)
    if(NOT lib OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(type ${lib} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
      if(type STREQUAL "OBJECT_LIBRARY")
        list(APPEND files "$<JOIN:$<TARGET_OBJECTS:${lib}>,|>")
      else()
        list(APPEND files "$<TARGET_FILE:${lib}>")
      endif()
    endif()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${lib} ${prop})
      if(more)
        list(APPEND queue ${more})
      endif()
    endforeach()
  endwhile()
  if(files)
    add_test(NAME vyd_fuzz_libraries_instrumented
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -P ${PROJECT_SOURCE_DIR}/cmake/check_fuzz_instrumented.cmake
              ${files})
    set_tests_properties(vyd_fuzz_libraries_instrumented PROPERTIES LABELS fuzz)
  endif()
endfunction()

if(VYD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Included from the top-level list file: runs at the end of it.
  cmake_language(DEFER CALL vyd_fuzz_instrument_libraries)
endif()
