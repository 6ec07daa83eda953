# LDAPS: hmvyxu1 with the security toolkit against OpenLDAP's libldap (in a
# binary of its own, since the names clash) on the same private slapd.
if(TARGET hmvyxu1_session AND TARGET dyvkit)
  vyd_add_bench(bench_ldap_tls LIBS hmvyxu1_session
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_tls_ours.cpp)
  target_include_directories(bench_ldap_tls PRIVATE ${PROJECT_SOURCE_DIR}/ldapclient/session/tests)
  add_dependencies(bench_ldap_tls dyvkit)
  target_compile_definitions(bench_ldap_tls PRIVATE SECTK_LIBRARY_DIR="$<TARGET_FILE_DIR:dyvkit>")
  find_library(VYD_LDAP_TLS_LIBRARY NAMES ldap)
  find_library(VYD_LBER_TLS_LIBRARY NAMES lber)
  if(VYD_LDAP_TLS_LIBRARY AND VYD_LBER_TLS_LIBRARY)
    vyd_add_bench(bench_ldap_tls_libldap LIBS ${VYD_LDAP_TLS_LIBRARY} ${VYD_LBER_TLS_LIBRARY}
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_tls_libldap.cpp)
    add_dependencies(bench_ldap_tls bench_ldap_tls_libldap)
    target_compile_definitions(bench_ldap_tls PRIVATE LIBLDAP_TLS_BENCH_PATH="$<TARGET_FILE:bench_ldap_tls_libldap>")
  else()
    target_compile_definitions(bench_ldap_tls PRIVATE LIBLDAP_TLS_BENCH_PATH="")
  endif()
endif()
