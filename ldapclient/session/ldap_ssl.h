// TLS through the security toolkit: the loader and its entry-point table,
// the process-wide toolkit environment and the references that handles hold
// on it, TLS on a connected socket, the toolkit's socket callbacks, and the
// TLS queries of the options.
#pragma once

#include <cstdint>
#include <sys/time.h>

#include "dyvkit.h"

struct LDAP;
struct Sockbuf;

// The toolkit's entry points, resolved by name once per process.
struct DyvFunctionTable {
  dyv_environment_open_fn dyv_environment_open;
  dyv_environment_close_fn dyv_environment_close;
  dyv_environment_init_fn dyv_environment_init;
  dyv_secure_soc_open_fn dyv_secure_soc_open;
  dyv_secure_soc_init_fn dyv_secure_soc_init;
  dyv_secure_soc_close_fn dyv_secure_soc_close;
  dyv_secure_soc_read_fn dyv_secure_soc_read;
  dyv_secure_soc_write_fn dyv_secure_soc_write;
  dyv_attribute_set_buffer_fn dyv_attribute_set_buffer;
  dyv_attribute_get_buffer_fn dyv_attribute_get_buffer;
  dyv_attribute_set_callback_fn dyv_attribute_set_callback;
  dyv_attribute_get_cert_info_fn dyv_attribute_get_cert_info;
  dyv_attribute_set_numeric_value_fn dyv_attribute_set_numeric_value;
  dyv_attribute_get_numeric_value_fn dyv_attribute_get_numeric_value;
  dyv_attribute_set_enum_fn dyv_attribute_set_enum;
  dyv_attribute_get_enum_fn dyv_attribute_get_enum;
  dyv_strerror_fn dyv_strerror;
  dyv_get_cert_by_label_fn dyv_get_cert_by_label;
};

// A toolkit environment and the number of handles that use it.
struct DyvEnvRef {
  std::int32_t refcount;
  dyv_handle env;
};

// PKCS#11 device parameters of the PKCS#11 variants.
struct LDAPPkcs11Parms {
  const char* driver_path;
  const char* token_label;
  const char* token_password;
  std::int32_t key_storage;  // 0 or 1
  std::int32_t acc_mode;     // 0..7
};

// Library file name of the toolkit (new text, free()), or null.
char* getDYVLibrary();
// Loads the toolkit and resolves its entry points: 0 or 118. TLS mutex held.
int loadVrenkShared();
// 0, 176 missing key, 177 other key failure, 178 missing value, 90; *out is
// a new text.
int read_registry(const char* key, const char* value, char** out);
int regGetLdapHome(char** out);
// home + sep + "etc" + sep + name, new text: 0, 82 no home, 90.
int ldap_home_etc_path(const char* name, char sep, char** out);

int createDyvEnvRef();
void deleteDyvEnvRef(DyvEnvRef* ref);
void freeDyvEnvRef(DyvEnvRef* ref);

int ldap_ssl_client_init_setup(const char* keyring, const char* password, int timeout, int* reason,
                               const LDAPPkcs11Parms* pkcs11);
int ldap_ssl_environment_init_setup(const char* keyring, const char* password, int timeout, int* reason,
                                    const LDAPPkcs11Parms* pkcs11);
int ldap_ssl_pkcs11_client_init(const char* keyring, const char* password, int timeout, int* reason,
                                const LDAPPkcs11Parms* pkcs11);
int ldap_ssl_environment_init(const char* keyring, const char* password, int timeout, int* reason);
int ldap_ssl_pkcs11_environment_init(const char* keyring, const char* password, int timeout, int* reason,
                                     const LDAPPkcs11Parms* pkcs11);
int prepare_dyv_init_data(const char* keyring, const char* password, int timeout, int* reason,
                          const LDAPPkcs11Parms* pkcs11);
int initDYVkitEnv(dyv_handle env, const char* password, const LDAPPkcs11Parms* pkcs11);
void ldap_copy_dyv_functions(DyvFunctionTable* table);

// Puts TLS on a connected socket: 0 when TLS is up.
int open_ssl_connection(LDAP* ld, Sockbuf* sb);
// Closes the secure socket of sb, when it has one.
void ssl_close_direct(Sockbuf* sb);

// The toolkit's socket callbacks.
int ssl_read(int sd, void* buf, int size, char* mode);
int ssl_write(int sd, const void* buf, int len, char* mode);
int prepare_dyv_data_callback(int sd, int mode, char* mode_text);

const char* getSSLKeydatabase(dyv_handle env);
const char* getSSLClientLabel(dyv_handle env);
const char* getSSLCipher(dyv_handle h);
char* getSSLCertAltName(dyv_handle soc, int element);
// Options 56, 57, 64, 65, 66: 0 with a new text in *out, or 89.
int ldap_ssl_get_option(LDAP* ld, int option, char** out);

const char* dyv_strerror_or_default(int code);
const char* dyv_error_text(int code);
int ldap_ssl_check_ciphers(LDAP* ld, const char* ciphers);
int ldap_ssl_start(LDAP* ld, const char* keyring, const char* password, const char* label);
int ldap_ssl_start_direct(LDAP* ld, const char* keyring, const char* password, const char* label);
int ldap_ssl_open_default(LDAP* ld, const char* label);
int timeval_subtract(timeval* result, const timeval* later, const timeval* earlier);
int dyv_timeout_expired(const timeval* remaining, const timeval* start);

extern "C" {
int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason);
LDAP* ldap_ssl_init(const char* host, int port, const char* label);
int ldap_ssl_set_fips_mode_np(int mode);
}
