# PCF message model: build and walk a 1 MB reply of 10,000 parameters,
# against memcpy of the same bytes in the same run.
if(TARGET vyd_zbaccess)
  vyd_add_bench(bench_pcf LIBS vyd_zbaccess SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pcf_walk.cpp)
endif()
