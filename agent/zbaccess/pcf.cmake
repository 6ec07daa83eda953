# PCF message model extras, included at the end of agent/zbaccess/CMakeLists.txt
# (after vyd_add_tests): the fuzz target over received PCF data, and the
# stand-in archiver for the installation-task tests.
vyd_add_fuzzer(NAME fuzz_pcf
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pcf/pcf_fuzz.cpp
  LIBS vyd_zbaccess
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_pcf/corpus)

if(TARGET agent_zbaccess_pzzbtasks_test AND TARGET vogrloff)
  add_dependencies(agent_zbaccess_pzzbtasks_test vogrloff)
  target_compile_definitions(agent_zbaccess_pzzbtasks_test PRIVATE VOGRLOFF_PATH="$<TARGET_FILE:vogrloff>")
endif()
