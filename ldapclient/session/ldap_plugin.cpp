/*
 * Keeps the process-wide registry of SASL plug-ins, loads their shared libraries and runs SASL
 * binds through them. A registration loads the library, calls its init entry point with a
 * parameter block, takes the bind function from that block and stores a copy of the description
 * under type and mechanism. A bind looks its mechanism up, registers it from the configuration
 * when it is missing, then passes the request to the plug-in in a new parameter block. The
 * registry and the chain of loaded libraries are shared by all threads and guarded by the plug-in
 * lock. The block of a finished bind is hung on the connection under the handle's lock and
 * released when a later bind starts.
 */
#include "session/ldap_plugin.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_nothrow.h"
#include "runtime/ldap_util.h"
#include "session/LDAP.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_connect.h"
#include "session/ldap_codes.h"
#include "session/ldap_conf.h"
#include "session/ldap_load.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

// Changed and searched only with the plug-in lock held. Entries are appended and never removed, so
// a pointer to one stays good after the lock is released.
LDAPList g_registry{};
LDAPModule* g_module = nullptr;  // most recently loaded plug-in library
// Serves two limits: ldap_get_plugins refuses a registry of 64 or more entries, and a plug-in's
// argument text is split with this as the maximum.
constexpr int kMaxPlugins = 64;

// What find_locked hands to ldap_gpt_eval as the search key. It borrows both texts for the length
// of the search.
struct Key {
  const char* type;
  const char* mechanism;
};

// Null means either no source text or no memory; a caller that must tell them apart checks the
// source too.
char* dup(const char* s) { return s ? strdup(s) : nullptr; }

// Frees the entry with the texts it owns. The init and bind pointers lead into a loaded library
// and are left alone.
void free_info(LDAPPluginInfo* p) {
  if (!p) return;
  std::free(p->type);
  std::free(p->mechanism);
  std::free(p->path);
  std::free(p->init_name);
  std::free(p->args);
  std::free(p);
}

// The path with this platform's shared-library suffix in place of its own.
std::string platform_path(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(path, '.');
  // Only a dot after the last slash counts as a suffix: "/opt/a.b/plug" becomes
  // "/opt/a.b/plug.so", and "/opt/x/plug.dll" becomes "/opt/x/plug.so".
  std::string p = dot && (!slash || dot > slash) ? std::string(path, dot) : std::string(path);
  return p + ".so";
}

// The caller holds the plug-in lock.
LDAPPluginInfo* find_locked(const char* type, const char* mechanism) {
  Key k{type, mechanism};
  LDAPListNode* hit = nullptr;
  if (ldap_list_find(&g_registry, ldap_gpt_eval, &k, &hit) != 0) return nullptr;
  return static_cast<LDAPPluginInfo*>(hit->data);
}

}  // namespace

// Nonzero for a match. The comparison is case-sensitive, and a null type or mechanism on either
// side matches nothing.
int ldap_gpt_eval(const void* entry, const void* key) {
  const auto* e = static_cast<const LDAPPluginInfo*>(entry);
  const auto* k = static_cast<const Key*>(key);
  return e->type && e->mechanism && k->type && k->mechanism && std::strcmp(e->type, k->type) == 0 &&
         std::strcmp(e->mechanism, k->mechanism) == 0;
}

// Leaves the new library in g_module, where the registration looks up the entry point next; the
// plug-in lock must therefore be held from here until that lookup. 193 stands for a null path as
// well as for a library that could not be loaded.
int ldap_load_plugin(const char* path) {
  if (!path) return 193;
  std::string p;
  if (!ldap_no_throw(false, [&] {
        p = platform_path(path);
        return true;
      }))
    return LDAP_NO_MEMORY;
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_load_plugin(): %s\n", p.c_str());
  LDAPModule* m = ldap_load_library(p.c_str());
  if (!m) return 193;
  m->previous = g_module;  // earlier libraries stay loaded
  g_module = m;
  return 0;
}

// Takes ownership of info whatever the result, so the caller must not use it afterwards. For a
// pair already registered the new entry is freed, the first one stays and the result is 0. The
// caller holds the plug-in lock.
int ldap_add_plugin(LDAPPluginInfo* info) {
  if (find_locked(info->type, info->mechanism)) {
    free_info(info);
    return 0;
  }
  auto* node = static_cast<LDAPListNode*>(std::calloc(1, sizeof(LDAPListNode)));
  if (!node) {
    free_info(info);
    return LDAP_NO_MEMORY;
  }
  node->data = info;
  ldap_list_append(&g_registry, node);
  return 0;
}

