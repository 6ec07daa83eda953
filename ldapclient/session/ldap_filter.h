// Search filters: the string form (RFC 2254, with blanks, escapes and
// extensible matches as this library reads them) encoded into BER.
#pragma once

struct BerElement;

// Appends the encoded filter to ber. nested 0 for a whole filter (then the
// text is translated to UTF-8 unless the record says strings are UTF-8
// already). 0, or -1 for a bad filter or an encoding failure. A filter whose
// parentheses nest deeper than FBER_MAX_CONSTRUCTS (100) is bad: it could not
// be encoded, and it is refused before any of it is. So is a NOT that does
// not hold exactly one filter. The work grows with the filter's length,
// whatever its shape.
int put_filter(BerElement* ber, const char* filter, int nested);
// Unescapes "\hh" in place; "\00" is kept as written. 0, or -1 for a
// backslash without two hexadecimal digits.
int compress_hex(char* value);
