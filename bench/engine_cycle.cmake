# The collection thread's sample pass (inquiries, replies, upkeep of the
# collections and statistics histories) at 1,000 and 10,000 queues.
if(TARGET vyd_engine AND TARGET zbm AND TARGET vyd_history)
  vyd_add_bench(bench_engine_cycle LIBS vyd_engine vyd_history vyd_requests zbm
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_cycle.cpp)
endif()
