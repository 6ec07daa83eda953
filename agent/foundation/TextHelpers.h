// Small text helpers used all over the agent: the two primitive conversions of
// data received from the queue manager, and string utilities that follow the
// agent's own comparison rule.
#ifndef FOUNDATION_TEXTHELPERS_H
#define FOUNDATION_TEXTHELPERS_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// Case-insensitive comparison. 0 means equal; otherwise the difference of the
// first two differing upper-cased characters. Comparison stops as soon as
// either text ends, so a text equals every text of which it is a prefix and
// the empty text equals every text: keyword matching relies on this.
// Both arguments must be terminated texts (null is treated as empty).
int VYDstricmp(const char* a, const char* b);

// Copies at most size - 1 characters of src and always terminates dest
// (when size > 0). Returns the address of the terminator written.
char* VYDstrncpy(char* dest, const char* src, std::size_t size);

// Removes trailing blanks in place; an all-blank text becomes empty.
void VYDrtrim(char* text);

// Length of the first `length` bytes of text without their trailing blanks.
std::size_t VYDTrimmedLength(const char* text, std::size_t length);

// Length of a requester's text given in `length` bytes, read as a C text
// (to its first zero byte) without trailing blanks; SIZE_MAX when anything
// but zero bytes and blanks follows that zero byte. Such a text would be
// read cut at the zero byte, naming another object or being another command
// than the one given, so it is refused, never cut.
std::size_t VYDRequestTextLength(const char* text, std::size_t length);

// A terminated text without its trailing blanks, looking at no more than
// `limit` characters (a fixed-width field need not be terminated); null
// reads as empty.
std::string_view VYDTrimmed(const char* text, std::size_t limit = SIZE_MAX);
// Two queue names as the queue manager compares them: at most 48
// characters, trailing blanks not counted.
inline bool VYDSameQueueName(const char* a, const char* b) { return VYDTrimmed(a, 48) == VYDTrimmed(b, 48); }

// Removes every blank in place; returns the address of the new terminator.
char* VYDremoveBlanks(char* text);

// Replaces every `from` by `to` within the first length bytes of buffer.
// Does nothing when buffer is null.
void VYDreplaceChar(char* buffer, char from, char to, int length);

// Converts a 32-bit integer received in the given queue-manager encoding to
// native order, in place. Encodings whose integer bits are 2 (reversed, our
// order) or 0 (undefined) are left alone.
void Translate1(std::int32_t* value, std::int32_t encoding);

// Converts length bytes of text received in the given CCSID in place.
// Text in the current connection's CCSID, in an ASCII-family code page or in
// UTF-8 is left alone; known EBCDIC code pages go through their own table,
// byte for byte (a character outside ASCII becomes a blank).
// Any other CCSID registers a MessageTranException with the exception handler
// and leaves the text as it is.
void Translate2(char* text, int length, int ccsid);

#endif  // FOUNDATION_TEXTHELPERS_H
