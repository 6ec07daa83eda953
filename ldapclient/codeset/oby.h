// OBY: the code-set conversion library of the LDAP client.
//
// Converts text between a code set and UTF-8 and between a code set and
// UCS-2. Converters are opened by name: the name is normalised, looked up in
// an alias file and resolved to a converter table file (or a link file that
// names another one) under OBYDIR, BINDIR or the current directory. "UTF8"
// and the plain byte converter are built in and never freed.
//
// The library has no lock: its users serialise every call (the translation
// layer holds its mutex around them). Every function that needs the library
// initialises it first; a null converter argument means the current default.
#pragma once

#include <cstddef>
#include <cstdint>

// Converter types (the conversions of each are in oby_convert.cpp).
inline constexpr uint16_t OBY_TYPE_SBCS = 1;       // single-byte, ASCII-based
inline constexpr uint16_t OBY_TYPE_DBCS = 2;       // single- and double-byte, ASCII-based
inline constexpr uint16_t OBY_TYPE_MBCS = 3;       // multi-byte, ASCII-based, node walk
inline constexpr uint16_t OBY_TYPE_EBCDIC_DBCS = 4;  // EBCDIC with SO/SI shift codes
inline constexpr uint16_t OBY_TYPE_UTF8 = 6;       // the built-in "UTF8"
inline constexpr uint16_t OBY_TYPE_EBCDIC = 8;     // EBCDIC single-byte
inline constexpr uint16_t OBY_TYPE_PLAIN = 9;      // bytes are codes 0-255
inline constexpr uint16_t OBY_TYPE_GB18030 = 10;

// Shift codes of the EBCDIC double-byte type.
inline constexpr unsigned char OBY_SO = 0x0E;
inline constexpr unsigned char OBY_SI = 0x0F;

// Converter table file layout (little-endian numbers, offsets from the start).
inline constexpr std::size_t OBY_MIN_TABLE_SIZE = 1760;
inline constexpr std::size_t OBY_OFF_MAPPING = 0;      // 32-bit offset M
inline constexpr std::size_t OBY_OFF_MAGIC = 8;        // "ucv"
inline constexpr std::size_t OBY_OFF_NAME = 16;        // NUL-terminated name
inline constexpr std::size_t OBY_OFF_GB = 38;          // 16-bit offset G
inline constexpr std::size_t OBY_OFF_TYPE = 48;        // 16-bit type
inline constexpr std::size_t OBY_OFF_TYPE8 = 50;       // 0x1100 forces type 8
inline constexpr std::size_t OBY_OFF_HDR56 = 56;
inline constexpr std::size_t OBY_OFF_SUBCHAR = 58;     // 16-bit UCS-2 code
inline constexpr std::size_t OBY_OFF_SUBBYTE = 60;     // 8-bit byte
inline constexpr std::size_t OBY_OFF_HDR62 = 62;
inline constexpr std::size_t OBY_OFF_HDR64 = 64;       // 16 bytes
inline constexpr std::size_t OBY_OFF_REVERSE = 224;    // 256 x 16-bit block numbers
inline constexpr std::size_t OBY_OFF_FORWARD = 736;    // 256 x 16-bit entries
inline constexpr std::size_t OBY_OFF_CLASS = 1248;     // 256 x 8-bit classes
inline constexpr uint16_t OBY_TYPE8_MARK = 0x1100;
inline constexpr uint16_t OBY_NO_MAPPING = 0xFFFF;

// One opened converter. Built-in converters have no table. A copy made by
// oby_copy_converter shares the table of its original (shared = 1) and must
// not outlive it.
struct OBYConverter {
  unsigned char* table;      // loaded file image, or null
  uint16_t type;             // OBY_TYPE_*
  char name[33];             // code-set name from the file
  uint16_t subst_count;      // characters substituted so far (stops at 65,535)
  uint8_t shared;            // 1: the table belongs to another record
  uint16_t loaded;           // 1 once loaded
  uint16_t hdr56;            // header values kept from the file
  uint16_t hdr62;
  unsigned char hdr64[16];
  uint8_t read_state;        // type 4: 0 single, 1 double (reading the code set)
  uint8_t write_state;       // type 4: 0 single, 1 double (writing the code set)
  uint32_t size;             // bytes in the table image
};

// Results of the type-level conversions.
inline constexpr int OBY_OK = 0;         // all input used
inline constexpr int OBY_FULL = 1;       // no room for the next character
inline constexpr int OBY_TRUNCATED = 2;  // input ends inside a character

// 0, or -1 when memory ran out (nothing is kept; the next use tries again).
int oby_initialize();
int oby_terminate();

