// The plug-in parameter block: identifier/value pairs on an LDAPList. The
// bind code hands its arguments to a plug-in through it and the plug-in
// hands back its bind function (identifier 301).
#pragma once

#include <cstdint>

#include "session/LDAPList.h"

typedef LDAPList LDAPPblock;

inline constexpr int LDAP_PLUGIN_TYPE = 101;
inline constexpr int LDAP_PLUGIN_ARGV = 102;
inline constexpr int LDAP_PLUGIN_ARGC = 103;
inline constexpr int LDAP_PLUGIN_LD = 106;
inline constexpr int LDAP_PLUGIN_HOSTS = 107;
inline constexpr int LDAP_PLUGIN_BIND_DN = 201;
inline constexpr int LDAP_PLUGIN_CREDENTIALS = 202;
inline constexpr int LDAP_PLUGIN_MECHANISM = 204;
inline constexpr int LDAP_PLUGIN_CLIENT_CTRLS = 205;
inline constexpr int LDAP_PLUGIN_SERVER_CTRLS = 206;
inline constexpr int LDAP_PLUGIN_GSS_OPTION = 208;
inline constexpr int LDAP_PLUGIN_EXT_ERROR = 210;
inline constexpr int LDAP_PLUGIN_BIND_FN = 301;
inline constexpr int LDAP_PLUGIN_CLOSE_FN = 302;
inline constexpr int LDAP_PLUGIN_GSS_VALUE = 310;

// A plug-in's entry points: initialisation, bind and clean-up.
typedef int (*LDAPPluginFn)(LDAPPblock* pb);

struct LDAPPblockPair {
  std::int32_t id;
  std::intptr_t value;
};

extern "C" {
// Empty block, or null.
LDAPPblock* ldap_pblock_new();
// 0, or 90 when memory is short; an identifier set again gets the new value.
int ldap_pblock_set(LDAPPblock* pb, int id, void* value);
// 0 with *value, or 1 when the identifier is absent.
int ldap_pblock_get(LDAPPblock* pb, int id, void** value);
// Frees the pairs; the block record stays with its owner.
void ldap_pblock_destroy(LDAPPblock* pb);
}
