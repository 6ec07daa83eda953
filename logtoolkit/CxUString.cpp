/*
 * Converts between char text and ICU's UTF-16. When ICU's default converter is UTF-8, short loops
 * handle plain ASCII and units outside the surrogate range; otherwise they report failure and the
 * Dup functions start over with ICU's converter. The duplicates come from CxMemAlloc and belong to
 * the caller.
 */
#include "CxUString.h"

#include <unicode/ucnv.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>

#include "CxError.h"

namespace fyrccl {

namespace {

bool DefaultIsUtf8() { return std::strcmp(ucnv_getDefaultName(), "UTF-8") == 0; }

}  // namespace

// Writes no terminator, and after a failure out may be partly filled; the caller must then convert
// from the start.
bool CxUStringWidenAscii(const char* text, size_t len, UChar* out) {
    if (!DefaultIsUtf8()) return false;
    for (size_t i = 0; i < len; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) return false;
        out[i] = c;
    }
    return true;
}

namespace {

// UTF-8 of one unit at p; false for a surrogate (pairs and lone halves are
// left to the converter).
inline bool PutUtf8(UChar c, char*& p) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        return false;
    } else {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

}  // namespace

// out needs three bytes for each unit; the result is the byte count, without a terminator.
int64_t CxUStringToUtf8(const UChar* text, size_t len, char* out) {
    if (!DefaultIsUtf8()) return -1;
    char* p = out;
    for (size_t i = 0; i < len; ++i)
        if (!PutUtf8(text[i], p)) return -1;
    return p - out;
}

// Reads up to the zero unit and may give -1 for a text that would just fit, since it stops with
// fewer than three bytes left: a room of 10 takes 8 ASCII units, not 9. The terminator is left to
// the caller and may have no room.
int64_t CxUStringToUtf8Within(const UChar* text, char* out, size_t room) {
    if (!DefaultIsUtf8()) return -1;
    char* p = out;
    const UChar* u = text;
    for (;;) {
        // A block of units that fits even at three bytes each, so the room
        // is looked at once per block; plain ASCII costs one test a unit.
        size_t block = (room - static_cast<size_t>(p - out)) / 3;
        if (block == 0) return *u == 0 ? p - out : -1;
        for (size_t i = 0; i < block; ++i) {
            UChar c = *u++;
            // One test for 1 to 0x7F: a zero unit wraps to 0xFFFF and so fails it too.
            if (static_cast<UChar>(c - 1) < 0x7F) {
                *p++ = static_cast<char>(c);
                continue;
            }
            if (c == 0) return p - out;
            if (!PutUtf8(c, p)) return -1;
        }
    }
}

UChar* CxUStringDupStrToUChar(const char* text) {
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text);
    // One two-byte unit for each input byte, plus the terminator.
    auto* out = static_cast<UChar*>(CxMemAlloc(len * 2 + 2));
    if (out == nullptr) return nullptr;
    if (CxUStringWidenAscii(text, len, out)) out[len] = 0;
    else u_uastrcpy(out, text);
    return out;
}

char* CxUStringDupUCharToStr(const UChar* text) {
    if (text == nullptr) return nullptr;
    size_t len = static_cast<size_t>(u_strlen(text));
    // Covers three bytes a unit for the fast path and leaves more for the converter: 5 units get
    // 24 bytes.
    auto* out = static_cast<char*>(CxMemAlloc(len * 4 + 4));
    if (out == nullptr) return nullptr;
    int64_t n = CxUStringToUtf8(text, len, out);
    if (n >= 0) {
        out[n] = '\0';
        return out;
    }
    u_austrncpy(out, text, static_cast<int32_t>(len * 4 + 3));
    // u_austrncpy adds no zero when it fills its limit, so the last byte, kept out of that limit,
    // is set here.
    out[len * 4 + 3] = '\0';
    return out;
}

UChar* CxUStringDup(const UChar* text) {
    if (text == nullptr) return nullptr;
    int32_t len = u_strlen(text);
    auto* out = static_cast<UChar*>(CxMemAlloc((static_cast<size_t>(len) + 1) * sizeof(UChar)));
    if (out == nullptr) return nullptr;
    // The + 1 copies the terminator too.
    u_memcpy(out, text, len + 1);
    return out;
}

void CxUStringPrintLine(const UChar* text) {
    if (text == nullptr) return;
    UFILE* f = u_finit(stdout, nullptr, nullptr);
    if (f == nullptr) return;
    u_file_write(text, u_strlen(text), f);
    u_fputc(u'\n', f);
    // Closes only ICU's wrapper; stdout was opened elsewhere and stays open.
    u_fclose(f);
}

}  // namespace fyrccl
