# Queue-manager object layer: ZBOpenQueue round trips against the bare zbm
# calls (the layer's overhead as a ratio), and the message tag.
if(TARGET vyd_zbaccess)
  vyd_add_bench(zbaccess_bench LIBS vyd_zbaccess
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zbaccess_roundtrip.cpp)
endif()
