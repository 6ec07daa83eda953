// The texts of a take-action command: what the framework hands over is
// turned into the command the queue manager gets, into the UTF-8 text the
// action log shows, and into the operator messages of a refused command.
#ifndef REQUESTS_TAKEACTIONTEXT_H
#define REQUESTS_TAKEACTIONTEXT_H

#include <string>

// Longest command text sent (bytes, local code page).
inline constexpr std::size_t kTakeActionTextMax = 1023;

// Result of a command whose text cannot be sent whole: longer than fits, or
// more text after a zero byte. It is refused: a command cut to fit is
// another command than the one asked for ("ALTER ... PUT(DISABLED)
// GET(DISABLED)" cut after PUT would succeed and leave gets running), and an
// empty one is none at all. A request that names no command at all (empty or
// blanks only) is refused with the same code: there is nothing to send.
inline constexpr int kVYD_CommandTooLong = 9014;

struct PreparedCommand {
  std::string text;      // for the queue manager, local code page, at most 1023 bytes
  std::string original;  // the same text before any code-page conversion
  bool rux = false;      // the text carried the "RUX:" prefix
  std::string why;       // why it cannot be sent as given (too long, not convertible); empty when it can
};

// Drops the framework's three leading characters (whatever they are) and
// the blanks after them, then an exact "RUX:" prefix; converts UTF-8 text
// (isUtf8 1) to the local code page. A text longer than 1023 bytes (local)
// or whose conversion does not fit (then cut, or empty for UTF-8), and UTF-8
// text that the local code page cannot hold character for character
// (substitutes would be sent in place of what was typed; then empty), get
// a `why` that says so, and the command must not be sent; so does a text
// that holds no command (VYD_EmptyCommandRefusal).
PreparedCommand VYD_PrepareCommandText(const char* command, int isUtf8);

// Why `text` (local code page) cannot be sent because it holds no command:
// empty or blanks only. Empty when there is a command.
std::string VYD_EmptyCommandRefusal(const char* text);

// Why a command over `limit` bytes was refused, for VYD_LogRefusedCommand.
std::string VYD_CommandTooLongWhy(std::size_t limit);

// Why the command a request names in `length` bytes of `value` (read as a C
// text: to its first zero byte, trailing blanks dropped) cannot be run whole
// within `limit` bytes; empty when it can. Zero bytes and blanks after the
// text are padding; anything else there would be cut off and the rest run
// as another command.
std::string VYD_CommandValueRefusal(const char* value, int length, std::size_t limit);

// Fills the 1024-byte action-log column with `text` as UTF-8: taken as it
// is when `isUtf8`, else converted from the local code page; cut at a
// character boundary, terminated when shorter.
void VYD_ActionText(char* column, const char* text, bool isUtf8);

// One action-log row for a take-action command: the monitored queue
// manager's identity, the time, `userId`, kind 1, `command` (VYD_ActionText)
// and `result`. Nothing when there is no action-log collector.
void VYD_RecordCommand(const char* userId, const char* command, bool isUtf8, int result);

// The operator messages of a command refused before it was sent, as those
// of a command the queue manager never got: 88 (queue manager), 89 (the
// text), 91 (who was refused and `why`), 92 (completion code 2, `result`).
void VYD_LogRefusedCommand(const char* command, const char* requester, const std::string& why, int result);

#endif  // REQUESTS_TAKEACTIONTEXT_H
