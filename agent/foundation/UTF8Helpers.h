// UTF-8 helpers that put text into fixed-width UTF-8 table columns without
// cutting a character in two, and code-page conversion to and from UTF-8.
#ifndef FOUNDATION_UTF8HELPERS_H
#define FOUNDATION_UTF8HELPERS_H

#include <cstddef>
#include <string>

// Number of UTF-8 continuation bytes (0x80-0xBF) at the start of text; looks
// at positions 0 to length, so text[length] must be readable. Used when a
// long text is cut at its front, to move the cut to the next character.
int countUTF8ContinuationBytes(const char* text, int length);

// Number of bytes of buffer that fit into width bytes without splitting a
// character: width when buffer[width] starts a character (or is a
// terminator), else the start of the character straddling the boundary.
// buffer[width] must be readable. Null buffer: 0.
int findUTF8Len(const char* buffer, int width);

// Bytes of the beginning of the UTF-8 text (length bytes) that fit into
// width bytes without cutting a character: a character that would cross the
// width, or that the text ends inside, is left out whole. Reads no byte past
// text[length - 1]. Null text or width <= 0: 0.
int UTF8HeadLength(const char* text, int length, int width);

// Cuts a terminated text of the local code page to at most room bytes; in a
// UTF-8 locale before a character that would not fit whole, or that a text
// of exactly room bytes ends inside, so that a cut line stays readable text.
void CutLocalText(char* text, std::size_t room);

// Where the last width bytes of the UTF-8 text (length bytes) begin, moved
// forward past the rest of a character cut there, so the kept end starts
// with a whole character. 0 when the whole text fits.
int UTF8TailOffset(const char* text, int length, int width);

// What a column is padded with behind its text.
enum class UTF8Pad { kBlanks, kZeros };
// Which part of a text longer than its column is kept.
enum class UTF8Keep { kBeginning, kEnd };

// The one way text goes into a fixed-width UTF-8 column: fills `width` bytes
// of column with the UTF-8 form of `length` bytes of text in `ccsid` (0 =
// the locale's code page; the text ends at a terminator), keeping as many
// whole characters as fit from its beginning (or its end) and padding the
// rest. Bytes the code page does not define become substitutes, so the
// column is always valid UTF-8. Text that cannot be converted leaves the
// column padded. Returns the number of text bytes written; *wholeLength
// (when given) receives the length of the whole UTF-8 form.
int PutUTF8Column(char* column, int width, const char* text, int length, int ccsid,
                  UTF8Pad pad = UTF8Pad::kBlanks, UTF8Keep keep = UTF8Keep::kBeginning,
                  int* wholeLength = nullptr);

// The UTF-8 form of `length` bytes of text in `ccsid` (0 = the locale's code
// page; the text ends at a terminator), bytes the code page does not define
// as substitutes; empty when it cannot be converted.
std::string TextToUTF8(const char* text, int length, int ccsid);

// Fills `width` bytes of column with the UTF-8 form of text (at most
// textLength bytes, up to its terminator, in `ccsid`; 0 = the locale's code
// page), blank-padded and cut at a character boundary. `work` is scratch
// space of workLength bytes; three times the width holds any text.
// Missing pointers are traced and change nothing.
void setUTF8Column(const char* text, int textLength, char* column, int width, int ccsid, char* work,
                   int workLength);

// The CCSID of the process's locale code page, cached after the first
// successful lookup; 0 when the locale cannot be read.
int UTF8GetLocaleDefaultCodePageID();

// Converts srcLen bytes of src into UTF-8 from `ccsid` (direction 0) or from
// UTF-8 into `ccsid` (any other direction), into the zeroed dst of dstLen
// bytes. Unless keepTerminators is set the source ends at its first NUL.
// CCSID 0 is the locale's code page; 5488 is converted as 1392. A source of
// ASCII bytes only is copied and the result is srcLen. Returns the number of
// bytes written; 0 (dst all zeros) when the source is longer than dst or the
// conversion fails.
int ConvertStringToUTF8(int direction, char* dst, int dstLen, const char* src, int srcLen, int ccsid,
                        int keepTerminators);

#endif  // FOUNDATION_UTF8HELPERS_H
