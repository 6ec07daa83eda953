// Code-page translation of the LDAP client: strings between the local code
// page of the process and UTF-8, through the code-set library.
//
// The BER codec calls the four xlate_* hooks for every string it writes or
// reads while a handle translates. Each takes a pointer to a buffer pointer,
// a pointer to its length and a free flag, and returns 0 or an LDAP result
// code; on success *buf and *len are replaced by a new malloc'd result
// (NUL-terminated, the NUL not counted) and the input is freed when
// free_input is set. On failure nothing is changed or freed. A text that
// cannot be translated whole (a character without mapping on the other
// side, bytes that are no character) fails: 83 towards UTF-8, 84 towards
// the local code page; no substitute ever stands in for a character.
//
// All descriptor use runs under the translation mutex, and so do the
// locale and code-page setters and the queries of what they set: a thread
// may change the code page while others translate. Memory running out
// inside any of these calls is its "no memory" result (90), never an
// exception.
#pragma once

#include <cstddef>

struct OBYConverter;

// A translation descriptor: the converter of the non-UTF-8 side (null: the
// library's current default converter), then the target and source names.
// Target "UTF-8" (any case) means local to UTF-8.
struct ldap_iconv_s {
  OBYConverter* cv;
  char* target;
  char* source;
};
typedef ldap_iconv_s* ldap_iconv_t;

inline constexpr int LDAP_XLATE_ENCODING_ERROR = 83;
inline constexpr int LDAP_XLATE_DECODING_ERROR = 84;
inline constexpr int LDAP_XLATE_PARAM_ERROR = 89;
inline constexpr int LDAP_XLATE_NO_MEMORY = 90;
inline constexpr int LDAP_XLATE_OUTPUT_OVERFLOW = 160;
inline constexpr int LDAP_XLATE_INPUT_TRUNCATED = 161;

// Local code page to UTF-8 / UTF-8 to the local code page.
int xlate_local_to_utf8(char** buf, unsigned long* len, int free_input);
int xlate_utf8_to_local(char** buf, unsigned long* len, int free_input);
// *buf becomes a new NUL-terminated copy; *len stays; the input is never
// freed. 1 when *buf is null or memory is short.
int xlate_local_copy(char** buf, unsigned long* len, int free_input);
// Changes nothing; 0.
int xlate_noop(char** buf, unsigned long* len, int free_input);

// While one of these lives on a thread, the translation trace shows no bytes
// of the strings it translates (only their length): open one around the
// encoding of a bind name and password.
class XlateSecretScope {
 public:
  XlateSecretScope();
  ~XlateSecretScope();
  XlateSecretScope(const XlateSecretScope&) = delete;
  XlateSecretScope& operator=(const XlateSecretScope&) = delete;
};

// Convert into the caller's area. *inlen: in, bytes of input; out, bytes not
// used. *outlen: in, space; out, space left. 89 when an argument is null,
// else as the hooks (160 output full, 161 input ends inside a character).
int ldap_xlate_local_to_utf8(const char* in, unsigned long* inlen, char* out, unsigned long* outlen);
int ldap_xlate_utf8_to_local(const char* in, unsigned long* inlen, char* out, unsigned long* outlen);
// New NUL-terminated UTF-8 copy of a NUL-terminated local text in *result.
// 1 for a null text, 90 when memory is short, 160 when the UTF-8 text is
// longer than 1,023 bytes (nothing is given out then).
int ldap_xlate_local_to_utf8_wrp(const char* text, char** result);
// Between the local code page and UCS-2 (big-endian units in the byte areas),
// with the arguments of ldap_xlate_local_to_utf8. Any input left unused
// fails: 83 bytes that are no character, 84 a unit the code page cannot
// hold, 161 input ending inside a character (an odd byte, a high surrogate
// as the last unit).
int ldap_xlate_local_to_unicode(const char* in, unsigned long* inlen, char* out, unsigned long* outlen);
int ldap_xlate_unicode_to_local(const char* in, unsigned long* inlen, char* out, unsigned long* outlen);

int ldap_set_locale(const char* name);
int ldap_set_iconv_local_codepage(const char* name);
// Charset name (exact case) of the charset table; 89 when not in it.
int ldap_set_iconv_local_charset(const char* name);
// New texts (release with free()), or null.
char* ldap_get_default_locale_path(char separator);
char* ldap_get_iconv_compliant_codepage(const char* name);
char* ldap_local_codepage_copy();
char* ldap_current_locale_name();
int ldap_locale_is_set();
int ldap_codepage_is_set();

// Descriptor layer.
int ldap_iconv_open(ldap_iconv_t* cell, const char* target, const char* source);
// Direction 0: local to the other side; 1: the other side to local.
int ldap_init_iconv(ldap_iconv_t* cell, const char* other, int direction, int* reopen);
ldap_iconv_t ldap_iconv_new(const char* target, const char* source);
// 0 all input used, 1 output full, 2 input ends inside a character.
int ldap_iconv(ldap_iconv_t cd, const char** in, std::size_t* inleft, char** out, std::size_t* outleft);
int ldap_iconv_close(ldap_iconv_t cd);
// New 33-byte text with the operating system's code-set name, or null.
char* ldap_os_codeset_name();

// UCS units of `width` bytes (big-endian) to UTF-8 in a new buffer: 0, 83
// when len is not a multiple of width (or width is not 1 to 4), 90.
int convert_UniCodetoUTF8(const unsigned char* in, unsigned long len, int width, unsigned char** out,
                          unsigned long* outlen);
// UTF-8 to big-endian units of *width bytes (raised as the characters need):
// 0, 84 for a stray continuation byte or a cut sequence, 89 for a *width
// above 4, 90.
int convert_UTF8toUniCode(const unsigned char* in, unsigned long len, unsigned char** out, unsigned long* outlen,
                          int* width);

// For tests: forget the locale, the code page and every descriptor.
void ldap_xlate_reset_for_test();
