// The process-wide pure-event processor: every event message read from the
// queue manager's event queues becomes one QMEVENTP row, offered at once to
// that table's open requests, and one or more rows of the event log
// QMEVENTH. Rows are numbered "H%07d" from 0 in each run, starting again at
// 0 after 9,999,999 (an event is told by its id and its time).
//
// While nobody may be listening yet (after the agent comes online, or after
// the last QMEVENTP request ended) rows are parked in a pending list of at
// most 1000, oldest dropped, until the deadline 120 seconds on; the first
// sample after it hands them over. States: parking (SignallingPureEvents set,
// SignalEventsOK clear), direct (both set), dropping (both clear).
//
// ProcessEvent and PostInitSignalProcessor run on the collection thread;
// AddInstance, RemoveInstance, SetInitWaitTime and UnSetInitWaitTime on
// framework threads. One lock guards the flags, the count, the deadline, the
// pending list and the sequence number; the event log is written after it is
// released (only the collection thread writes it).
#ifndef HISTORY_VYD_PUREEVENTS_H
#define HISTORY_VYD_PUREEVENTS_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "foundation/PZLock.h"
#include "foundation/PZMemoryManager.h"
#include "history/EventIdSequence.h"
#include "history/VYD_PureEventRows.h"

class HistoryFiles;
class PCFMessage;
class VYD_SignalEventList;

// How the processor reaches the QMEVENTP table above it: the table layer
// registers the table's EventArrived (rows, count; 0 or the last non-zero
// dispatch status). Unregistered means the table is not registered: rows
// reach nobody and the answer is 0.
using VYD_EventArrivedFunction = unsigned (*)(char* rows, int count);
void VYD_SetPureEventArrived(VYD_EventArrivedFunction function);

// The process-wide online flag: set by the node-status table's agent while
// the agent's connection to the management server stands.
void VYD_SetAgentOnline(bool online);
bool VYD_IsAgentOnline();

class VYD_PureEvents : public PZMemoryManager {
 public:
  static constexpr int kMaximumPending = 1000;
  static constexpr int kInitWaitSeconds = 120;

  // Creates the pending list and the event-log writer (failures: message 3,
  // and the processor goes on without them).
  VYD_PureEvents();
  VYD_PureEvents(const VYD_PureEvents&) = delete;
  VYD_PureEvents& operator=(const VYD_PureEvents&) = delete;
  // Deletes the writer, the pending list with its rows and the deadline.
  ~VYD_PureEvents();

  // Turns one event message into its rows and passes them on. Only reads
  // the message (its cursor moves); the caller keeps it.
  void ProcessEvent(PCFMessage* message, const char* qmName, const char* hostName, std::int32_t platform);
  // Fills both rows from the message; the queue-manager and host-name
  // columns must be set already.
  void ParsePCF(PCFMessage* message, VYD_QMEventPRow* row, VYD_QMEventHRow* history);

  // A QMEVENTP request starts or ends.
  void AddInstance();
  void RemoveInstance();
  // Deadline := now + 120 seconds; `lockHeld`: the caller holds the lock.
  void SetInitWaitTime(bool lockHeld = false);
  void UnSetInitWaitTime();
  // True when a deadline is set and has come.
  bool CheckInitWaitTime();
  // Ends the wait once the deadline has come: the parked rows go to the
  // open requests (or are dropped without any), then direct or dropping.
  void PostInitSignalProcessor();

  // State, for the tables and for tests.
  bool SignalEventsOK();
  bool SignallingPureEvents();
  int AgentInstanceCount();
  bool HasDeadline();
  int PendingCount();
  // Copy of parked row `index` (oldest first); false out of range.
  bool PendingRow(int index, VYD_QMEventPRow* out);
  // The event-log writer, null once the log is off.
  HistoryFiles* EventLog() const { return eventLog_; }
  // Replaces the clock (seconds since the epoch); null restores it.
  void SetClock(std::function<std::time_t()> clock);
  // For tests: the number the next event id gets (modulo 10,000,000).
  void SetNextIdForTest(std::uint64_t next);

 private:
  std::time_t Now() const;
  // Offers one row to the table; logs message 73 with `who` on a failure.
  void Arrived(VYD_QMEventPRow* row, const char* who);
  // Appends the event-log rows of a message of `length` bytes.
  void WriteEventLog(VYD_QMEventHRow* history, const unsigned char* message, std::int32_t length);

  VYD_SignalEventList* pclSignalList = nullptr;       // owned; null when not made
  bool SignalEventsOK_ = false;                       // push straight to the table
  bool SignallingPureEvents_ = true;                  // rows wanted at all
  int AgentInstanceCount_ = 0;                        // open QMEVENTP requests
  std::optional<std::time_t> pclSignalEventWaitTime;  // the init-wait deadline
  EventIdSequence ids_{'H'};                          // the "H%07d" numbers
  HistoryFiles* eventLog_ = nullptr;                  // owned; null when off
  PZLock lock_;                                       // taken exclusively
  std::function<std::time_t()> clock_;                // null: the real clock
};

// The process-wide processor, made by start-up; null until then.
extern VYD_PureEvents* g_pureEvents;

#endif  // HISTORY_VYD_PUREEVENTS_H
