// The security toolkit's entry points, as its callers see them. The client
// loads the toolkit at run time and resolves these names one by one, so
// nothing here is linked directly; the typedefs are the shapes it calls.
//
// Contract: handles are opaque; every entry point returns 0 on success and a
// toolkit code otherwise (dyv_strerror gives its text). Texts handed out by
// dyv_attribute_get_buffer and dyv_attribute_get_cert_info stay owned by the
// toolkit and live as long as the handle they were read from.
#pragma once

extern "C" {

typedef void* dyv_handle;

// One element of a peer certificate's information (attribute 700).
struct DyvCertDataElem {
  int cert_data_id;       // DYV_CERT_* element id
  char* cert_data_value;  // NUL-terminated text
  int cert_data_l;        // length of the text
};

// The client's socket callbacks (attribute 800). The mode text is four bytes
// the toolkit keeps per secure socket; the callbacks write the current mode
// number into it.
typedef int (*dyv_io_read_fn)(int sd, void* buf, int size, char* mode);
typedef int (*dyv_io_write_fn)(int sd, const void* buf, int len, char* mode);
typedef int (*dyv_io_sockopt_fn)(int sd, int mode, char* mode_text);
struct DyvIoCallback {
  dyv_io_read_fn io_read;
  dyv_io_write_fn io_write;
  void* reserved1;
  dyv_io_sockopt_fn io_sockopt;
  void* reserved2;
  void* reserved3;
};

// Attribute ids.
enum {
  DYV_KEYRING_FILE = 201,        // key database: a directory or a PEM file
  DYV_KEYRING_PW = 202,          // its password
  DYV_KEYRING_LABEL = 203,       // client certificate label
  DYV_KEYRING_STASH_FILE = 204,  // password stash file
  DYV_V3_CIPHER_SPECS = 206,     // cipher list
  DYV_CONNECT_CIPHER_SPEC = 207, // cipher in use (read)
  DYV_PKCS11_DRIVER_PATH = 213,
  DYV_PKCS11_TOKEN_LABEL = 214,
  DYV_PKCS11_TOKEN_PWD = 215,
  DYV_PEER_HOST_NAME = 221,      // host name or address connected to (an address also in brackets),
                                 // which the peer's certificate must prove; a name is also sent as SNI
  DYV_FD = 300,                  // socket of a secure socket
  DYV_V3_SESSION_TIMEOUT = 302,  // session cache time-out, seconds
  DYV_PROTOCOL_SSLV2 = 403,
  DYV_CLIENT_OR_SERVER_TYPE = 407,
  DYV_FIPS_MODE_PROCESSING = 415,
  DYV_BASE_CRYPTO_LIBRARY = 416,
  DYV_PKCS11_ACCELERATOR_MODE = 417,
  DYV_SSL_FIPS_MODE_PROCESSING = 420,
  DYV_PARTNER_CERT_INFO = 700,
  DYV_IO_CALLBACK = 800,
};

// Enumeration values.
enum {
  DYV_PROTOCOL_SSLV2_OFF = 511,
  DYV_CLIENT_SESSION = 518,
  DYV_FIPS_MODE_PROCESSING_ON = 544,
  DYV_FIPS_MODE_PROCESSING_OFF = 545,
  DYV_BASE_CRYPTO_QOJ = 547,
  DYV_PKCS11_ACCEL_SYMMETRIC = 549,
  DYV_PKCS11_ACCEL_DIGEST = 551,
  DYV_PKCS11_ACCEL_RANDOM = 553,
  DYV_SSL_FIPS_MODE_PROCESSING_ON = 573,
};

// Certificate information element ids.
enum {
  DYV_CERT_SUBJECT_DN = 610,  // the subject's distinguished name
  DYV_CERT_ALT_NAMES = 673,   // subject alternative names, "DNS:name, IP:addr"
};

// Codes the callers act on.
enum {
  DYV_OK = 0,
  DYV_ERR_FIPS_UNAVAILABLE = 207,  // FIPS processing asked for but not available
  DYV_ERR_IO = 406,
  DYV_WOULD_BLOCK = 502,
};

typedef int (*dyv_environment_open_fn)(dyv_handle* env);
typedef int (*dyv_environment_close_fn)(dyv_handle* env);
typedef int (*dyv_environment_init_fn)(dyv_handle env);
typedef int (*dyv_secure_soc_open_fn)(dyv_handle env, dyv_handle* soc);
typedef int (*dyv_secure_soc_init_fn)(dyv_handle soc);
typedef int (*dyv_secure_soc_close_fn)(dyv_handle* soc);
typedef int (*dyv_secure_soc_read_fn)(dyv_handle soc, char* buf, int size, int* count);
typedef int (*dyv_secure_soc_write_fn)(dyv_handle soc, const char* buf, int len, int* count);
typedef int (*dyv_attribute_set_buffer_fn)(dyv_handle h, int id, const char* text, int len);
typedef int (*dyv_attribute_get_buffer_fn)(dyv_handle h, int id, const char** text, int* len);
typedef int (*dyv_attribute_set_callback_fn)(dyv_handle env, int id, void* callbacks);
typedef int (*dyv_attribute_get_cert_info_fn)(dyv_handle soc, int id, const DyvCertDataElem** elems, int* count);
typedef int (*dyv_attribute_set_numeric_value_fn)(dyv_handle h, int id, int value);
typedef int (*dyv_attribute_get_numeric_value_fn)(dyv_handle h, int id, int* value);
typedef int (*dyv_attribute_set_enum_fn)(dyv_handle h, int id, int value);
typedef int (*dyv_attribute_get_enum_fn)(dyv_handle h, int id, int* value);
typedef const char* (*dyv_strerror_fn)(int code);
typedef int (*dyv_get_cert_by_label_fn)(dyv_handle env, const char* label, void** cert);

}  // extern "C"
