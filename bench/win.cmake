if(TARGET win)
  vyd_add_bench(bench_win LIBS win SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win_sync.cpp)
endif()
