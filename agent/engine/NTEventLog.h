// Entries in the application event log under one event source. Every entry
// carries the agent's instance name as its first insertion string, so the
// entries of several agent instances can be told apart.
//
// The entry code makes one process-wide instance once the agent has started
// and deletes it when the agent stops; the collection thread and the
// node-status table report through it. Report keeps no state between calls
// and may be called from several threads at once.
#ifndef ENGINE_NTEVENTLOG_H
#define ENGINE_NTEVENTLOG_H

#include <atomic>
#include <cstddef>

#include "foundation/PZMemoryManager.h"
#include "win/types.h"

class NTEventLog : public PZMemoryManager {
 public:
  // Registers `sourceName` as event source. With `useGivenName` 0 a source
  // name configured in the registry takes precedence. `insertionText` (may
  // be null) is copied and becomes insertion string 0 of every entry. An
  // empty name or a failed registration leaves the object disabled: Report
  // then writes nothing.
  NTEventLog(const char* sourceName, const char* insertionText, int useGivenName);
  ~NTEventLog();
  NTEventLog(const NTEventLog&) = delete;
  NTEventLog& operator=(const NTEventLog&) = delete;

  // 1 when the registry names an event source (the name is kept), else 0.
  int EventSourceFound();

  // One entry. Each letter of `types` takes the next argument:
  //   b int ("true"/"false" by its low byte), c char (promoted int),
  //   f double ("%f"), i int ("%i"), s text (null gives ""), x int ("0X%X").
  // Letters outside these six yield an empty string and take no argument.
  void Report(WORD type, WORD category, DWORD eventId, void* userSid, DWORD rawSize, void* rawData,
              const char* types, ...);

  int Enabled() const { return enabled_; }
  // The source name registered from the registry, or null.
  const char* ConfiguredSource() const { return configuredSource_; }

 private:
  HANDLE handle_;              // event source, null when disabled
  int enabled_;                // 1 when handle_ was obtained
  char* leadingText_;          // copy of the insertion text, or null
  std::size_t leadingSize_;    // its length + 1
  int leadingCount_;           // 1 when leadingText_ exists
  char* configuredSource_;     // registry source name, or null
  std::size_t configuredSize_; // its length + 1
};

// The process-wide event log; null whenever none exists. Set and cleared by
// the entry code while the agent's threads run, so it is published with
// release and read with acquire: a reader that sees the pointer sees the
// log made whole. Readers test it before every report.
extern std::atomic<NTEventLog*> g_ntEventLog;

// An entry of `type` and `eventId`, with no category, user or raw data, in
// the process-wide log when there is one (see NTEventLog::Report for
// `types`).
template <class... Args>
void ReportToEventLog(WORD type, DWORD eventId, const char* types, Args... args) {
  if (NTEventLog* log = g_ntEventLog.load(std::memory_order_acquire))
    log->Report(type, 0, eventId, nullptr, 0, nullptr, types, args...);
}

#endif  // ENGINE_NTEVENTLOG_H
