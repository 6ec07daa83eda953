// A monitored manager with queue and channel resources fed by hand-made
// replies, both statistics lists and an injected clock: what the history,
// data-function and table tests share.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelResource.h"
#include "engine/QueueResource.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "history/GOZChannelStatsQueue.h"
#include "history/GOZQueueStatsQueue.h"
#include "zbaccess/PCFMessage.h"

namespace histtest {

using Ints = std::initializer_list<std::pair<std::int32_t, std::int32_t>>;
using Texts = std::initializer_list<std::pair<std::int32_t, std::string>>;

// Stands in for a queue manager by building reply messages in memory and applying them straight to
// the resource objects. A test registers a resource, starts a pass, applies counts and then a
// refresh, and collects last, because collection reads what the resource holds by then. The clock,
// the manager's cycle count and both lists are shared by everything in one world. Reply hands back
// a heap message, which its caller must delete or pass on.
inline PCFMessage* Reply(std::int32_t command, Ints ints, Texts texts) {
  auto* m = new PCFMessage(PCFMessage::kCommandSize);
  m->SetType(2);
  m->SetCommand(command);
  for (const auto& [id, text] : texts) {
    m->NewParameter3(id, text.c_str(), static_cast<std::int32_t>(text.size()), 0);
  }
  for (const auto& [id, value] : ints) m->NewParameter1(id, value);
  return m;
}

// Works both ways: "BASE" at width 48 gets 44 trailing spaces, while a longer text is cut to the
// width.
inline std::string Pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

class HistoryWorld {
 public:
  static constexpr std::time_t kStart = 1767225600;  // 2026-01-01 00:00:00 UTC

  HistoryWorld() : manager("QM1", "REPLY") {
    // The clock lambda captures this, so the world must stay where it was built; the lists of a
    // copy would still read the original's time.
    for (GOZStatsSettings* s : {&queues.Settings(), &channels.Settings()}) {
      s->clock = [this] { return now; };
    }
  }

  // Monitored local queue (type 1) or alias (3).
  QueueResource* AddQueue(const std::string& name, std::int32_t type = 1, std::int32_t statistics = 1) {
    // The fixture keeps no pointer of its own; the queue is reached through the manager or the
    // returned pointer.
    auto* q = new QueueResource(name.c_str(), type, 1, "", "", &manager, statistics);
    manager.Queues().insert(q);
    return q;
  }
  ChannelResource* AddChannel(const std::string& name, std::int32_t type) {
    auto* c = new ChannelResource(name.c_str(), type, "", "", &manager);
    manager.Channels().insert(c);
    return c;
  }

  // A queue inquiry reply applied in the current pass.
  void RefreshQueue(QueueResource* q, std::int32_t depth, Ints more = {}, Texts texts = {}) {
    PCFMessage* m = Reply(13, {{20, q->SubType()}, {3, depth}, {15, 5000}}, {{2016, Pad(q->QueueName(), 48)}});
    // Extra parameters are appended after the basic ones, so the sample is built only once the
    // message is complete.
    for (const auto& [id, value] : more) m->NewParameter1(id, value);
    for (const auto& [id, text] : texts)
      m->NewParameter3(id, text.c_str(), static_cast<std::int32_t>(text.size()), 0);
    Sample s(m);
    q->ApplySample(s);
  }
  // Reset Queue Statistics counts for the coming sample.
  static void Count(QueueResource* q, std::int32_t put, std::int32_t got, std::int32_t high) {
    PCFMessage* m = Reply(17, {{36, high}, {37, put}, {38, got}}, {});
    q->ApplyQueueStatistics(m);
    // The message is deleted as soon as it is applied, so the queue must not keep a pointer into
    // it.
    delete m;
  }
  void RefreshChannel(ChannelResource* c, Ints more = {}, Texts texts = {}) {
    PCFMessage* m = Reply(25, {{1511, c->SubType()}, {1501, 2}}, {{3501, Pad(c->ChannelName(), 20)}});
    for (const auto& [id, value] : more) m->NewParameter1(id, value);
    for (const auto& [id, text] : texts)
      m->NewParameter3(id, text.c_str(), static_cast<std::int32_t>(text.size()), 0);
    Sample s(m);
    c->ApplySample(s);
  }
  // One running instance's status reply; counters by parameter id.
  static void Status(ChannelResource* c, const std::string& connection, const std::string& job, Ints counters,
                     const std::string& startDate = "2026-01-01", const std::string& startTime = "00.00.00") {
    // Only the counters vary freely; the name, connection, job and start values are always sent,
    // so two instances of one channel differ by what the caller passes for them.
    PCFMessage* m = Reply(42, counters,
                          {{3501, Pad(c->ChannelName(), 20)},
                           {3506, Pad(connection, 264)},
                           {3530, Pad(job, 28)},
                           {3529, Pad(startDate, 12)},
                           {3528, startTime}});
    Sample s(m);
    c->ApplyStatusSample(s);
  }

  // Starts a collection pass `seconds` after the previous one.
  void NextPass(std::time_t seconds = 60) {
    // Time and cycle count move together, but the pass is not reported as completed; a test that
    // needs that calls PassCompleted itself.
    now += seconds;
    manager.IncrementCycleCount();
  }
  // Uses the cycle count of this moment, so refresh and collection belong between the same two
  // NextPass calls.
  void Collect(QueueResource* q) { queues.CollectHistory(*q, manager.CycleCount()); }
  void Collect(ChannelResource* c) { channels.CollectHistory(*c, c->SubType(), manager.CycleCount()); }

  std::time_t now = kStart;
  ZBManagerResource manager;
  GOZQueueStatsQueue queues;
  GOZChannelStatsQueue channels;
};

}  // namespace histtest
