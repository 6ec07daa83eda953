# BER codec of hmvyxu1 against OpenLDAP's liblber. liblber exports the same
# names, so it runs in its own benchmark binary; bench_ldap_ber runs it as a
# child, one repetition in turn with each of its own, and prints the ratio
# of the medians.
if(TARGET hmvyxu1_ber)
  vyd_add_bench(bench_ldap_ber LIBS hmvyxu1_ber
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_ber_ours.cpp)
  find_library(VYD_LBER_BENCH_LIBRARY NAMES lber)
  if(VYD_LBER_BENCH_LIBRARY)
    vyd_add_bench(bench_ldap_ber_lber LIBS ${VYD_LBER_BENCH_LIBRARY}
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ldap_ber_lber.cpp)
    add_dependencies(bench_ldap_ber bench_ldap_ber_lber)
    target_compile_definitions(bench_ldap_ber PRIVATE
      LBER_BENCH_PATH="$<TARGET_FILE:bench_ldap_ber_lber>")
  else()
    target_compile_definitions(bench_ldap_ber PRIVATE LBER_BENCH_PATH="")
  endif()
endif()
