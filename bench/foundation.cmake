# PZLock against the standard library's locks.
if(TARGET vyd_foundation)
  vyd_add_bench(foundation_pzlock_bench LIBS vyd_foundation
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/foundation_pzlock.cpp)
endif()
