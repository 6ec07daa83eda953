# Accounting and statistics tables: samples over large containers and the
# time the collection thread waits for the container meanwhile.
if(TARGET vyd_tables)
  vyd_add_bench(bench_tables_as_samples LIBS vyd_tables
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tables_as_samples.cpp)
  target_include_directories(bench_tables_as_samples PRIVATE ${PROJECT_SOURCE_DIR}/agent)
endif()