int ldap_register_plugin_direct(const LDAPPluginDesc* d, int force) {
  if (!d || !d->type || !d->mechanism) return LDAP_PARAM_ERROR;
  // Only lack of memory ends the call here; after any other failure to read the configuration the
  // registration goes on with the description it was given.
  if (int rc = ldap_read_conf_file(ldap_conf_list()); rc == LDAP_NO_MEMORY) return rc;
  // Held to the end, so that the lookup, the load and the append are one step for other threads.
  LdapLockHold hold(ldap_lock_plugins, ldap_unlock_plugins);
  if (hold.rc()) return hold.rc();
  const bool load = force || !find_locked(d->type, d->mechanism);
  // A block for this registration only: init puts the bind function into it, and it is destroyed
  // before the call returns.
  LDAPPblock* pb = ldap_pblock_new();
  int rc = 0;
  if (!pb || ldap_pblock_set(pb, LDAP_PLUGIN_TYPE, const_cast<char*>(d->type)) != 0) rc = LDAP_NO_MEMORY;
  // The loader's file checks build path texts: no memory for them is this
  // call's no-memory result, not an exception into a C caller.
  if (rc == 0 && load) rc = ldap_no_throw(LDAP_NO_MEMORY, [&] { return ldap_load_plugin(d->path); });
  LDAPPluginFn init = nullptr;
  if (rc == 0) {
    init = reinterpret_cast<LDAPPluginFn>(ldap_get_symbol(g_module, d->init_name ? d->init_name : "ldap_plugin_init"));
    if (!init) rc = 194;
  }
  if (rc == 0 && init(pb) != 0) rc = 195;
  void* bind = nullptr;
  if (rc == 0 && ldap_pblock_get(pb, LDAP_PLUGIN_BIND_FN, &bind) != 0) rc = 1;
  if (rc == 0 && load) {
    auto* info = static_cast<LDAPPluginInfo*>(std::calloc(1, sizeof(LDAPPluginInfo)));
    if (!info) {
      rc = LDAP_NO_MEMORY;
    } else {
      info->type = dup(d->type);
      info->mechanism = dup(d->mechanism);
      info->path = dup(d->path);
      info->init_name = dup(d->init_name);
      info->args = dup(d->args);
      info->bind = reinterpret_cast<LDAPPluginFn>(bind);
      info->init = init;
      rc = ldap_add_plugin(info);
    }
  }
  if (pb) {
    ldap_pblock_destroy(pb);
    std::free(pb);
  }
  return rc;
}

// Forces the load, even for a pair that is already registered.
int ldap_register_plugin(const LDAPPluginDesc* d) {
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_register_plugin: plugin_info(%p)\n", static_cast<const void*>(d));
  int rc = ldap_register_plugin_direct(d, 1);
  if (tracing()) ldap_debug_printf(TRC_API, "ldap_register_plugin: returing rc=%d\n", rc);
  return rc;
}

// Null also when the lock cannot be taken, which ldap_plugin_exists then reports as 0.
LDAPPluginInfo* ldap_find_plugin(const char* type, const char* mechanism) {
  LdapLockHold hold(ldap_lock_plugins, ldap_unlock_plugins);
  return hold.rc() ? nullptr : find_locked(type, mechanism);
}

int ldap_plugin_exists(const char* type, const char* mechanism) {
  return ldap_find_plugin(type, mechanism) ? 1 : 0;
}

// Frees descriptions up to the first null slot, so a partly filled list is accepted, and clears
// the caller's pointer, which makes a second call harmless.
int ldap_free_plugins(LDAPPluginDesc*** list) {
  if (!list || !*list) return 0;
  for (LDAPPluginDesc** p = *list; *p; ++p) {
    std::free(const_cast<char*>((*p)->type));
    std::free(const_cast<char*>((*p)->mechanism));
    std::free(const_cast<char*>((*p)->path));
    std::free(const_cast<char*>((*p)->init_name));
    std::free(const_cast<char*>((*p)->args));
    std::free(*p);
  }
  std::free(*list);
  *list = nullptr;
  return 0;
}

