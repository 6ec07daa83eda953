# Inquire Queue "*" through the demand inquiry against the stand-in, at two
# queue counts, beside the bare command round trip as the reference.
if(TARGET vyd_requests AND TARGET vyd_engine AND TARGET zbm)
  vyd_add_bench(bench_requests LIBS vyd_requests vyd_engine zbm
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/requests_inquire_queue.cpp)
endif()

# Application topology, modes 3 and 4, at 50 and 200 connections with ten
# handles each, beside the bare connection inquiry.
if(TARGET vyd_requests AND TARGET vyd_engine AND TARGET zbm)
  vyd_add_bench(bench_requests_topology LIBS vyd_requests vyd_engine zbm
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/requests_topology.cpp)
endif()

# The topic-string cache at 7,200 entries: insert and lookup, beside a locked
# unordered map with the same digest.
if(TARGET vyd_requests)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  vyd_add_bench(bench_requests_topic_cache LIBS vyd_requests OpenSSL::Crypto
                SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/requests_topic_cache.cpp)
endif()
