# The agent's layers from the bottom. Each library links only the libraries
# before it; a folder includes only headers of folders of a lower rank (one
# rank: neither includes the other).
#
#   program -> tables -> requests -> collection -> history -> engine
#     -> {zbaccess, config} -> foundation, rows
set(VYD_AGENT_LAYER_RANKS
  foundation:0 rows:0
  zbaccess:1 config:1
  engine:2
  history:3
  engine/collection:4
  requests:5
  tables:6
  engine/program:7)
# The libraries in the same order.
set(VYD_AGENT_LAYER_LIBRARIES vyd_foundation vyd_zbaccess vyd_config vyd_engine vyd_history vyd_collection
  vyd_requests vyd_tables vyd_program)

list(JOIN VYD_AGENT_LAYER_RANKS "," ranks)
add_test(NAME agent_layer_includes
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR} -DRANKS=${ranks}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_layer_includes.cmake)
set_tests_properties(agent_layer_includes PROPERTIES LABELS agent)

# Each library, linked whole with only what it links itself (the layers below
# it and the platform): an undefined symbol, from a call up or a hand-written
# declaration of something above, fails the link and so the build. The test
# then runs the program, which starts and ends with every object's static
# initialisation.
foreach(library IN LISTS VYD_AGENT_LAYER_LIBRARIES)
  if(NOT TARGET ${library})
    continue()
  endif()
  set(check agent_layer_link_${library})
  add_executable(${check} ${CMAKE_CURRENT_LIST_DIR}/layer_link_main.cpp)
  target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  vyd_warnings(${check})
  add_test(NAME ${check} COMMAND ${check})
  set_tests_properties(${check} PROPERTIES LABELS agent)
endforeach()
