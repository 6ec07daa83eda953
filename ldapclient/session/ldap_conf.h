// The client configuration file "vantrelldap.conf": located, read once per
// process and kept as a list of entries of up to six tokens.
#pragma once

#include <cstdio>

#include "session/LDAPList.h"

struct LDAPConfEntry {
  char* t[6];       // tokens t1..t6, pointing into line; null when absent
  char line[512];
};

inline constexpr char LDAP_CONF_FILE[] = "vantrelldap.conf";

// The process-wide list of entries (read or not).
LDAPList* ldap_conf_list();
// 0 (also when read before), 192 no file, 90 no memory.
int ldap_read_conf_file(LDAPList* list);
// New path of the file to read, or null.
char* ldap_locate_conf_file();
FILE* ldap_open_conf_file();
// 0 at end of file, 90 no memory.
int ldap_process_conf_data(FILE* f, LDAPList* list);
// 0 accepted (tokens set), 1 skipped (comment or fewer than five tokens).
int ldap_parse_conf_line(LDAPConfEntry* entry, const char* line);
// First entry whose t1, t2 and t3 equal the key's, or null. Takes the plug-in
// mutex; an entry of the process-wide list stays as long as the process.
LDAPConfEntry* ldap_find_conf_entry(LDAPList* list, const LDAPConfEntry* key);
int ldap_conf_eval(const void* entry, const void* key);
// New "<LDAP home><sep>etc", or null without a known home.
char* ldap_get_default_config_path(char sep);
// New "<VANTRELLDAP_CONF>/vantrelldap.conf" when that file exists, else null.
char* ldap_conf_from_env();
