// Null-tolerant forms of the C library's text functions. In comparisons a
// null first text gives 1 and a null second text -1.
#pragma once

#include <cstddef>

namespace fyrccl {

int CxStrICmp(const char* a, const char* b);
int CxStrNICmp(const char* a, const char* b, size_t n);
int CxStrCmp(const char* a, const char* b);
int CxStrNCmp(const char* a, const char* b, size_t n);
// Null dst gives null; null src leaves dst.
char* CxStrCat(char* dst, const char* src);
char* CxStrNCat(char* dst, const char* src, size_t n);
// A null src copies the empty text.
char* CxStrCpy(char* dst, const char* src);
char* CxStrNCpy(char* dst, const char* src, size_t n);
// Owned copy (release with YelMemoryFree), null for null.
char* CxStrDup(const char* text);
size_t CxStrLen(const char* text);
const char* CxStrChr(const char* text, int c);
const char* CxStrRChr(const char* text, int c);
const char* CxStrStr(const char* text, const char* part);
const char* CxStrPBrk(const char* text, const char* set);
// -1 for a null text; the whole length for a null set.
long CxStrCSpn(const char* text, const char* set);
// -1 for a null text; 0 for a null set.
long CxStrSpn(const char* text, const char* set);
int CxSprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace fyrccl
