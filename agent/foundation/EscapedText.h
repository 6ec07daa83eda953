// Texts that reach a log line-wise (the operator log, the event log) may
// carry what a requester typed: command texts, user ids, queue names. A
// line break or other control character in them must not start a line of
// its own or a field the reader did not write, and a byte that is no
// character must not make the line unreadable, so every such text goes
// through this one escape before it is written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// `text` with each control character (0x00-0x1F, 0x7F) written as an
// escape: "\n", "\r", "\t", else "\xHH" (two upper-case hexadecimal digits).
// In a UTF-8 locale the text is read as UTF-8 and also each byte of a C1
// control (U+0080-U+009F, NEL among them), of the line and paragraph
// separators (U+2028, U+2029) and of anything that is no well-formed
// character (a stray or cut sequence, an overlong form, a UTF-16 half) is
// written "\xHH". Every other byte, whole characters of any script
// included, is kept.
std::string VYD_EscapeControls(std::string_view text);

// The same escape written straight to `stream`, without allocating: for a
// line written while memory may have run out.
void VYD_WriteEscaped(std::FILE* stream, std::string_view text);

// The same escape written into `out`, which holds `room` bytes with the
// terminator, without allocating. Stops before an escape or a character that
// would not fit whole; gives the length written (terminator not counted).
// Four bytes per byte of `text`, plus one, always hold the whole escape.
std::size_t VYD_EscapeInto(char* out, std::size_t room, std::string_view text);
