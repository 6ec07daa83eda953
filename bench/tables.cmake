# Table template: filtering rows on their way into a request.
if(TARGET vyd_tables)
  vyd_add_bench(bench_tables_filter LIBS vyd_tables
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tables_filter.cpp)
endif()
