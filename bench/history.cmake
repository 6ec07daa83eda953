# The statistics histories per collection pass (CollectHistory and CleanUp)
# at 1,000 and 10,000 queues and channel instances, and one QMQ_SH sample
# with 10,000 queues listed.
if(TARGET vyd_history AND TARGET vyd_tables)
  vyd_add_bench(bench_history LIBS vyd_history vyd_requests vyd_tables
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/history_passes.cpp)
endif()
