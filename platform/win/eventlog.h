// The application event log: RegisterEventSource, ReportEvent and
// DeregisterEventSource, writing to a plain text file.
//
// The file is $VYD_EVENTLOG_FILE when set, else "eventlog.log" in the user's
// private runtime directory (win::PrivateRuntimeDirectory, win/message.h). It
// is created with mode 0600 and only appended to; each entry is one line,
// written with a single write so that lines of several threads or processes
// never mix. Fields are separated by one tab:
//
//   <time> <pid> <source> <type> <category> <event id> <data> <string 1> ... <string n>
//
//  - time: UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ";
//  - type: "SUCCESS", "ERROR", "WARNING", "INFORMATION", "AUDIT_SUCCESS",
//    "AUDIT_FAILURE", or the number for any other value;
//  - category: decimal; event id: "0x" and 8 upper-case hex digits;
//  - data: the raw data in lower-case hex, or "-" when there is none;
//  - strings: the insertion strings in order (none: the line ends after data).
// Within the source and the strings, "\" is written "\\", a tab "\t", a line
// feed "\n", a carriage return "\r" and any other control character (0x01-
// 0x1F, 0x7F) "\xHH", so one entry stays one line of plain text.
//
// The log keeps to 20 MiB: an entry that would carry it past that first
// drops the oldest entries, leaving the newest that fit into 10 MiB (the
// shortened log is written beside and renamed into place, so readers and
// other writers see it whole).
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

typedef void* PSID;

#define EVENTLOG_SUCCESS 0x0000u
#define EVENTLOG_ERROR_TYPE 0x0001u
#define EVENTLOG_WARNING_TYPE 0x0002u
#define EVENTLOG_INFORMATION_TYPE 0x0004u
#define EVENTLOG_AUDIT_SUCCESS 0x0008u
#define EVENTLOG_AUDIT_FAILURE 0x0010u

// Opens an event source on the local computer (`server` NULL or empty; any
// other computer fails with ERROR_NOT_SUPPORTED). The handle is closed with
// DeregisterEventSource. Empty or null source: NULL, ERROR_INVALID_PARAMETER.
HANDLE RegisterEventSource(LPCSTR server, LPCSTR source);
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);

BOOL DeregisterEventSource(HANDLE event_log);

// Appends one entry. `strings` holds num_strings texts (a null entry is
// written empty) of at most 31,839 characters each; `raw_data` holds
// data_size bytes (may be NULL when 0); strings and data together carry at
// most 256 KiB. The user id is accepted and not recorded. Failure: FALSE
// with ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER (also for a string or
// an entry over those limits), ERROR_ACCESS_DENIED (no private runtime
// directory for the default file) or ERROR_CANTWRITE.
BOOL ReportEvent(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID user, WORD num_strings,
                 DWORD data_size, LPCSTR* strings, LPVOID raw_data);
BOOL ReportEventA(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID user, WORD num_strings,
                  DWORD data_size, LPCSTR* strings, LPVOID raw_data);

namespace win {

// The file entries go to now (see above); empty when the default directory
// is not private.
std::string EventLogPath();

// One entry read back from the log file, for tests and tools.
struct EventLogEntry {
  std::string time;
  DWORD pid = 0;
  std::string source;
  std::string type;
  WORD category = 0;
  DWORD event_id = 0;
  std::string data_hex;  // "-" when none
  std::vector<std::string> strings;
};

// Parses one line of the log (without its line feed); false when malformed.
bool ParseEventLogLine(const std::string& line, EventLogEntry* entry);

// Every well-formed entry of the file at `path`, in order.
std::vector<EventLogEntry> ReadEventLog(const std::string& path);

}  // namespace win
