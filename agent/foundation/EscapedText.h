// Texts that reach a log line-wise (the operator log, the event log) may
// carry what a requester typed: command texts, user ids, queue names. A
// line break or other control character in them must not start a line of
// its own or a field the reader did not write, so every such text goes
// through this one escape before it is written.
#pragma once

#include <string>
#include <string_view>

// `text` with each control character (0x00-0x1F, 0x7F) written as an
// escape: "\n", "\r", "\t", else "\xHH" (two upper-case hexadecimal digits).
// Every other byte, UTF-8 included, is kept.
std::string VYD_EscapeControls(std::string_view text);
