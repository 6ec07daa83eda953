// Growable zero-terminated byte text. A buffer of all zeros is a valid empty
// buffer; the first append allocates 1024 bytes and growth doubles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fyrccl {

struct CxStringBuff {
    int32_t length;    // bytes, without the terminator
    int32_t capacity;  // bytes allocated
    char* data;        // owned; null until first use
};

// Writes the decimal digits of v, most significant first, into out (room
// for 20); returns their count.
int CxDecimalDigits(uint64_t v, char* out);

// All return false for a missing buffer or text, or when memory runs out
// (the old contents survive).
bool CxStringBuffReserve(CxStringBuff* buf, int32_t n);
// Where `at` lies inside the block of `bytes` bytes at `block`, its byte
// offset there; -1 for a pointer elsewhere (or null). A buffer that grows
// moves its memory: a text taken from the buffer itself is found again by
// this offset.
int64_t CxOffsetInBlock(const void* block, std::size_t bytes, const void* at);
bool CxStringBuffAppendChar(CxStringBuff* buf, char c);
// The value in the 31-bit UTF-8 form (up to six bytes).
bool CxStringBuffAppendCodePoint(CxStringBuff* buf, uint32_t value);
bool CxStringBuffAppendInt64(CxStringBuff* buf, int64_t value);
bool CxStringBuffAppendUInt64(CxStringBuff* buf, uint64_t value);
// Decimal in EBCDIC code points: digits 0xF0-0xF9, minus 0x60.
bool CxStringBuffAppendEbcdicInt64(CxStringBuff* buf, int64_t value);
bool CxStringBuffAppendStr(CxStringBuff* buf, const char* text);
// At most n bytes, stopping at a zero byte; n = -1 means the whole text.
bool CxStringBuffAppendBytes(CxStringBuff* buf, const char* text, int32_t n);
// Inserts before the byte at position (0 to length).
bool CxStringBuffInsert(CxStringBuff* buf, const char* text, int32_t position);
// Hands the data to the caller (release with YelMemoryFree); the buffer is
// left all zeros.
char* CxStringBuffDetach(CxStringBuff* buf);
// The data, still owned by the buffer (null before first use).
const char* CxStringBuffData(const CxStringBuff* buf);
// Owned copy of the data ("" for an unused buffer); null when memory is short.
char* CxStringBuffCopy(const CxStringBuff* buf);
void CxStringBuffClear(CxStringBuff* buf);
void CxStringBuffFree(CxStringBuff* buf);
// Reallocates to exactly length + 1 bytes (an empty buffer is freed); false
// when it already has that size.
bool CxStringBuffShrink(CxStringBuff* buf);

}  // namespace fyrccl
