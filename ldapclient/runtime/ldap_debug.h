// Diagnostic trace of the LDAP client.
//
// Every trace call names a category word 0xC8NN0000; the process-wide mask
// decides which categories print. Call sites test the mask first so that a
// disabled trace costs one load:
//
//     if (ldap_debug_get_mask())
//       ldap_debug_printf(TRC_API, "ldap_init: host=%s\n", host);
//
// Lines go to the trace file (LDAP_DEBUG_FILE or ldap_debug_set_file) or to
// standard error, each prefixed with a time stamp (unless LDAP_DEBUG_TIME is
// "FALSE") and "T<thread id> ", under one process-wide mutex so lines of
// different threads never mix. What %s and %c arguments put into a line (a
// DN, a filter, a host name, a server's or a file's text) has its control
// characters written as escapes ("\n", "\r", "\t", "\xHH"), as have C1
// controls, line and paragraph separators and bytes that are no UTF-8
// character: an argument stays within its line and never reaches a terminal
// as a control. The format's own text is kept as written, so a message that
// must end its line carries the "\n" in its format. Passwords must never be
// passed to these calls; dump PDUs through ber_dump_masked
// (runtime/ldap_mask.h), which hides them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

inline constexpr unsigned TRC_API = 0xC8010000u;       // API calls and progress
inline constexpr unsigned TRC_SSL = 0xC8040000u;       // secure reads and writes
inline constexpr unsigned TRC_XLATE = 0xC8050000u;     // code-page translation
inline constexpr unsigned TRC_BER = 0xC8060000u;       // BER encoding, decoding, PDU dumps
inline constexpr unsigned TRC_MUTEX = 0xC80B0000u;     // mutex creation
inline constexpr unsigned TRC_DN = 0xC80D0000u;        // DN parsing
inline constexpr unsigned TRC_ERROR = 0xC8110000u;     // errors
inline constexpr unsigned TRC_DN_ERROR = 0xC8130000u;  // DN parse errors

// Once per process: ldap_debug_open. On every call LDAP_DEBUG_TIME with the
// exact value "FALSE" turns time stamps off for good.
void ldap_debug_init();
// Reads LDAP_DEBUG_FILE (opened for appending) and LDAP_DEBUG (decimal mask).
void ldap_debug_open();

// True when a line of this category would print under the current mask.
bool ldap_debug_category_on(unsigned category);

// Prints one trace line when the category is on. Formats of 5 characters or
// fewer (continuations such as "\n") print without the prefix.
void ldap_debug_printf(unsigned category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same with an argument list; a null list prints the format as it is
// (the way to trace a message text of the library's own that is not a
// literal).
void ldap_debug_vprintf(unsigned category, const char* fmt, va_list* ap);
// Appends `length` bytes of text that came from outside the library (a
// server's, a file's or a caller's text) as the trace shows arguments: each
// control character as an escape ("\n", "\r", "\t", else "\xHH"), and so
// the bytes of a C1 control, of a line or paragraph separator and of
// anything that is no well-formed UTF-8 character. Such a text can then
// neither end its line and forge one of its own nor hand a terminal a
// control sequence. Also for texts written to a terminal (ldap_perror).
void ldap_append_escaped(std::string* out, const char* text, std::size_t length);
// Boxed hex dump of len bytes at addr with an optional title. Not filtered:
// the caller tests the category first. Never dump bytes that may hold a
// password with it; use ber_dump_masked.
void ldap_debug_dump(const void* addr, long len, const char* title);

int ldap_debug_get_mask();
void ldap_debug_set_mask(int mask);
void ldap_debug_set_mask_ptr(const int* mask);
// Mask from a decimal text: 0, or -1 when the text is not a number.
int ldap_debug_set_mask_str(const char* text);
// 1 when the mask came from LDAP_DEBUG.
int ldap_debug_from_env();
// 1 when text is non-empty and, after an optional "-" or "0x", holds only
// decimal digits.
int ldap_debug_is_number(const char* text);

// Switches the trace file: "stderr" or null means standard error. Returns 0,
// errno when the file cannot be opened (the trace stays on standard error),
// 22 when no name is given.
int ldap_debug_set_file(const char* name);
// Current trace file name or null: the calling thread's own copy, valid
// until its next call here.
const char* ldap_debug_get_file();
// Closes the trace file; the trace goes to standard error afterwards.
void ldap_debug_close();
// Fills buf with "ddd:hh:mm:ss" (day of year, UTC).
void ldap_debug_timestamp(char buf[16]);

// Writes a formatted line to the trace output without taking the trace
// mutex: only for failures of that mutex itself.
void ldap_debug_write_unlocked(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
