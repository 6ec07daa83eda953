// FBER encoder: writes BER elements into a BerElement by format string.
//
// Valid BER but not DER: constructed elements always carry a four-octet
// long-form length (84 xx xx xx xx) so closing one never moves bytes, and
// integers outside 0..127 always carry four content octets.
//
// Format letters and their variadic arguments (types must match exactly):
//   b int           BOOLEAN                       (tag 0x01)
//   i long          INTEGER, -2^31..2^31-1        (tag 0x02)
//   e long          ENUMERATED, -2^31..2^31-1     (tag 0x0A)
//   n               NULL                          (tag 0x05)
//   o const char*, unsigned long   OCTET STRING of that many bytes (0x04)
//   s const char*   OCTET STRING of a NUL-terminated string (0x04)
//   B const char*, unsigned long   BIT STRING of that many bits  (0x03)
//   v char**        one OCTET STRING per string of a null-terminated array
//   V berval**      one OCTET STRING per value of a null-terminated array
//   t unsigned long tag for the next element (low eight bits written)
//   { [             open SEQUENCE (0x30) / SET (0x31); at most 100 open
//   } ]             close the innermost open construct
// Strings (o s v V) are translated from the local code page unless the
// record's ber_notrans cell holds non-zero. Several calls may continue one
// record; a construct opened in one may be closed in a later one.
#pragma once

#include <cstdarg>

#include "ber/BerElement.h"

// 0, or -1 at the first failing letter (the record then stays valid for
// fber_free but its contents are unusable). Sets ber_len on success.
int fber_printf(BerElement* ber, const char* fmt, ...);
// The same, never translating.
int fber_printf_raw(BerElement* ber, const char* fmt, ...);
// Worker of the two above. mode: -1 by the record's cell, 0 never, 1 always.
// A record without the FBER marker encodes nothing and returns 0.
int fber_vprintf(int mode, BerElement* ber, const char* fmt, va_list ap);

// Element writers; each returns 0 or -1 (also for a record without the FBER
// marker, which goes through the ber_put_* writers). A tag of -1 selects the
// default.
int fber_put_int(BerElement* ber, long value, long tag, long default_tag);
int fber_put_ostring(BerElement* ber, const char* bytes, unsigned long len, long tag, int translate);
int fber_put_bitstring(BerElement* ber, const char* bytes, unsigned long bits, long tag);
int fber_put_null(BerElement* ber, long tag);
int fber_put_boolean(BerElement* ber, int value, long tag);
// Opens a SEQUENCE/SET: tag, 0x84 and four reserved length octets.
int fber_start_seqorset(BerElement* ber, long tag, long default_tag);
// Closes the innermost open construct by filling its reserved length.
int fber_put_seqorset(BerElement* ber);
