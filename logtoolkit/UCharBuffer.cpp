#include "UCharBuffer.h"

#include <unicode/umsg.h>
#include <unicode/utf16.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>

#include "CxError.h"
#include "CxStringBuff.h"
#include "CxUString.h"

namespace fyrccl {

bool UCharBufferFail(UCharBuffer* buf) {
    if (buf != nullptr) buf->failed = true;
    return false;
}

bool UCharBufferNeed(UCharBuffer* buf, const void* piece) { return piece != nullptr || UCharBufferFail(buf); }

bool UCharBufferReserve(UCharBuffer* buf, uint32_t n) {
    if (buf == nullptr) return false;
    // A failure is kept in the buffer: the appends after it may fit again,
    // and the text would read whole with a piece missing.
    if (buf->data == nullptr) {
        auto* d = static_cast<UChar*>(CxMemAlloc(1024));
        if (d == nullptr) return UCharBufferFail(buf);
        d[0] = 0;
        buf->data = d;
        buf->capacity = 1024;
        buf->length = 0;
    }
    uint64_t need = (static_cast<uint64_t>(buf->length) + n) * 2 + 2;
    if (buf->capacity >= need) return true;
    uint64_t cap = buf->capacity;
    while (cap <= need) cap *= 2;
    auto* d = cap > UINT32_MAX ? nullptr : static_cast<UChar*>(CxMemRealloc(buf->data, static_cast<size_t>(cap)));
    if (d == nullptr) return UCharBufferFail(buf);
    buf->data = d;
    buf->capacity = static_cast<uint32_t>(cap);
    return true;
}

bool UCharBufferAppendUnits(UCharBuffer* buf, const UChar* text, uint32_t n) {
    // A text from the buffer itself is found again by its offset once the
    // buffer's memory moved, and may end where the copy begins.
    const int64_t own = buf != nullptr ? CxOffsetInBlock(buf->data, buf->capacity, text) : -1;
    if (!UCharBufferReserve(buf, n)) return false;
    if (own >= 0) text = reinterpret_cast<const UChar*>(reinterpret_cast<const char*>(buf->data) + own);
    u_memmove(buf->data + buf->length, text, static_cast<int32_t>(n));
    buf->length += n;
    buf->data[buf->length] = 0;
    return true;
}

bool UCharBufferAppendUStr(UCharBuffer* buf, const UChar* text) {
    if (text == nullptr) return false;
    return UCharBufferAppendUnits(buf, text, static_cast<uint32_t>(u_strlen(text)));
}

bool UCharBufferAppendStr(UCharBuffer* buf, const char* text) {
    if (buf == nullptr || text == nullptr) return false;
    size_t n = std::strlen(text);
    if (n < UINT32_MAX / 2) {
        if (!UCharBufferReserve(buf, static_cast<uint32_t>(n))) return false;
        if (CxUStringWidenAscii(text, n, buf->data + buf->length)) {
            buf->length += static_cast<uint32_t>(n);
            buf->data[buf->length] = 0;
            return true;
        }
        buf->data[buf->length] = 0;
    }
    UChar* u = CxUStringDupStrToUChar(text);
    if (u == nullptr) return UCharBufferFail(buf);
    bool ok = UCharBufferAppendUStr(buf, u);
    YelMemoryFree(u);
    return ok;
}

bool UCharBufferAppendBytes(UCharBuffer* buf, const char* text, int32_t n) {
    if (buf == nullptr || text == nullptr || n < -1) return false;
    CxStringBuff tmp{};
    if (!CxStringBuffAppendBytes(&tmp, text, n)) {
        CxStringBuffFree(&tmp);
        return UCharBufferFail(buf);
    }
    bool ok = UCharBufferAppendStr(buf, tmp.data ? tmp.data : "");
    CxStringBuffFree(&tmp);
    return ok;
}

bool UCharBufferAppendChar(UCharBuffer* buf, char c) {
    char text[2] = {c, '\0'};
    if (c == '\0') {
        UChar zero = 0;
        return UCharBufferAppendUnits(buf, &zero, 0);
    }
    return UCharBufferAppendStr(buf, text);
}

bool UCharBufferAppendInt32(UCharBuffer* buf, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return UCharBufferAppendStr(buf, text);
}

bool UCharBufferAppendInt64(UCharBuffer* buf, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return UCharBufferAppendStr(buf, text);
}

bool UCharBufferAppendUInt64(UCharBuffer* buf, uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return UCharBufferAppendStr(buf, text);
}

// Formats one double with a message pattern. The result gets its own room,
// so a long number in an unusual locale is never cut or overrun.
static bool AppendPattern(UCharBuffer* buf, const UChar* pattern, double value) {
    if (buf == nullptr) return false;
    UChar small[34];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_formatMessage(uloc_getDefault(), pattern, -1, small, 34, &status, value);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        auto* big = static_cast<UChar*>(CxMemAlloc((static_cast<size_t>(len) + 1) * sizeof(UChar)));
        if (big == nullptr) return UCharBufferFail(buf);
        status = U_ZERO_ERROR;
        u_formatMessage(uloc_getDefault(), pattern, -1, big, len + 1, &status, value);
        bool ok = U_SUCCESS(status) ? UCharBufferAppendUnits(buf, big, static_cast<uint32_t>(len)) : UCharBufferFail(buf);
        YelMemoryFree(big);
        return ok;
    }
    // The pattern is ours and sound: ICU fails it only for want of memory,
    // and the number is then missing from the text.
    if (U_FAILURE(status)) return UCharBufferFail(buf);
    return UCharBufferAppendUnits(buf, small, static_cast<uint32_t>(len));
}

