// Calls into layers that are built later: DNS server location, TLS through
// the security toolkit, code-set translation and configuration plug-ins.
// Each has its least form here until its own layer replaces it.
#pragma once

struct LDAP;
struct Sockbuf;

// Host list of the LDAP servers found for a DN (new text, free()), or null
// when none was found. Least form: nothing is found.
char* auto_server_locate(const char* dn, int ssl);
// Puts TLS on a connected socket: 0 when TLS is up. Least form: the toolkit
// is not loaded (118), so a secure handle never falls back to plain text.
int open_ssl_connection(LDAP* ld, Sockbuf* sb);
// Closes the secure socket of sb, when it has one.
void ssl_close_direct(Sockbuf* sb);
// The cipher check of option 7: with a list the handle keeps a copy of it
// (0, or 90 without memory); without one a stored list is accepted (0) and
// no stored list gives 90. The caller holds the handle lock.
int checkCiphers(LDAP* ld, const char* ciphers);

extern "C" {
int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason);
LDAP* ldap_ssl_init(const char* host, int port, const char* label);
int ldap_ssl_set_fips_mode_np(int mode);
}
