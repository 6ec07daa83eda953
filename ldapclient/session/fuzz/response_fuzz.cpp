// Arbitrary bytes as what a server sends on a connection after a search
// (message id 1): the non-blocking PDU reader, result reception and the
// walks and parsers a caller runs on what came back. Referral chasing is off,
// so nothing leaves the process. No read outside a buffer, no leak, no hang.
//
// Built with HMV_FUZZ_CHASE_REFERRALS, chasing is on with a hop limit of 0:
// the referrals a server names (version 3 lists, search references and the
// "Referral:" lines of a version-2 error text) are read and given up as over
// the limit before any connection is made. The first byte then picks the
// protocol version (odd 2, even 3), the rest is what the server sends.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ber/ber_classic.h"
#include "session/LDAP.h"
#include "session/LDAPConn.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_values.h"

namespace {

void walk(LDAP* ld, LDAPMessage* chain) {
  ldap_count_entries(ld, chain);
  ldap_count_references(ld, chain);
  for (LDAPMessage* m = ldap_first_message(ld, chain); m; m = ldap_next_message(ld, m)) {
    std::free(ldap_get_dn(ld, m));
    ldap_value_free(ldap_get_values(ld, m, "cn"));
    ldap_value_free_len(ldap_get_values_len(ld, m, "objectClass"));
    int code = 0;
    char *matched = nullptr, *text = nullptr;
    char** refs = nullptr;
    LDAPControl** ctrls = nullptr;
    if (ldap_parse_result(ld, m, &code, &matched, &text, &refs, &ctrls, 0) == 0) {
      std::free(matched);
      std::free(text);
      if (refs) {
        for (char** r = refs; *r; ++r) std::free(*r);
        std::free(refs);
      }
      ldap_controls_free(ctrls);
    }
    refs = nullptr;
    ctrls = nullptr;
    if (ldap_parse_reference(ld, m, &refs, &ctrls, 0) == 0) {
      if (refs) {
        for (char** r = refs; *r; ++r) std::free(*r);
        std::free(refs);
      }
      ldap_controls_free(ctrls);
    }
    char* oid = nullptr;
    berval* data = nullptr;
    ldap_parse_extended_result(ld, m, &oid, &data, 0);
    std::free(oid);
    ber_bvfree(data);
    berval* cred = nullptr;
    ldap_parse_sasl_bind_result(ld, m, &cred, 0);
    ber_bvfree(cred);
    // The caller's error from the last message of the chain from here on.
    ldap_result2error(ld, m, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef HMV_FUZZ_CHASE_REFERRALS
  if (size == 0) return 0;
  int version = data[0] & 1 ? LDAP_VERSION2 : LDAP_VERSION3;
  ++data;
  --size;
#endif
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  LDAP* ld = ldap_init("127.0.0.1", 389);
  if (!ld) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
#ifdef HMV_FUZZ_CHASE_REFERRALS
  // The hop limit before the version: under version 2 numbers are taken by
  // value, and a limit read from an address would send the replay after the
  // hosts an input names.
  int hops = 0;
  ldap_set_option(ld, LDAP_OPT_REFHOPLIMIT, &hops);
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_ON);
#else
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
#endif
  LDAPConn* lc = ld->ld_defconn;
  lc->lconn_sb.sb_sd = fds[0];
  lc->lconn_connected = 1;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL, 0) | O_NONBLOCK);
  int id = -1;
  if (ldap_search_ext(ld, "o=x", 2, "(cn=*)", nullptr, 0, nullptr, nullptr, nullptr, 0, &id) == 0) {
    // The server's side: everything at once, then the end of the stream.
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = write(fds[1], data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    timeval tv{2, 0};
    LDAPMessage* res = nullptr;
    if (ldap_result(ld, id, 1, &tv, &res) > 0 && res) {
      walk(ld, res);
      ldap_msgfree(res);
    }
    // Whatever else arrived (unsolicited notices among it), one at a time.
    timeval zero{0, 1000};
    for (int i = 0; i < 4; ++i) {
      res = nullptr;
      if (ldap_result(ld, -1, 0, &zero, &res) <= 0 || !res) break;
      walk(ld, res);
      ldap_msgfree(res);
    }
  }
  ldap_unbind(ld);
  close(fds[1]);
  return 0;
}
