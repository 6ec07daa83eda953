// The process-wide registry of plug-ins: SASL mechanisms offered by shared
// libraries that the configuration file names. Libraries stay loaded for
// the life of the process.
#pragma once

#include "session/LDAPPblock.h"

// What a caller describes to register a plug-in.
struct LDAPPluginDesc {
  const char* type;        // "sasl"
  const char* mechanism;
  const char* path;        // library; its suffix becomes this platform's
  const char* init_name;   // entry point, null for "ldap_plugin_init"
  const char* args;
};

struct LDAPPluginInfo {
  char* type;
  char* mechanism;
  char* path;
  char* init_name;
  char* args;
  LDAPPluginFn bind;
  LDAPPluginFn init;
};

// Force 1. 0; 192-195; 90; 1 when the plug-in does not give its bind function.
int ldap_register_plugin(const LDAPPluginDesc* d);
int ldap_register_plugin_direct(const LDAPPluginDesc* d, int force);
// 0; 193 the library cannot be loaded; 90.
int ldap_load_plugin(const char* path);
// Registry entry of {type, mechanism}, or null. The entry lives as long as
// the process.
LDAPPluginInfo* ldap_find_plugin(const char* type, const char* mechanism);
int ldap_plugin_exists(const char* type, const char* mechanism);
int ldap_gpt_eval(const void* entry, const void* key);
// 0; keeps the first entry of a type and mechanism.
int ldap_add_plugin(LDAPPluginInfo* info);
// 0 with a new null-terminated array of copies (null when none); 89 at 64 or
// more; 90.
int ldap_get_plugins(LDAPPluginDesc*** out);
int ldap_free_plugins(LDAPPluginDesc*** list);

struct LDAP;
struct LDAPControl;
struct berval;

// Offers a SASL bind to the plug-in of its mechanism, registering it from
// the configuration file first when needed. The plug-in's answer; 12 when no
// plug-in offers the mechanism. For async, *msgidp gets the message id.
int ldap_plugin_sasl_bind(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** sctrls,
                          LDAPControl** cctrls, int async, int* msgidp);
// Frees a connection's parameter block, calling the plug-in's clean-up first.
void ldap_plugin_release_block(void* block);