// Normalised form of name in result (size bytes with the NUL). 0, or 1 when
// size is 0 or no alias file could be opened (the result is still written),
// -1 (an empty result) when memory ran out.
int oby_normalize_name(const char* name, char* result, std::size_t size);
// 0, or -1 (an empty result) when memory ran out.
int oby_os_codeset_name(char* result, std::size_t size);

// A converter for the name, or null. Release with oby_close.
OBYConverter* oby_open(const char* name);
// The same; *no_memory is set when the converter could not be had for
// memory, as opposed to there being none for the name.
OBYConverter* oby_open_checked(const char* name, bool* no_memory);
int oby_close(OBYConverter* cv);
OBYConverter* oby_copy_converter(OBYConverter* cv);
const unsigned char* oby_table(OBYConverter* cv, std::size_t* size);
OBYConverter* oby_set_default(OBYConverter* cv);
OBYConverter* oby_get_default();
const char* oby_name(OBYConverter* cv);

// Conversions; each returns the number of output units written, the closing
// NUL included. inlen < 0: NUL-terminated input (one output unit reserved
// for the NUL). outsize 0 converts nothing. Never writes past outsize units.
int oby_to_utf8(OBYConverter* cv, const char* in, int inlen, char* out, int outsize);
int oby_from_utf8(OBYConverter* cv, const char* in, int inlen, char* out, int outsize);
int oby_to_ucs2(OBYConverter* cv, const char* in, int inlen, uint16_t* out, int outsize);
int oby_from_ucs2(OBYConverter* cv, const uint16_t* in, int inlen, char* out, int outsize);
// Results in new buffers (release with oby_free); *count gets the bytes
// written. Null when memory is short, or when the buffer (2 or 3 bytes per
// input byte) would be larger than the wrappers' int sizes can say.
char* oby_from_utf8_new(OBYConverter* cv, const char* in, int inlen, int* count);
char* oby_to_utf8_new(OBYConverter* cv, const char* in, int inlen, int* count);
void oby_free(void* buffer);

// Type-level conversions: convert from *in (*inleft units) to *out (*outleft
// units free), advancing both cursors and counts; OBY_OK, OBY_FULL or
// OBY_TRUNCATED. On 1 and 2 the input cursor stands at the start of the
// character not converted. A null *in (or in) flushes the direction's shift
// state (writing SI first when the code set is left in double mode).
int oby_convert_to_ucs2(OBYConverter* cv, const unsigned char** in, std::size_t* inleft, uint16_t** out,
                        std::size_t* outleft);
int oby_convert_from_ucs2(OBYConverter* cv, const uint16_t** in, std::size_t* inleft, unsigned char** out,
                          std::size_t* outleft);
int oby_convert_to_utf8(OBYConverter* cv, const unsigned char** in, std::size_t* inleft, unsigned char** out,
                        std::size_t* outleft);
int oby_convert_from_utf8(OBYConverter* cv, const unsigned char** in, std::size_t* inleft, unsigned char** out,
                          std::size_t* outleft);

// NLSPATH and OBYDIR. Getters return "" when unset; their text is the
// calling thread's copy, valid until that thread calls the getter again.
int oby_set_nlspath(const char* text);
int oby_prepend_nlspath(const char* text);
const char* oby_get_nlspath();
int oby_set_dir(const char* text);
const char* oby_get_dir();

// UCS-2 text functions on NUL-terminated 16-bit strings, shaped like the
// standard library's string functions of the same name.
std::size_t oby_ucslen(const uint16_t* s);
std::size_t oby_ucsnlen(const uint16_t* s, std::size_t max);
uint16_t* oby_ucscat(uint16_t* dst, const uint16_t* src);
uint16_t* oby_ucsncat(uint16_t* dst, const uint16_t* src, std::size_t n);
uint16_t* oby_ucscpy(uint16_t* dst, const uint16_t* src);
uint16_t* oby_ucsncpy(uint16_t* dst, const uint16_t* src, std::size_t n);
int oby_ucsncmp(const uint16_t* a, const uint16_t* b, std::size_t n);
uint16_t* oby_ucschr(const uint16_t* s, uint16_t c);
uint16_t* oby_ucsrchr(const uint16_t* s, uint16_t c);
uint16_t* oby_ucspbrk(const uint16_t* s, const uint16_t* set);
std::size_t oby_ucsspn(const uint16_t* s, const uint16_t* set);
std::size_t oby_ucscspn(const uint16_t* s, const uint16_t* set);
uint16_t* oby_ucsstr(const uint16_t* s, const uint16_t* sub);
// Splits at separators, keeping its position between calls (not reentrant).
uint16_t* oby_ucstok(uint16_t* s, const uint16_t* separators);

// Code of the vendor prefix in code-page names ("VAN437", "VAN-1252").
inline constexpr const char* OBY_VENDOR_PREFIX = "VAN";
