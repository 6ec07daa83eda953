# One sample pass of the monitoring engine against the stand-in queue
# manager, at two queue counts, to show how a pass grows with the queues.
if(TARGET vyd_engine AND TARGET zbm)
  vyd_add_bench(bench_engine LIBS vyd_engine zbm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_samplepass.cpp)
endif()
