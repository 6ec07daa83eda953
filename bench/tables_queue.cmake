# QMQUEUE and QMQUEUES samples over 10,000 monitored queues, and how long
# each sample holds the queue-manager lock.
if(TARGET vyd_history AND TARGET vyd_tables)
  vyd_add_bench(bench_tables_queue LIBS vyd_history vyd_requests vyd_tables
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tables_queue.cpp)
endif()