// An empty registry gives 0 with *out null. The list is a deep copy that the caller releases with
// ldap_free_plugins.
int ldap_get_plugins(LDAPPluginDesc*** out) {
  *out = nullptr;
  LdapLockHold hold(ldap_lock_plugins, ldap_unlock_plugins);
  if (hold.rc()) return hold.rc();
  const int n = ldap_list_count(&g_registry);
  int rc = 0;
  if (n >= kMaxPlugins) {
    rc = LDAP_PARAM_ERROR;
  } else if (n > 0) {
    // One slot more than the entries; calloc leaves it null, and that null ends the list.
    auto** list = static_cast<LDAPPluginDesc**>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(LDAPPluginDesc*)));
    int i = 0;
    bool short_of_memory = false;
    for (LDAPListNode* node = g_registry.first; list && node; node = node->next, ++i) {
      const auto* p = static_cast<LDAPPluginInfo*>(node->data);
      auto* d = static_cast<LDAPPluginDesc*>(std::calloc(1, sizeof(LDAPPluginDesc)));
      // Stored before its texts are copied, so that the cleanup below also reaches a half-filled
      // description.
      list[i] = d;
      if (!d) break;
      d->type = dup(p->type);
      d->mechanism = dup(p->mechanism);
      d->path = dup(p->path);
      d->init_name = dup(p->init_name);
      d->args = dup(p->args);
      if (!d->type || !d->mechanism || (p->path && !d->path) || (p->init_name && !d->init_name) ||
          (p->args && !d->args)) {
        short_of_memory = true;
        break;
      }
    }
    // A description that could not be allocated ends the loop early and shows as i < n; a text
    // that could not be copied sets the flag.
    if (!list || short_of_memory || i < n) {
      ldap_free_plugins(&list);
      rc = LDAP_NO_MEMORY;
    } else {
      *out = list;
    }
  }
  return rc;
}

// The plug-in's close function runs first, while the block still holds its values.
void ldap_plugin_release_block(void* block) {
  auto* pb = static_cast<LDAPPblock*>(block);
  if (!pb) return;
  void* close_fn = nullptr;
  if (ldap_pblock_get(pb, LDAP_PLUGIN_CLOSE_FN, &close_fn) == 0 && close_fn)
    reinterpret_cast<LDAPPluginFn>(close_fn)(pb);
  ldap_pblock_destroy(pb);
  std::free(pb);
}

