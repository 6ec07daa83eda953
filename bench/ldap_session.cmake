# hmvyxu1 session layer: the non-blocking PDU reader and message-id
# allocation; and the client against OpenLDAP's libldap on the same private
# slapd (libldap in a binary of its own, since the names clash), run by
# bench_ldap_client in turns with its own repetitions; it prints the ratio
# of the medians and the heap bytes one entry of a search result takes.
if(TARGET hmvyxu1_session)
  vyd_add_bench(bench_ldap_session LIBS hmvyxu1_session
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_session_io.cpp)
  vyd_add_bench(bench_ldap_client LIBS hmvyxu1_session
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_client_ours.cpp)
  target_include_directories(bench_ldap_client PRIVATE ${PROJECT_SOURCE_DIR}/ldapclient/session/tests)
  find_library(VYD_LDAP_BENCH_LIBRARY NAMES ldap)
  find_library(VYD_LBER_BENCH_LIBRARY2 NAMES lber)
  if(VYD_LDAP_BENCH_LIBRARY AND VYD_LBER_BENCH_LIBRARY2)
    vyd_add_bench(bench_ldap_client_libldap LIBS ${VYD_LDAP_BENCH_LIBRARY} ${VYD_LBER_BENCH_LIBRARY2}
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_client_libldap.cpp)
    add_dependencies(bench_ldap_client bench_ldap_client_libldap)
    target_compile_definitions(bench_ldap_client PRIVATE
      LIBLDAP_BENCH_PATH="$<TARGET_FILE:bench_ldap_client_libldap>")
  else()
    target_compile_definitions(bench_ldap_client PRIVATE LIBLDAP_BENCH_PATH="")
  endif()
endif()
