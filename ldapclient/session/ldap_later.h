// Calls into layers that are built later: DNS server location, TLS through
// the security toolkit, code-set translation and configuration plug-ins.
// Each has its least form here until its own layer replaces it.
#pragma once

#include "session/ldap_ssl.h"

struct LDAP;
struct Sockbuf;

// Host list of the LDAP servers found for a DN (new text, free()), or null
// when none was found. Least form: nothing is found.
char* auto_server_locate(const char* dn, int ssl);
// The cipher check of option 7: with a list the handle keeps a copy of it
// (0, or 90 without memory); without one a stored list is accepted (0) and
// no stored list gives 90. The caller holds the handle lock.
int checkCiphers(LDAP* ld, const char* ciphers);
