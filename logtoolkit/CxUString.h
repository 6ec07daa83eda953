// Conversions between byte text in the process code page and UTF-16 text.
#pragma once

#include <unicode/utypes.h>

namespace fyrccl {

// New UTF-16 copy of text converted from the default code page; null for
// null or when memory is short. The empty text gives an empty copy.
UChar* CxUStringDupStrToUChar(const char* text);
// New byte copy of a UTF-16 text in the default code page; null for null.
char* CxUStringDupUCharToStr(const UChar* text);
// New copy of a UTF-16 text; null for null.
UChar* CxUStringDup(const UChar* text);
// Writes the text and a line feed to standard output (diagnostic aid).
void CxUStringPrintLine(const UChar* text);

}  // namespace fyrccl
