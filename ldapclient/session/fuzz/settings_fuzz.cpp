// Arbitrary bytes as the client's settings from outside: the whole
// configuration file, the environment variables it reads, and a stored
// secret of the user store. The first byte picks which. No read outside a
// buffer, no leak, no crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "locate/user_info_store.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "session/LDAPList.h"
#include "session/ldap_conf.h"
#include "session/ldap_ssl.h"

namespace {

void conf_file(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!f) return;
  LDAPList list{};
  ldap_process_conf_data(f, &list);
  std::fclose(f);
  LDAPConfEntry key{};
  char plugin[] = "plugin", sasl[] = "sasl", mech[] = "EXTERNAL";
  key.t[0] = plugin;
  key.t[1] = sasl;
  key.t[2] = mech;
  ldap_find_conf_entry(&list, &key);
  ldap_list_clear(&list);
}

void environment(const std::uint8_t* data, std::size_t size) {
  // The process environment keeps every value it was given: a bounded value
  // keeps a long run's memory bounded too.
  std::string value(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
  value = value.substr(0, value.find('\0'));
  for (const char* name : {"LDAP_DEBUG", "LDAP_DEBUG_TIME", "DYVKIT_CLIENT_VERSION", "LDAP_VERSION"})
    setenv(name, value.c_str(), 1);
  ldap_debug_open();
  ldap_debug_init();
  ldap_debug_set_mask(0);  // a mask from the input would only fill standard error
  std::free(getDYVLibrary());
  std::free(ldap_getenv("LDAP_VERSION"));
  ldap_chkenv("LDAP_DEBUG");
  ldap_env_var_contains(';', value.c_str(), "/usr/lib");
  ldap_env_var_contains(';', "/a;/b", value.c_str());
  ldap_change_env_var(1, "HMV_FUZZ_LIST", ';', value.c_str());
  ldap_change_env_var(0, "HMV_FUZZ_LIST", ';', value.c_str());
  unsetenv("HMV_FUZZ_LIST");
  std::string copy = value;
  ldap_normalize_path(copy.data());
}

// First byte: length of the pass phrase that follows; the rest is the
// stored blob, read directly and through the user store.
void stored_secret(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::size_t plen = data[0] < size - 1 ? data[0] : size - 1;
  std::string phrase(reinterpret_cast<const char*>(data + 1), plen);
  phrase = phrase.substr(0, phrase.find('\0'));
  const std::uint8_t* blob = data + 1 + plen;
  const std::size_t blen = size - 1 - plen;
  char* secret = nullptr;
  std::size_t len = 0;
  if (ldap_unscramble_secret(phrase.c_str(), blob, blen, &secret, &len) == 0) std::free(secret);
  if (ldap_reg_write(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, "default_user_password", blob,
                     REG_BINARY, static_cast<DWORD>(blen)) == 0) {
    secret = nullptr;
    if (ldap_get_default_password(phrase.c_str(), &secret, &len) == 0) std::free(secret);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: conf_file(data + 1, size - 1); break;
    case 1: environment(data + 1, size - 1); break;
    default: stored_secret(data + 1, size - 1); break;
  }
  return 0;
}
