# LDAP client runtime: the threads layer's mutex and condition variable
# against std::mutex / std::condition_variable and glibc's pthreads.
if(TARGET hmvyxu1_runtime)
  vyd_add_bench(ldap_runtime_bench LIBS hmvyxu1_runtime
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_runtime_locks.cpp)
endif()
