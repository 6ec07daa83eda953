// The queue manager's own error log: "AZBERR01.LOG" in the queue manager's
// errors directory, with the previous content in "AZBERR02.LOG" once the
// first file would grow past the size limit. Entries are written for what
// happens to the queue manager: it starts and ends, a channel ends, a queue
// fills, a command fails.
//
// Entry layout (lines; the date is formatted for the error-log locale):
//   <date> <time> - Process(<pid>.<tid>) User(<user>) Program(<program>)
//                       Host(<host>) Installation(<installation>) QMgr(<name>)
//   <blank>
//   <id>: <message text, wrapped>
//   <blank>
//   EXPLANATION:
//   <explanation, wrapped>
//   ACTION:
//   <action, wrapped>
//   ----- <source> : <line> ------------------------------------------------
//
// All functions are thread-safe; they take no queue-manager lock, so the
// queue manager may call them while it holds its own.
#pragma once

#include <cstdint>
#include <string>

#include "zbm/control.h"
#include "zbm/pcf.h"

namespace zbm {

// Where a queue manager's error log is written (made when missing); an empty
// directory stops the writing. A running queue manager logs its start.
// The installation sets it to <data path>/errors.
int32_t SetErrorLogDirectory(const std::string& qmgr, const std::string& directory);
std::string ErrorLogDirectory(const std::string& qmgr);
// Size in bytes that "AZBERR01.LOG" may reach before it is rolled to
// "AZBERR02.LOG" (default 2 MiB; the variable VYD_ZBM_ERRLOG_SIZE sets it too).
void SetErrorLogLimit(int64_t bytes);
// ICU locale whose short date and medium time stamp the entries (empty: the
// process's default locale; "en_US_POSIX" and C locales give the numeric
// "MM/DD/YYYY hh:mm:ss AM" form).
void SetErrorLogLocale(const std::string& locale);
// Writes one entry for the queue manager (0), 2058 when it has no error log
// directory, or 2102 when the entry could not be written whole (none of it
// is left in the log then).
int32_t WriteErrorLogEntry(const std::string& qmgr, const std::string& msgId, const std::string& text,
                           const std::string& explanation, const std::string& action);

namespace detail {
struct QueueManager;
struct Object;
// Hooks of the queue manager; each writes the entry when it applies.
void NoteStateChange(QueueManager& qm, QmgrState next);
void NoteChannelEnded(const std::string& qmgr, const std::string& channel);
void NoteQueueFull(QueueManager& qm, Object& q);
void NoteCommandResult(const std::string& qmgr, const pcf::Message& command, const pcf::Message& firstReply);
void ResetErrorLogs();
}  // namespace detail

}  // namespace zbm
