// Conversions between byte text in the process code page and UTF-16 text.
#pragma once

#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

namespace fyrccl {

// New UTF-16 copy of text converted from the default code page; null for
// null or when memory is short. The empty text gives an empty copy.
UChar* CxUStringDupStrToUChar(const char* text);
// New byte copy of a UTF-16 text in the default code page; null for null.
char* CxUStringDupUCharToStr(const UChar* text);
// New copy of a UTF-16 text; null for null.
UChar* CxUStringDup(const UChar* text);
// Fast forms of the two conversions for the common case: the default code
// page is UTF-8 (as on Linux) and the text is plain. Where they answer, they
// give exactly what the converter gives; where they cannot (another code
// page, a byte beyond ASCII, a surrogate), they return false or -1 and the
// caller converts as usual.
// Widens len ASCII bytes of text into out (len units, no terminator).
bool CxUStringWidenAscii(const char* text, size_t len, UChar* out);
// Writes the UTF-8 bytes of len units of text into out, which has room for
// 3 * len bytes (no terminator); the number of bytes, or -1.
int64_t CxUStringToUtf8(const UChar* text, size_t len, char* out);
// The same for the whole zero-terminated text, in one pass, into out of
// room bytes; -1 also when it may not fit.
int64_t CxUStringToUtf8Within(const UChar* text, char* out, size_t room);
// Writes the text and a line feed to standard output (diagnostic aid).
void CxUStringPrintLine(const UChar* text);

}  // namespace fyrccl