// Returns the plug-in's result for a synchronous bind. For an asynchronous one a result of 0 or
// more is the message id: 7 is stored in *msgidp and the call returns 0, while a negative result
// is returned as it is.
int ldap_plugin_sasl_bind(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                          LDAPControl** cctrls, int async, int* msgidp) {
  ldap_read_conf_file(ldap_conf_list());
  if (!mechanism) return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
  if (!ldap_plugin_exists("sasl", mechanism)) {
    // A configuration entry holds "plugin", the type and the mechanism in its first three fields;
    // the description is filled from the second field on.
    LDAPConfEntry key{};
    key.t[0] = const_cast<char*>("plugin");
    key.t[1] = const_cast<char*>("sasl");
    key.t[2] = const_cast<char*>(mechanism);
    LDAPConfEntry* e = ldap_find_conf_entry(ldap_conf_list(), &key);
    if (!e) return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
    LDAPPluginDesc d{e->t[1], e->t[2], e->t[3], e->t[4], e->t[5]};
    if (int rc = ldap_register_plugin_direct(&d, 0); rc != 0) return rc;
  }
  LDAPPluginInfo* info = ldap_find_plugin("sasl", mechanism);
  if (!info) return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
  if (!info->bind) {
    if (tracing())
      ldap_debug_printf(TRC_API, "ldap_sasl_bind_call_plugin: %s bind function not defined in plugin\n",
                        async ? "Asynchronous" : "Synchronous");
    return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
  }
  char* argv[kMaxPlugins + 1] = {};
  int argc = 0;
  if (info->args && ldap_split_args(info->args, kMaxPlugins, &argc, argv) == LDAP_NO_MEMORY) return LDAP_NO_MEMORY;
  LDAPPblock* pb = ldap_pblock_new();
  LDAPConn* conn = get_default_connection(ld);
  if (!pb || !conn) {
    std::free(pb);
    if (argc) std::free(argv[0]);
    return LDAP_NO_MEMORY;
  }
  // The connection's block of the last bind is cleaned up before this bind
  // starts. This bind's block is its own until the bind is over: a bind on
  // another thread must not free it while its plug-in works with it.
  int opt54 = 0;
  // The value a GSSAPI plug-in reports is written into this bind's own
  // cell, and put on the handle under its lock once the plug-in returns:
  // binds on other threads write theirs meanwhile.
  std::intptr_t gss_value = 0;
  void* last = nullptr;
  // Taking the old block off the connection under the lock keeps two binds from releasing the same
  // one. The release itself waits until the lock is given back, because it calls plug-in code.
  if (LDAP_TAKE(&ld->ld_lock) == 0) {
    opt54 = ld->ld_opt54;
    gss_value = ld->ld_plugin_value;
    last = conn->lconn_pblock;
    conn->lconn_pblock = nullptr;
    LDAP_GIVE(&ld->ld_lock);
  }
  ldap_plugin_release_block(last);
  // The block stays with the connection, which frees it; one that a bind on
  // another thread hung there meanwhile is done with and goes.
  auto hang_block = [&] {
    // If the lock cannot be taken, this bind's own block is the one released. Either way pb must
    // not be used after hang_block.
    void* old = pb;
    if (LDAP_TAKE(&ld->ld_lock) == 0) {
      old = conn->lconn_pblock;
      conn->lconn_pblock = pb;
      LDAP_GIVE(&ld->ld_lock);
    }
    ldap_plugin_release_block(old);
  };
  // Case does not matter here, though the registry lookup above needs the registered spelling.
  const bool gssapi = strcasecmp(mechanism, "GSSAPI") == 0;
  int rc = 0;
  // A GSSAPI plug-in sets up its security context for this bind's block
  // before each bind.
  if (gssapi && info->init && info->init(pb) != 0) {
    if (argc) std::free(argv[0]);
    hang_block();
    return 195;
  }
  // The results are OR-ed together, so only zero or nonzero has meaning; any failure skips the
  // bind and becomes LDAP_NO_MEMORY.
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_TYPE, info->type);
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_LD, ld);
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_ARGC, reinterpret_cast<void*>(static_cast<std::intptr_t>(argc)));
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_ARGV, argv);
  if (!gssapi) rc |= ldap_pblock_set(pb, LDAP_PLUGIN_BIND_DN, const_cast<char*>(dn));
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_MECHANISM, const_cast<char*>(mechanism));
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_CREDENTIALS, const_cast<berval*>(cred));
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_SERVER_CTRLS, sctrls);
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_CLIENT_CTRLS, cctrls);
  rc |= ldap_pblock_set(pb, LDAP_PLUGIN_HOSTS, ld->ld_host);
  if (gssapi) {
    rc |= ldap_pblock_set(pb, LDAP_PLUGIN_GSS_OPTION, reinterpret_cast<void*>(static_cast<std::intptr_t>(opt54)));
    rc |= ldap_pblock_set(pb, LDAP_PLUGIN_GSS_VALUE, &gss_value);
  }
  if (rc == 0) {
    rc = info->bind(pb);
    // Worked out before rc is rewritten, since an asynchronous success is a positive message id
    // and would look like a synchronous failure.
    const bool failed = async ? rc < 0 : rc > 0;
    if (async && rc >= 0) {
      if (msgidp) *msgidp = rc;
      rc = 0;
    }
    if (gssapi && LDAP_TAKE(&ld->ld_lock) == 0) {
      ld->ld_plugin_value = gss_value;
      LDAP_GIVE(&ld->ld_lock);
    }
    void* ext = nullptr;
    if (gssapi && failed && gss_value != 0 && gss_value != 1 &&
        ldap_pblock_get(pb, LDAP_PLUGIN_EXT_ERROR, &ext) == 0)
      ldap_set_exterror_direct(ld, static_cast<int>(reinterpret_cast<std::intptr_t>(ext)));
  } else {
    rc = LDAP_NO_MEMORY;
  }
  // The arguments and the caller's values are gone once the call returns.
  for (int id : {LDAP_PLUGIN_ARGV, LDAP_PLUGIN_GSS_VALUE, LDAP_PLUGIN_BIND_DN, LDAP_PLUGIN_CREDENTIALS, LDAP_PLUGIN_SERVER_CTRLS,
                 LDAP_PLUGIN_CLIENT_CTRLS, LDAP_PLUGIN_MECHANISM})
    ldap_pblock_set(pb, id, nullptr);
  if (argc) std::free(argv[0]);
  hang_block();
  return rc;
}
