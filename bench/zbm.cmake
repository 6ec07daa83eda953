# Bare zbm round trips; the object layer's overhead is measured against these.
if(TARGET zbm)
  vyd_add_bench(bench_zbm LIBS zbm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zbm_roundtrip.cpp)
endif()