// A time in milliseconds is a number for programs to read, so its digits
// are ASCII whatever the default locale: a locale with digits of its own
// (Arabic, Persian, Devanagari...) would write them there, and no reader
// takes that for a number. Whole, rounded half to even as the "#" number
// pattern rounds.
bool UCharBufferAppendMillis(UCharBuffer* buf, double value) {
    char text[512];  // room for any double written out in full
    std::snprintf(text, sizeof text, "%.0f", value);
    return UCharBufferAppendStr(buf, text);
}

bool UCharBufferAppendNumber(UCharBuffer* buf, double value) {
    return AppendPattern(buf, u"{0,number,#.#####}", value);
}

namespace {

bool Carried(char32_t c, UCharCarry kind) {
    if (kind == UCharCarry::kXml)
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    return c == 0x9 || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c != 0x2028 && c != 0x2029);
}

}  // namespace

void UCharReplaceUncarried(UChar* text, uint32_t n, UCharCarry kind) {
    if (text == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) {
        UChar c = text[i];
        // Plain printable ASCII is the usual case and always carried.
        if (c >= 0x20 && c < 0x7F) continue;
        if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(text[i + 1])) {
            if (!Carried(U16_GET_SUPPLEMENTARY(c, text[i + 1]), kind)) text[i] = text[i + 1] = 0xFFFD;
            ++i;
            continue;
        }
        if (U16_IS_SURROGATE(c) || !Carried(c, kind)) text[i] = 0xFFFD;
    }
}

bool UCharBufferAppendCarried(UCharBuffer* buf, const UChar* text, UCharCarry kind) {
    uint32_t from = buf ? buf->length : 0;
    if (!UCharBufferAppendUStr(buf, text)) return false;
    UCharReplaceUncarried(buf->data + from, buf->length - from, kind);
    return true;
}

bool UCharBufferAppendCarriedStr(UCharBuffer* buf, const char* text, UCharCarry kind) {
    uint32_t from = buf ? buf->length : 0;
    if (!UCharBufferAppendStr(buf, text)) return false;
    UCharReplaceUncarried(buf->data + from, buf->length - from, kind);
    return true;
}

UChar* UCharBufferDetachWhole(UCharBuffer* buf) {
    if (buf == nullptr) return nullptr;
    if (buf->failed) {
        UCharBufferFree(buf);
        return nullptr;
    }
    return UCharBufferDetach(buf);
}

UChar* UCharBufferDetach(UCharBuffer* buf) {
    if (buf == nullptr) return nullptr;
    UChar* d = buf->data;
    *buf = UCharBuffer{};
    return d;
}

void UCharBufferClear(UCharBuffer* buf) {
    if (buf == nullptr) return;
    buf->length = 0;
    buf->failed = false;
    if (buf->data) buf->data[0] = 0;
}

void UCharBufferFree(UCharBuffer* buf) {
    if (buf == nullptr) return;
    YelMemoryFree(buf->data);
    *buf = UCharBuffer{};
}

}  // namespace fyrccl
