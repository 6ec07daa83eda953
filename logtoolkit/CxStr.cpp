/*
 * Tests the pointers and then leaves the work to the C library, so apart from the null cases the
 * results are the library's own. No state is kept between calls, and only CxStrDup allocates. The
 * functions that write into a destination are not told its size, so the caller must already have
 * made room for the result.
 */
#include "CxStr.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CxError.h"

namespace fyrccl {

// Two null texts give 1, not 0, because a is tested first: null never counts as equal, not even to
// null. The other comparisons follow the same order.
int CxStrICmp(const char* a, const char* b) {
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    return strcasecmp(a, b);
}

int CxStrNICmp(const char* a, const char* b, size_t n) {
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    return strncasecmp(a, b, n);
}

int CxStrCmp(const char* a, const char* b) {
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    return std::strcmp(a, b);
}

int CxStrNCmp(const char* a, const char* b, size_t n) {
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    return std::strncmp(a, b, n);
}

char* CxStrCat(char* dst, const char* src) {
    if (dst == nullptr) return nullptr;
    if (src != nullptr) std::strcat(dst, src);
    return dst;
}

// n limits the bytes taken from src, not the size of dst; strncat adds a terminator after them, so
// dst needs its present length + n + 1 bytes.
char* CxStrNCat(char* dst, const char* src, size_t n) {
    if (dst == nullptr) return nullptr;
    if (src != nullptr) std::strncat(dst, src, n);
    return dst;
}

char* CxStrCpy(char* dst, const char* src) {
    if (dst == nullptr) return nullptr;
    return std::strcpy(dst, src ? src : "");
}

// As with strncpy, "abc" with n = 3 is stored without a terminator, while n = 5 adds two zero
// bytes.
char* CxStrNCpy(char* dst, const char* src, size_t n) {
    if (dst == nullptr) return nullptr;
    return std::strncpy(dst, src ? src : "", n);
}

char* CxStrDup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* out = static_cast<char*>(CxMemAlloc(n));
    if (out) std::memcpy(out, text, n);
    return out;
}

size_t CxStrLen(const char* text) { return text ? std::strlen(text) : 0; }

const char* CxStrChr(const char* text, int c) { return text ? std::strchr(text, c) : nullptr; }

const char* CxStrRChr(const char* text, int c) { return text ? std::strrchr(text, c) : nullptr; }

const char* CxStrStr(const char* text, const char* part) {
    return (text && part) ? std::strstr(text, part) : nullptr;
}

const char* CxStrPBrk(const char* text, const char* set) {
    return (text && set) ? std::strpbrk(text, set) : nullptr;
}

// The count of leading bytes not in set: "ab=c" with "=" gives 2.
long CxStrCSpn(const char* text, const char* set) {
    if (text == nullptr) return -1;
    if (set == nullptr) return static_cast<long>(std::strlen(text));
    return static_cast<long>(std::strcspn(text, set));
}

long CxStrSpn(const char* text, const char* set) {
    if (text == nullptr) return -1;
    if (set == nullptr) return 0;
    return static_cast<long>(std::strspn(text, set));
}

// A missing buffer or format gives 0, the same count as an empty result.
int CxSprintf(char* buffer, const char* format, ...) {
    if (buffer == nullptr || format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsprintf(buffer, format, args);
    va_end(args);
    return n;
}

}  // namespace fyrccl
