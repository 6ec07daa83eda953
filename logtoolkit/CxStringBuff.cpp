/*
 * Builds text in one heap block that grows as needed. The append functions turn their value into
 * bytes and pass them to AppendRaw, which reserves room, copies and moves the terminator;
 * CxStringBuffInsert does the same work itself because it must also shift the tail. Once data is
 * set, capacity stays above length, so the terminator has its place. Growth may move the block,
 * which makes pointers from CxStringBuffData stale after a change.
 */
#include "CxStringBuff.h"

#include <cstring>

#include "CxError.h"

namespace fyrccl {

// Makes room for n more bytes and the terminator. A first call allocates 1024 bytes and still runs
// the check below: n = 3000 needs 3001, so 1024 doubles to 4096. Capacity must be positive once
// data is set, or the doubling would not end.
bool CxStringBuffReserve(CxStringBuff* buf, int32_t n) {
    if (buf == nullptr || n < 0) return false;
    if (buf->data == nullptr) {
        auto* d = static_cast<char*>(CxMemAlloc(1024));
        if (d == nullptr) return false;
        d[0] = '\0';
        buf->data = d;
        buf->capacity = 1024;
        buf->length = 0;
    }
    // Summed in 64 bits, since length + n + 1 can exceed int32_t.
    int64_t need = static_cast<int64_t>(buf->length) + n + 1;
    if (buf->capacity >= need) return true;
    int64_t cap = buf->capacity;
    while (cap <= need) cap *= 2;
    if (cap > INT32_MAX) return false;
    // The result goes into a local first: if reallocation fails, buf->data still points to the old
    // block.
    auto* d = static_cast<char*>(CxMemRealloc(buf->data, static_cast<size_t>(cap)));
    if (d == nullptr) return false;
    buf->data = d;
    buf->capacity = static_cast<int32_t>(cap);
    return true;
}

// Compares the addresses as integers, because ordering pointers into unrelated blocks is not
// defined by the language. The end of the block, offset equal to bytes, counts as outside.
int64_t CxOffsetInBlock(const void* block, size_t bytes, const void* at) {
    if (block == nullptr || at == nullptr) return -1;
    const auto p = reinterpret_cast<uintptr_t>(at), begin = reinterpret_cast<uintptr_t>(block);
    if (p < begin || p - begin >= bytes) return -1;
    return static_cast<int64_t>(p - begin);
}

// Where bytes lie inside the buffer's own memory, their offset there; -1
// for bytes from elsewhere.
static int64_t OwnOffset(const CxStringBuff* buf, const char* bytes) {
    if (buf == nullptr || buf->capacity < 0) return -1;
    return CxOffsetInBlock(buf->data, static_cast<size_t>(buf->capacity), bytes);
}

static bool AppendRaw(CxStringBuff* buf, const char* bytes, int32_t n) {
    // Has to be taken before the reserve: afterwards the old block may be gone and bytes could no
    // longer be matched to it.
    const int64_t own = OwnOffset(buf, bytes);
    if (!CxStringBuffReserve(buf, n)) return false;
    if (own >= 0) bytes = buf->data + own;
    // The source may end where the appended bytes begin (a text appended
    // to itself), so the copy must allow an overlap.
    std::memmove(buf->data + buf->length, bytes, static_cast<size_t>(n));
    buf->length += n;
    buf->data[buf->length] = '\0';
    return true;
}

bool CxStringBuffAppendChar(CxStringBuff* buf, char c) { return AppendRaw(buf, &c, 1); }

// Fills the bytes from the last to the first, six bits each, and puts what is left into the lead
// byte. 0x20AC takes three bytes: 0xAC, then 0x82, then 0xE0 | 2 = 0xE2, stored as E2 82 AC.
bool CxStringBuffAppendCodePoint(CxStringBuff* buf, uint32_t value) {
    if (value > 0x7FFFFFFF) return false;
    char out[6];
    int n;
    if (value < 0x80) {
        out[0] = static_cast<char>(value);
        return AppendRaw(buf, out, 1);
    }
    if (value < 0x800) n = 2;
    else if (value < 0x10000) n = 3;
    else if (value < 0x200000) n = 4;
    else if (value < 0x4000000) n = 5;
    else n = 6;
    // Indexed by the byte count; entries 0 and 1 are not reached, as values below 0x80 have
    // returned already.
    static const unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<char>(lead[n] | value);
    return AppendRaw(buf, out, n);
}

int CxDecimalDigits(uint64_t v, char* out) {
    char tmp[24];
    int n = 0;
    // Tests after the first digit, so 0 gives "0". Digits come out lowest first (205 as 5, 0, 2)
    // and are reversed below; no terminator is written.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// Negates in unsigned arithmetic, because the smallest int64_t has no positive counterpart: it
// gives 2^63 here, where signed negation would overflow.
static uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

bool CxStringBuffAppendInt64(CxStringBuff* buf, int64_t value) {
    char out[32];
    int n = 0;
    if (value < 0) out[n++] = '-';
    n += CxDecimalDigits(Magnitude(value), out + n);
    return AppendRaw(buf, out, n);
}

bool CxStringBuffAppendUInt64(CxStringBuff* buf, uint64_t value) {
    char out[32];
    int n = CxDecimalDigits(value, out);
    return AppendRaw(buf, out, n);
}

// -45 becomes the bytes 0x60 0xF4 0xF5.
bool CxStringBuffAppendEbcdicInt64(CxStringBuff* buf, int64_t value) {
    char out[32];
    int n = 0;
    if (value < 0) out[n++] = '-';
    n += CxDecimalDigits(Magnitude(value), out + n);
    // Zero is written as the EBCDIC digit zero, like the other appends.
    for (int i = 0; i < n; ++i)
        out[i] = out[i] == '-' ? static_cast<char>(0x60) : static_cast<char>(0xF0 + (out[i] - '0'));
    return AppendRaw(buf, out, n);
}

bool CxStringBuffAppendStr(CxStringBuff* buf, const char* text) {
    if (text == nullptr) return false;
    size_t n = std::strlen(text);
    if (n > INT32_MAX) return false;
    return AppendRaw(buf, text, static_cast<int32_t>(n));
}

bool CxStringBuffAppendBytes(CxStringBuff* buf, const char* text, int32_t n) {
    if (text == nullptr) return false;
    if (n == -1) return CxStringBuffAppendStr(buf, text);
    if (n < 0) return false;
    // Counts by hand instead of calling strlen, so a text without a terminator is not read beyond
    // n bytes.
    int32_t len = 0;
    while (len < n && text[len] != '\0') ++len;
    return AppendRaw(buf, text, len);
}

bool CxStringBuffInsert(CxStringBuff* buf, const char* text, int32_t position) {
    if (buf == nullptr || text == nullptr || position < 0 || position > buf->length) return false;
    size_t n = std::strlen(text);
    if (n > INT32_MAX) return false;
    // A text from the buffer itself would move under the insertion (and with
    // the memory when it grows): it is inserted from a copy.
    char* copy = nullptr;
    if (OwnOffset(buf, text) >= 0) {
        copy = static_cast<char*>(CxMemAlloc(n + 1));
        if (copy == nullptr) return false;
        std::memcpy(copy, text, n + 1);
        text = copy;
    }
    const bool ok = CxStringBuffReserve(buf, static_cast<int32_t>(n));
    if (ok) {
        // The + 1 carries the terminator along. Inserting "cd" at 2 into "abef" moves "ef" and its
        // zero to offset 4, then fills offsets 2 and 3.
        std::memmove(buf->data + position + n, buf->data + position, static_cast<size_t>(buf->length - position) + 1);
        std::memcpy(buf->data + position, text, n);
        buf->length += static_cast<int32_t>(n);
    }
    YelMemoryFree(copy);
    return ok;
}

// Gives null for a buffer that was never used. The next append starts a new block, so the caller's
// text is not touched again.
char* CxStringBuffDetach(CxStringBuff* buf) {
    if (buf == nullptr) return nullptr;
    char* d = buf->data;
    *buf = CxStringBuff{};
    return d;
}

const char* CxStringBuffData(const CxStringBuff* buf) { return buf ? buf->data : nullptr; }

// Copies by length rather than up to the first zero byte, so zero bytes appended as characters are
// kept.
char* CxStringBuffCopy(const CxStringBuff* buf) {
    if (buf == nullptr) return nullptr;
    size_t n = buf->data ? static_cast<size_t>(buf->length) : 0;
    auto* out = static_cast<char*>(CxMemAlloc(n + 1));
    if (out == nullptr) return nullptr;
    if (n) std::memcpy(out, buf->data, n);
    out[n] = '\0';
    return out;
}

// Keeps the block and its capacity for reuse; CxStringBuffFree gives the memory back.
void CxStringBuffClear(CxStringBuff* buf) {
    if (buf == nullptr) return;
    buf->length = 0;
    if (buf->data) buf->data[0] = '\0';
}

void CxStringBuffFree(CxStringBuff* buf) {
    if (buf == nullptr) return;
    YelMemoryFree(buf->data);
    *buf = CxStringBuff{};
}

// False also means an unused buffer or a failed reallocation; the contents are then unchanged.
// After a shrink there is no spare room, so the next append of a byte or more reallocates.
bool CxStringBuffShrink(CxStringBuff* buf) {
    if (buf == nullptr || buf->data == nullptr) return false;
    if (buf->length == 0) {
        CxStringBuffFree(buf);
        return true;
    }
    if (buf->capacity == buf->length + 1) return false;
    auto* d = static_cast<char*>(CxMemRealloc(buf->data, static_cast<size_t>(buf->length) + 1));
    if (d == nullptr) return false;
    buf->data = d;
    buf->capacity = buf->length + 1;
    return true;
}

}  // namespace fyrccl
