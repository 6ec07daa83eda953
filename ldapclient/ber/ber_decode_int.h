// Decoding engine shared by the FBER and the classic decoder. They differ
// only in multi-octet tags (classic accepts up to four tag octets), in their
// translation rule and in trace lines.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ber/BerElement.h"

namespace berdec {

struct Mode {
  bool multi_octet_tags;  // classic: tags of up to four octets
  bool translate;         // UTF-8 -> local for a, s, O, v, V
};

// Reads a header at p (not beyond end). Fills tag and len and returns the
// first content byte, or null when it is malformed, short, of indefinite
// length, or its length runs past end.
const char* read_header(const char* p, const char* end, bool multi, long* tag, unsigned long* len);

// True when strings of this record are translated by letters that translate.
bool record_translates(const BerElement* ber);

long skip_tag(BerElement* ber, const Mode& m, unsigned long* len);
long peek_tag(BerElement* ber, const Mode& m, unsigned long* len);
int skip_element(BerElement* ber, const Mode& m);
long get_int(BerElement* ber, const Mode& m, std::int32_t* value);
long get_stringa(BerElement* ber, const Mode& m, char** out);
long get_stringb(BerElement* ber, const Mode& m, char* buf, unsigned long* len);
long get_stringal(BerElement* ber, const Mode& m, berval** out);
long get_ostring_copy(BerElement* ber, const Mode& m, berval* out);
long get_bitstringa(BerElement* ber, const Mode& m, char** out, long* bits);
long get_null(BerElement* ber, const Mode& m);
long vscanf(BerElement* ber, const Mode& m, const char* fmt, va_list ap);

}  // namespace berdec
