# The logging toolkit's file handlers against log4cxx and spdlog (Debian
# packages, installed by bench/logtoolkit_deps.sh), its multi-process file
# handler against plain O_APPEND writers, and its open of a large properties
# file against reading the same bytes.
if(TARGET fyrccl)
  find_program(LOGTOOLKIT_GENRB genrb)
  find_package(spdlog CONFIG QUIET)
  find_package(log4cxx CONFIG QUIET)
  if(LOGTOOLKIT_GENRB)
    set(LOGTOOLKIT_BUNDLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/logtoolkit_bundle)
    add_custom_command(OUTPUT ${LOGTOOLKIT_BUNDLE_DIR}/root.res
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LOGTOOLKIT_BUNDLE_DIR}
      COMMAND ${LOGTOOLKIT_GENRB} -q -e UTF-8 -d ${LOGTOOLKIT_BUNDLE_DIR}
              ${CMAKE_CURRENT_SOURCE_DIR}/logtoolkit_data/root.txt
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/logtoolkit_data/root.txt)
    add_custom_target(logtoolkit_bench_bundle DEPENDS ${LOGTOOLKIT_BUNDLE_DIR}/root.res)

    # Internal calls: the toolkit is closed again after every open.
    vyd_add_bench(logtoolkit_props_bench LIBS fyrccl_core
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/logtoolkit_props.cpp)
    target_compile_definitions(logtoolkit_props_bench PRIVATE LOGTOOLKIT_BUNDLE="${LOGTOOLKIT_BUNDLE_DIR}/")

    vyd_add_bench(logtoolkit_mp_bench LIBS fyrccl
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/logtoolkit_mp.cpp)
    target_compile_definitions(logtoolkit_mp_bench PRIVATE LOGTOOLKIT_BUNDLE="${LOGTOOLKIT_BUNDLE_DIR}/")
    add_dependencies(logtoolkit_mp_bench logtoolkit_bench_bundle)

    if(spdlog_FOUND AND log4cxx_FOUND)
      vyd_add_bench(logtoolkit_file_bench LIBS fyrccl spdlog::spdlog log4cxx
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/logtoolkit_file.cpp)
      target_compile_definitions(logtoolkit_file_bench PRIVATE LOGTOOLKIT_BUNDLE="${LOGTOOLKIT_BUNDLE_DIR}/")
      add_dependencies(logtoolkit_file_bench logtoolkit_bench_bundle)
    else()
      message(STATUS "logtoolkit_file_bench skipped: log4cxx or spdlog not found (bench/logtoolkit_deps.sh installs them)")
    endif()
  endif()
endif()
