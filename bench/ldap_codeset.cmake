# LDAP client code sets: UTF-8 to and from a single-byte and a double-byte
# code page, the library's converters against ICU's.
if(TARGET hmvyxu1_codeset)
  find_package(ICU REQUIRED COMPONENTS uc)
  vyd_add_bench(ldap_codeset_bench LIBS hmvyxu1_codeset ICU::uc
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_codeset.cpp)
  add_dependencies(ldap_codeset_bench hmvyxu1_codeset_tables)
  target_compile_definitions(ldap_codeset_bench PRIVATE HMV_CODESET_HOME="${HMV_CODESET_HOME}")
endif()
