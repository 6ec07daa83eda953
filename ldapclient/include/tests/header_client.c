/* A C user of libhmvyxu1.so that knows the library only through its header
 * and links it like any shared library: init, options, bind, a search with a
 * size limit, walk, free, unbind.
 * Usage: header_client <host:port> <bind dn> <password> <base> <filter> <size limit>
 * Prints what each call gave; exits 0 when every call answered as the header
 * says. */
#include <hmvyxu1.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  LDAPVersion ver;
  LDAP* ld;
  LDAPMessage* res = NULL;
  LDAPMessage* e;
  int version = LDAP_VERSION3;
  int limit;
  int rc;
  if (argc != 7) return 2;
  limit = atoi(argv[6]);
  rc = ldap_version(&ver);
  printf("version %d %d\n", rc, ver.sdk_version);
  ld = ldap_init(argv[1], 0);
  if (!ld) return 3;
  if (ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_SUCCESS) return 4;
  if (ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &limit) != LDAP_SUCCESS) return 5;
  if (ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_SUCCESS) return 6;
  rc = ldap_simple_bind_s(ld, argv[2], argv[3]);
  if (rc != LDAP_SUCCESS) {
    printf("bind: %s\n", ldap_err2string(rc));
    return 7;
  }
  rc = ldap_search_s(ld, argv[4], LDAP_SCOPE_SUBTREE, argv[5], NULL, 0, &res);
  printf("search %d%s\n", rc, rc == LDAP_SIZELIMIT_EXCEEDED ? " size limit" : "");
  printf("entries %d\n", res ? ldap_count_entries(ld, res) : -1);
  e = res ? ldap_first_entry(ld, res) : NULL;
  if (e) {
    char* dn = ldap_get_dn(ld, e);
    printf("first %s\n", dn ? "has a dn" : "(null)");
    free(dn);
  }
  if (res) ldap_msgfree(res);
  return ldap_unbind(ld) == LDAP_SUCCESS ? 0 : 8;
}
