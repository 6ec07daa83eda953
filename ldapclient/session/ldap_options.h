// Options of a session handle, read and changed by number. A null handle
// addresses the process-wide defaults record, which only stores and returns
// what callers put into it (new handles take their values from ldap_init).
#pragma once

struct LDAP;

// Option 20.
struct LDAPAPIInfo {
  int ldapai_info_version;   // in: must be 1
  int ldapai_api_version;
  int ldapai_protocol_version;
  char** ldapai_extensions;  // new list; the caller frees it
  char* ldapai_vendor_name;  // constant text
  int ldapai_vendor_version;
};

// Option 21.
struct LDAPAPIFeatureInfo {
  int ldapaif_info_version;  // in: must be 1
  char* ldapaif_name;        // in
  int ldapaif_version;       // out
};

extern "C" {
// Version 3 passes most integers by address, version 2 by value; options
// 2, 9, 18, 19, 52, 224 always take the value itself, 17 always an address.
int ldap_set_option(LDAP* ld, int option, const void* value);
// Texts, lists and records given out are copies the caller frees.
int ldap_get_option(LDAP* ld, int option, void* out);
}

// The setter and getter proper; the caller holds the handle lock (or, as
// ldap_init does, owns the handle alone). `value` is already the integer
// for integer options (cast into the pointer) except option 17.
int ldap_set_option_direct(LDAP* ld, int option, const void* value);
int ldap_get_option_direct(LDAP* ld, int option, void* out);

// 1 when the handle's strings are translated between the local code page and
// UTF-8 (its UTF-8 strings flag, option 224, is 0), else 0. A null handle
// asks the process-wide defaults record.
int ldap_translation_on(LDAP* ld);
