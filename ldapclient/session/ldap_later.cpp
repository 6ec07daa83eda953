#include "session/ldap_export.h"
#include "session/ldap_later.h"

#include <cstdlib>
#include <cstring>

#include "ber/Sockbuf.h"
#include "locate/ldap_server_locate.h"
#include "runtime/ldap_debug.h"
#include "session/LDAP.h"

namespace {
int g_fips = 0;  // read when a toolkit environment is prepared
}

char* auto_server_locate(const char* dn, int ssl) {
  // A URL without a host names servers by the DN it holds: the locator keeps
  // only servers whose suffix lies under it.
  LocateRequest request{};
  request.mode = LDAP_LOCATE_DEFAULT;
  request.transport = LDAP_LOCATE_UDP_THEN_TCP;
  request.timeout = 10;  // seconds, as for a request left to the defaults
  request.dn_filter = dn && *dn ? dn : nullptr;
  return auto_server_locate(&request, ssl);
}

int open_ssl_connection(LDAP* ld, Sockbuf* sb) {
  (void)ld;
  (void)sb;
  if (ldap_debug_get_mask())
    ldap_debug_printf(TRC_ERROR,
                      "Error - open_ssl_connection(): Could not open ssl connection because DYVkit was not loaded");
  return 118;
}

void ssl_close_direct(Sockbuf* sb) {
  if (sb) sb->sb_ssl = nullptr;
}

int checkCiphers(LDAP* ld, const char* ciphers) {
  if (ldap_debug_get_mask())
    ldap_debug_printf(TRC_SSL, "In checkCiphers: validCipherString == <%s>, userString == <%s>.\n", "null",
                      ciphers ? ciphers : (ld->ld_ciphers ? ld->ld_ciphers : "null"));
  if (!ciphers) return ld->ld_ciphers ? 0 : LDAP_NO_MEMORY;
  char* copy = strdup(ciphers);
  if (!copy) return LDAP_NO_MEMORY;
  std::free(ld->ld_ciphers);
  ld->ld_ciphers = copy;
  return 0;
}

extern "C" {

HMV_EXPORT int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason) {
  (void)keyring;
  (void)password;
  (void)timeout;
  ldap_debug_init();
  if (ldap_debug_get_mask()) ldap_debug_printf(TRC_SSL, "ldap_ssl_client_init_setup: Loading DYVkit functions\n");
  if (reason) *reason = 118;
  return 118;
}

HMV_EXPORT LDAP* ldap_ssl_init(const char* host, int port, const char* label) {
  // No toolkit environment was ever initialised, so no secure handle exists.
  (void)host;
  (void)port;
  (void)label;
  return nullptr;
}

HMV_EXPORT int ldap_ssl_set_fips_mode_np(int mode) {
  g_fips = mode ? 1 : 0;
  if (ldap_debug_get_mask()) ldap_debug_printf(TRC_SSL, "ldap_ssl_set_fips_mode_np: FIPS mode=%d", g_fips);
  return 0;
}

}  // extern "C"
