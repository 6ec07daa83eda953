// FBER decoder: takes apart the contents of a received PDU, or of a control
// value, held in a BerElement. Single-octet tags, definite lengths of up to
// four length octets; every length is checked against the bytes that remain,
// so nothing is ever read outside ber_buf..ber_end.
//
// Format letters of fber_scanf and their pointer arguments:
//   a char**                 new NUL-terminated string, translated
//   s char*, unsigned long*  copy into the caller's buffer (in: size, out:
//                            length without NUL); contents + NUL must fit
//   o berval*                filled in place with a new copy (+NUL), never translated
//   O berval**               new berval with a new copy, translated
//   b int*                   BOOLEAN (the integer read; non-zero is true)
//   i e long*                INTEGER / ENUMERATED of up to 4 octets, sign-extended
//   n                        NULL (length must be 0)
//   B char**, long*          BIT STRING: new buffer and bit count
//   t unsigned long*         tag of the next element; nothing consumed
//   T unsigned long*         tag of the next element; its header consumed
//   l unsigned long*         length of the next element; nothing consumed
//   x                        skip the next element
//   { [                      enter a SEQUENCE/SET (nothing when v/V follows)
//   } ]                      nothing (the end of a construct is not checked)
//   v char***                SEQUENCE/SET OF strings -> new null-terminated array
//   V berval***              the same as berval records
// "Translated" means converted from UTF-8 to the local code page when the
// record's ber_notrans cell is absent or 0 and ber_version is set and > 2.
// New strings and arrays are the caller's (free(); bervals with ber_bvfree /
// ber_bvecfree). Values stored before a failing letter stay with the caller.
#pragma once

#include <cstdint>

#include "ber/BerElement.h"

// -1 at the first failing letter; else the result of the last letter that
// produced one (mostly the tag read), 0 when none did. The cursor lives in
// the record, so a PDU may be decoded by several calls in a row.
long fber_scanf(BerElement* ber, const char* fmt, ...);

// Tag of the next element; its tag and length octets are consumed.
long fber_skip_tag(BerElement* ber, unsigned long* len);
// Tag and length of the next element; the cursor stays.
long fber_peek_tag(BerElement* ber, unsigned long* len);
// Enters a SEQUENCE/SET: tag of its first element (cursor on it), *last =
// end of the construct. -1 when the construct is empty or missing.
long fber_first_element(BerElement* ber, unsigned long* len, char** last);
// Consumes the next element. 0, or -1 when no valid header could be read.
int fber_skip_element(BerElement* ber);
long fber_get_tagged_int(BerElement* ber, std::int32_t* value);
long fber_get_int(BerElement* ber, long* value);
// Copies up to n raw bytes from the cursor; the number copied.
long fber_read(BerElement* ber, char* buf, unsigned long n);

// In-place string: *out points into the record's buffer, valid while the
// record lives. Its terminating NUL is written when the next in-place string
// is taken, or by fber_end_inplace (the buffer keeps a spare byte for it).
long fber_get_string_inplace(BerElement* ber, char** out, unsigned long* len);
void fber_end_inplace(BerElement* ber);
// SEQUENCE/SET OF strings taken in place into a new null-terminated array
// (the array is the caller's, the strings the record's). 0 (array null for
// an empty or missing construct), -1 when a read fails or memory is short.
int fber_get_strings_inplace(BerElement* ber, char*** out);

// Letter readers; each returns the tag or -1.
long fber_get_stringa(BerElement* ber, char** out);                       // a
long fber_get_stringb(BerElement* ber, char* buf, unsigned long* len);    // s
long fber_get_stringal(BerElement* ber, berval** out);                    // O
long fber_get_ostring_copy(BerElement* ber, berval* out);                 // o
long fber_get_bitstringa(BerElement* ber, char** out, long* bits);        // B
long fber_get_null(BerElement* ber);                                      // n
