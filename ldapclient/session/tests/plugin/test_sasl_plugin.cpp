// A SASL plug-in library for the tests: its initialisation entry points
// succeed, fail, or forget to give a bind function; its bind function
// accepts the credential "good" when it got the arguments x, y and z.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "ber/BerElement.h"
#include "session/LDAPPblock.h"

namespace {

std::atomic<int> close_calls{0};  // binds on several threads clean up at once

int test_close(LDAPPblock*) {
  ++close_calls;
  return 0;
}

int test_bind(LDAPPblock* pb) {
  void* argc = nullptr;
  void* argv = nullptr;
  void* cred = nullptr;
  void* mech = nullptr;
  void* dn = nullptr;
  if (ldap_pblock_get(pb, LDAP_PLUGIN_ARGC, &argc) || ldap_pblock_get(pb, LDAP_PLUGIN_ARGV, &argv) ||
      ldap_pblock_get(pb, LDAP_PLUGIN_CREDENTIALS, &cred) || ldap_pblock_get(pb, LDAP_PLUGIN_MECHANISM, &mech) ||
      ldap_pblock_get(pb, LDAP_PLUGIN_BIND_DN, &dn))
    return 82;
  // Clean-up for when the connection that carries this block goes.
  ldap_pblock_set(pb, LDAP_PLUGIN_CLOSE_FN, reinterpret_cast<void*>(&test_close));
  auto** args = static_cast<char**>(argv);
  if (reinterpret_cast<std::intptr_t>(argc) != 3 || std::strcmp(args[0], "x") != 0 || std::strcmp(args[2], "z") != 0)
    return 89;
  if (std::strcmp(static_cast<char*>(mech), "TESTMECH") != 0 || std::strcmp(static_cast<char*>(dn), "cn=u") != 0)
    return 34;
  const auto* bv = static_cast<berval*>(cred);
  return bv && bv->bv_len == 4 && std::memcmp(bv->bv_val, "good", 4) == 0 ? 0 : 49;
}

bool gss_fail_init = false;

// The GSSAPI bind: no bind DN, the handle's option 54 and the address of its
// plug-in value. A refused credential leaves an extended reason, which the
// library keeps only when the plug-in marked its value as meaningful.
int gss_bind(LDAPPblock* pb) {
  void* dn = nullptr;
  void* option = nullptr;
  void* value = nullptr;
  void* cred = nullptr;
  if (ldap_pblock_get(pb, LDAP_PLUGIN_BIND_DN, &dn) == 0) return 34;
  if (ldap_pblock_get(pb, LDAP_PLUGIN_GSS_OPTION, &option) || ldap_pblock_get(pb, LDAP_PLUGIN_GSS_VALUE, &value) ||
      ldap_pblock_get(pb, LDAP_PLUGIN_CREDENTIALS, &cred))
    return 82;
  const auto* bv = static_cast<berval*>(cred);
  const std::string text(bv->bv_val, bv->bv_len);
  if (text == "good") return 0;
  if (text.rfind("own:", 0) == 0) {
    // This bind's mark must still be in its value after a while, whatever
    // binds on other threads write into theirs meanwhile.
    const std::intptr_t mark = std::stol(text.substr(4));
    auto* cell = static_cast<std::intptr_t*>(value);
    *cell = mark;
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    return *cell == mark ? 0 : 80;
  }
  if (text == "marked") *static_cast<std::intptr_t*>(value) = 2;
  ldap_pblock_set(pb, LDAP_PLUGIN_EXT_ERROR, reinterpret_cast<void*>(std::intptr_t{7000} +
                                                                   reinterpret_cast<std::intptr_t>(option)));
  return 49;
}

}  // namespace

extern "C" {

// Called when the plug-in is registered and again before every bind.
__attribute__((visibility("default"))) int gss_init(LDAPPblock* pb) {
  ldap_pblock_set(pb, LDAP_PLUGIN_BIND_FN, reinterpret_cast<void*>(&gss_bind));
  return gss_fail_init ? 5 : 0;
}

__attribute__((visibility("default"))) void test_gss_fail_init(int fail) { gss_fail_init = fail != 0; }

__attribute__((visibility("default"))) int my_init(LDAPPblock* pb) {
  ldap_pblock_set(pb, LDAP_PLUGIN_BIND_FN, reinterpret_cast<void*>(&test_bind));
  return 0;
}

__attribute__((visibility("default"))) int failing_init(LDAPPblock*) { return 5; }

__attribute__((visibility("default"))) int no_bind_init(LDAPPblock*) { return 0; }

__attribute__((visibility("default"))) int test_plugin_close_calls() { return close_calls; }
}
