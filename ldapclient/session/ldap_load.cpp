#include "session/ldap_load.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_file.h"
#include "session/ldap_codes.h"

void* ldap_open_library(const char* name) {
  if (!name) return nullptr;
  // A plain name is left to the dynamic linker's own search; a placed one is
  // code this process will run, so it must be placed where only this user or
  // root could have put it.
  if (std::strchr(name, '/')) {
    if (int rc = ldap_file_check_trusted(name, true)) {
      if (ldap_debug_get_mask()) {
        char buffer[128];
        ldap_debug_printf(TRC_ERROR, "LoadLibrary(%s) refused: %s\n", name,
                          name[0] != '/' ? "not an absolute path"
                          : rc == EPERM || rc == EACCES
                              ? "another user could have placed or changed it"
                              : ldap_file_error_text(rc, buffer, sizeof buffer));
      }
      return nullptr;
    }
  }
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

LDAPModule* ldap_load_library(const char* name) {
  void* h = ldap_open_library(name);
  auto* m = h ? static_cast<LDAPModule*>(std::calloc(1, sizeof(LDAPModule))) : nullptr;
  if (!m) {
    if (h) dlclose(h);
    if (ldap_debug_get_mask())
      ldap_debug_printf(TRC_ERROR, "LoadLibrary(%s) failed at %d in %s\n", name ? name : "<NULL>", __LINE__, "ldap_load");
    return nullptr;
  }
  m->handle = h;
  return m;
}

int ldap_unload_library(LDAPModule* module) {
  if (!module) return LDAP_OTHER;
  const int rc = dlclose(module->handle) == 0 ? 0 : LDAP_OTHER;
  std::free(module);
  return rc;
}

void* ldap_get_symbol(LDAPModule* module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module->handle, name);
}
