// UTF-8 helpers that put text into fixed-width UTF-8 table columns without
// cutting a character in two, and code-page conversion to and from UTF-8.
#ifndef FOUNDATION_UTF8HELPERS_H
#define FOUNDATION_UTF8HELPERS_H

// Number of UTF-8 continuation bytes (0x80-0xBF) at the start of text; looks
// at positions 0 to length, so text[length] must be readable. Used when a
// long text is cut at its front, to move the cut to the next character.
int countUTF8ContinuationBytes(const char* text, int length);

// Number of bytes of buffer that fit into width bytes without splitting a
// character: width when buffer[width] starts a character (or is a
// terminator), else the start of the character straddling the boundary.
// buffer[width] must be readable. Null buffer: 0.
int findUTF8Len(const char* buffer, int width);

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
