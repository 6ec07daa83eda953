// The process-wide pure-event processor: every event message read from an
// event queue becomes one numbered pure-event record. Records made before
// the processor's initial wait has passed stay pending (at most 1000, the
// oldest dropped) until PostInitSignalProcessor hands them on; later ones
// go on at once. Records go to the sink when one is set, else into a recent
// list of at most 1000.
//
// ProcessEvent runs on the collection thread; the other operations may be
// called from any thread (one lock guards the lists).
#ifndef HISTORY_VYD_PUREEVENTS_H
#define HISTORY_VYD_PUREEVENTS_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/PZMemoryManager.h"

class PCFMessage;

// One pure event as the event tables show it.
struct VYD_PureEventRecord {
  std::string eventId;      // "H%07d", numbered from 1 in the process
  std::string managerName;  // the monitored queue manager
  std::string hostName;
  std::int32_t platform = 0;
  std::int32_t command = 0;  // event category (PCF command of the message)
  std::int32_t reason = 0;   // event reason
  std::string resourceName;  // queue, channel or manager the event names
  std::int64_t arrivedAt = 0;  // seconds since the epoch
};

class VYD_PureEvents : public PZMemoryManager {
 public:
  static constexpr std::size_t kMaximumPending = 1000;
  static constexpr int kInitialWaitSeconds = 120;

  VYD_PureEvents();
  ~VYD_PureEvents();
  VYD_PureEvents(const VYD_PureEvents&) = delete;
  VYD_PureEvents& operator=(const VYD_PureEvents&) = delete;

  // Turns one event message into a record. Only reads the message; the
  // caller keeps it. A message without a PCF header is ignored.
  void ProcessEvent(const PCFMessage* message, const char* managerName, const char* hostName,
                    std::int32_t platform);
  // True once the initial wait has expired.
  bool CheckInitWaitTime();
  // Hands the pending records on; later records go on at once.
  void PostInitSignalProcessor();

  // Where records go (null: the recent list). Set before events arrive.
  using Sink = std::function<void(const VYD_PureEventRecord&)>;
  void SetSink(Sink sink);
  // Copies, for the tables and for tests.
  std::deque<VYD_PureEventRecord> Pending() const;
  std::deque<VYD_PureEventRecord> Recent() const;
  // Test support: move the start of the initial wait into the past.
  void AgeForTest(std::chrono::seconds by);

 private:
  void Deliver(const VYD_PureEventRecord& record);  // lock held

  mutable std::mutex mutex_;
  std::deque<VYD_PureEventRecord> pending_;  // before PostInitSignalProcessor
  std::deque<VYD_PureEventRecord> recent_;   // delivered, without a sink
  Sink sink_;
  bool initialised_ = false;                 // pending list flushed
  std::uint32_t nextNumber_ = 1;
  std::chrono::steady_clock::time_point started_;
};

// The process-wide processor, made by start-up; null until then.
extern VYD_PureEvents* g_pureEvents;

#endif  // HISTORY_VYD_PUREEVENTS_H
