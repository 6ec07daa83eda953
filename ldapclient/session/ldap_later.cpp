#include "session/ldap_export.h"
#include "session/ldap_later.h"

#include <cstdlib>
#include <cstring>

#include "ber/Sockbuf.h"
#include "locate/ldap_server_locate.h"
#include "runtime/ldap_debug.h"
#include "session/LDAP.h"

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
