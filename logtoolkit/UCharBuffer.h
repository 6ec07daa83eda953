// Growable zero-terminated UTF-16 text, in which the formatters build their
// output. A buffer of all zeros is a valid empty buffer; the first append
// allocates 1024 bytes and growth doubles.
#pragma once

#include <unicode/utypes.h>

#include <cstdint>

namespace fyrccl {

struct UCharBuffer {
    uint32_t length;    // code units, without the terminator
    uint32_t capacity;  // bytes allocated
    UChar* data;        // owned; null until first use
    bool failed;        // an append found no room: the text lacks a piece
};

// All return false for missing arguments or when memory runs out. Running
// out of memory (or room: a buffer holds at most UINT32_MAX bytes) also
// marks the buffer failed; a missing text is only nothing to append.
bool UCharBufferReserve(UCharBuffer* buf, uint32_t n);
bool UCharBufferAppendUStr(UCharBuffer* buf, const UChar* text);
bool UCharBufferAppendUnits(UCharBuffer* buf, const UChar* text, uint32_t n);
// Byte texts are converted from the process code page.
bool UCharBufferAppendStr(UCharBuffer* buf, const char* text);
bool UCharBufferAppendBytes(UCharBuffer* buf, const char* text, int32_t n);
bool UCharBufferAppendChar(UCharBuffer* buf, char c);
bool UCharBufferAppendInt32(UCharBuffer* buf, int32_t value);
bool UCharBufferAppendInt64(UCharBuffer* buf, int64_t value);
bool UCharBufferAppendUInt64(UCharBuffer* buf, uint64_t value);
// Whole, in ASCII digits whatever the default locale.
bool UCharBufferAppendMillis(UCharBuffer* buf, double value);
// "{0,number,#.#####}" in the default locale.
bool UCharBufferAppendNumber(UCharBuffer* buf, double value);
// What a kind of record can carry of a character as it stands: XML
// character data, or one line of plain text (no line end, no control
// character other than tab, no C1 control, no line or paragraph separator).
enum class UCharCarry : uint8_t { kXml, kOneLine };
// Replaces, in the n units at text, every lone surrogate and every character
// that kind cannot carry by U+FFFD, one unit for one, so data can neither
// end a record early nor start a forged one.
void UCharReplaceUncarried(UChar* text, uint32_t n, UCharCarry kind);
// Appends as UCharBufferAppendUStr / UCharBufferAppendStr, then replaces
// what kind cannot carry in the appended part.
bool UCharBufferAppendCarried(UCharBuffer* buf, const UChar* text, UCharCarry kind);
bool UCharBufferAppendCarriedStr(UCharBuffer* buf, const char* text, UCharCarry kind);
// Hands the text to the caller (release with YelMemoryFree); null for a
// buffer never used. The buffer is left all zeros.
UChar* UCharBufferDetach(UCharBuffer* buf);
// As UCharBufferDetach, but null (the buffer freed) when an append found no
// memory: a text lacking a piece is no text to hand on.
UChar* UCharBufferDetachWhole(UCharBuffer* buf);
// Marks the text as lacking a piece: every append that finds no memory
// comes here, and so does a writer whose piece, made in memory of its own,
// found none. Returns false, for the failing path to return.
bool UCharBufferFail(UCharBuffer* buf);
// A piece made in its own memory for this text: null marks the buffer
// failed. True when the piece is there.
bool UCharBufferNeed(UCharBuffer* buf, const void* piece);
// Length 0, memory kept; the text is whole again.
void UCharBufferClear(UCharBuffer* buf);
void UCharBufferFree(UCharBuffer* buf);

}  // namespace fyrccl
