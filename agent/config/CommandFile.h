// The command file: reading, joining continued lines, dispatching statements
// and the small statements (PERFORM, SET AGENT, SET EVENTLOG).
//
// Every parser fills the container pGOZBaseContainer points at (it must be
// set first) and runs on the agent thread during start-up. Faults are
// reported through the numbered log and never stop the reading.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the whole command file at `path`. Lines are read 79 characters at a
// time; blanks, commas, tabs, carriage returns and newlines separate words;
// "*" lines are comments; a trailing "-" continues a statement. Message 42
// when the file cannot be opened, 43 when it ends inside a continuation.
// A piece of a line that holds a zero byte ends its statement, which is
// refused whole (message 41) rather than applied without what the zero
// byte hides. Only a regular file is read, and at most 4 MiB of it.
void parse_file(const char* path);
// The same over `length` bytes at `data` (not necessarily terminated);
// `name` stands for the file in messages and in the include-cycle check.
void parse_file_buffer(const char* data, std::size_t length, const char* name);

// Reads a command file as the agent reads it at start-up (included files,
// LIKE, GROUP and every rule of the statements), into a configuration of its
// own, and answers whether the first queue manager it defines is remote.
// Nothing is echoed or logged, and the process's configuration (the
// container pGOZBaseContainer points at, the facts published from it) is
// left as it was. -1, with errno set, when the file cannot be opened as a
// command file; 1 for remote, 0 for local or no manager at all.
int parse_first_manager_remote(const char* path);
// The same over an open stream (left open); `name` stands for the file in
// the trace and in the include-cycle check.
int parse_first_manager_remote(FILE* in, const char* name);

// Echoes one joined statement and hands it to its handler (message 41 for an
// unknown statement).
void parse_cmd(const char* statement);

// Splits KEYWORD(value): keyword before the first "(", value after the last
// "(" up to the last ")" after it (or the end). Returns 0 for an option, 1
// when the word has no "(" or nothing before it.
int parse_token(const char* word, std::string& keyword, std::string& value);

void parse_perform(const char* statement);
void perform_include(const char* statement);
void perform_startmon(const char* statement);
void perform_startup(const char* statement);
void perform_shutdown(const char* statement);
void parse_agent(const char* statement);
void parse_EventLog(const char* statement);

// Inside the parentheses after the first occurrence of `keyword` (case
// regarded), blanks become commas (PrepareComma) or are removed
// (PrepareSpace). The statement is changed in place; nothing happens when
// the keyword or its "(" is missing.
void parse_PrepareComma(char* statement, const char* keyword);
void parse_PrepareSpace(char* statement, const char* keyword);
// 1 when the account value, upper-cased, is UIUSER, ZBAGENT or begins with
// USER=; else 0.
int parse_checkAuthAccount(const char* value);

// Deepest PERFORM INCLUDE nesting read; deeper includes are refused.
inline constexpr int kMaxIncludeDepth = 8;
// Most files one read takes in through PERFORM INCLUDE, nested or one after
// another; further includes are refused.
inline constexpr int kMaxIncludedFiles = 256;

// Test and fuzzing support: where statement echoes and the parsers' own
// printed lines go (default standard output; null restores it), and whether
// PERFORM INCLUDE may open files at all (default yes).
void parse_set_output(FILE* out);
void parse_set_include_allowed(bool allowed);
