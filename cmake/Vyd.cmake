# Shared build settings and helpers for every component.

set(VYD_WARNINGS -Wall -Wextra)

if(VYD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} ${F_CORPUS})
  endif()
  set_tests_properties(${F_NAME}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
