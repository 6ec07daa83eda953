// Performance event messages and the internal put they use.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zbm/errlog.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/internal.h"
#include "zbm/pcf.h"
#include "zbm/qmevents.h"

namespace zbm {
namespace detail {
namespace {

// Raises depth events for queues and holds the internal put that carries them. DepthChanged and
// QueueFull decide whether an event is due, RaisePerformanceEvent builds the message and restarts
// the queue's statistics, and EnqueueLocked places it on the event queue. The event switches are
// queue attributes that flip as events are raised, so a depth wavering around one limit is
// reported once. Only PutEventMessage takes the queue manager's lock here; the other functions
// change shared state without locking and rely on the caller holding it.
constexpr int32_t kPerformanceEvent = 53;   // queue-manager attribute: 1 enabled
constexpr int32_t kQDepthHighLimit = 40;    // percent of the maximum depth
constexpr int32_t kQDepthLowLimit = 41;
constexpr int32_t kQDepthMaxEvent = 42;     // queue attributes: 1 enabled
constexpr int32_t kQDepthHighEvent = 43;
constexpr int32_t kQDepthLowEvent = 44;
constexpr int32_t kCmdPerformanceEvent = 45;
constexpr int32_t kReasonDepthHigh = 2224;
constexpr int32_t kReasonDepthLow = 2225;
const char* const kPerfEventQueue = "SYSTEM.ADMIN.PERFM.EVENT";

// Cuts or blank-fills to exactly the width: "QM1" at 48 gets 45 trailing blanks.
std::string Padded(const std::string& s, std::size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

void StampNow(ZBMD& md) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // Sixteen digits in UTC, split into an 8-byte date and an 8-byte time without a terminator: 5
  // March 2024 14:07:09 gives "20240305" and "14070900". The clock is read in whole seconds, so
  // the last two digits stay 00.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::memcpy(md.PutDate, buf, 8);
  std::memcpy(md.PutTime, buf + 8, 8);
}

// Leaving out the event queue keeps it from reporting on its own depth.
bool EventsOn(QueueManager& qm, Object& q) {
  return q.name != kPerfEventQueue && qm.qmgrObject->Int(kPerformanceEvent, 0) == 1;
}

}  // namespace

void RaisePerformanceEvent(QueueManager& qm, Object& q, int32_t reason) {
  pcf::Message ev;
  ev.header.type = pcf::kEvent;
  ev.header.command = kCmdPerformanceEvent;
  ev.header.compCode = ZBCC_WARNING;
  ev.header.reason = reason;
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - q.statsSince).count();
  ev.params = {pcf::Param::Str(ZBCA_Q_MGR_NAME, Padded(qm.name, 48)),
               pcf::Param::Str(ZBCA_Q_NAME, Padded(q.name, 48)),
               pcf::Param::Int(35, int32_t(since)),  // time since reset, seconds
               pcf::Param::Int(36, q.stats.highDepth),
               pcf::Param::Int(37, CappedCount(q.stats.puts)),
               pcf::Param::Int(38, CappedCount(q.stats.gets))};
  ZBMD md = NewMD();
  std::memcpy(md.Format, ZBFMT_EVENT, 8);
  md.Persistence = ZBPER_NOT_PERSISTENT;
  md.Priority = 0;
  md.CodedCharSetId = qm.Ccsid();
  // The result is not checked: if the event queue is missing, full or inhibited, the event is
  // dropped and the interval below still restarts.
  EnqueueLocked(qm, kPerfEventQueue, md, pcf::Encode(ev));
  // The event carries the counts since the last reset and starts a new
  // interval, as a reset of the queue's statistics does.
  q.stats = QueueStatistics{};
  // Messages still on the queue count towards the new interval, so its high mark starts at the
  // present depth, not at zero.
  q.stats.highDepth = qm.Depth(q);
  q.statsSince = Clock::now();
}

void ResolveQueueDefaults(const Object& q, ZBMD& md) {
  if (md.Priority == ZBPRI_AS_Q_DEF) md.Priority = q.Int(ZBIA_DEF_PRIORITY, 0);
  if (md.Persistence == ZBPER_AS_Q_DEF) md.Persistence = q.Int(ZBIA_DEF_PERSISTENCE, 0);
}

// Returns false before anything is changed. Restoring skips the inhibit and depth checks, but the
// target must still be a local queue. No depth event is raised from here, so putting an event
// message cannot set off another.
bool EnqueueLocked(QueueManager& qm, const std::string& queue, ZBMD md, std::vector<uint8_t> data, bool restoring) {
  auto q = qm.Queue(queue);
  if (!q || q->QueueType() != ZBQT_LOCAL) return false;
  if (!restoring && (q->Int(ZBIA_INHIBIT_PUT) || qm.Depth(*q) >= q->Int(ZBIA_MAX_Q_DEPTH, 5000))) return false;
  auto m = std::make_shared<Message>();
  m->md = md;
  m->md.Version = 2;
  ResolveQueueDefaults(*q, m->md);
  if (IsZero(m->md.MsgId, 24)) qm.NewId(m->md.MsgId);
  // A put date already present is kept together with its time.
  if (FieldText(m->md.PutDate).empty()) StampNow(m->md);
  SetField(m->md.PutApplName, "zbm " + qm.name);
  m->data = std::move(data);
  m->arrived = Clock::now();
  q->Insert(qm.nextSeq++, m, qm.MaxPriority());
  ++q->stats.puts;
  q->lastPut = std::chrono::system_clock::now();
  q->stats.highDepth = std::max(q->stats.highDepth, qm.Depth(*q));
  qm.cv.notify_all();
  return true;
}

void QueueFull(QueueManager& qm, Object& q) {
  // Called ahead of the switch test, so the error log hook runs even with events off.
  NoteQueueFull(qm, q);
  if (!EventsOn(qm, q) || q.Int(kQDepthMaxEvent, 0) != 1) return;
  RaisePerformanceEvent(qm, q, ZBRC_Q_FULL);
  // Like the depth events, the queue-full event switches itself off; the
  // depth-low event is armed to tell when the queue drains, and either depth
  // event (or a change-queue command) arms the full event again.
  q.attrs[kQDepthMaxEvent] = int32_t(0);
  q.attrs[kQDepthLowEvent] = int32_t(1);
}

void DepthChanged(QueueManager& qm, Object& q, int32_t before, int32_t after) {
  if (before != after && q.name != kPerfEventQueue) ServiceIntervalCheck(qm, q, after < before, before);
  if (before == after || !EventsOn(qm, q)) return;
  const int64_t maxDepth = q.Int(ZBIA_MAX_Q_DEPTH, 5000);
  // Computed in 64 bits because 999999999 * 80 exceeds 32. With the defaults, 5000 gives a high
  // mark of 4000 and a low mark of 1000.
  const int64_t high = maxDepth * q.Int(kQDepthHighLimit, 80) / 100;
  const int64_t low = maxDepth * q.Int(kQDepthLowLimit, 20) / 100;
  // Only a crossing counts: 3999 to 4000 raises the event, 4000 to 4001 does not.
  if (after > before && after >= high && before < high && q.Int(kQDepthHighEvent, 0) == 1) {
    RaisePerformanceEvent(qm, q, kReasonDepthHigh);
    q.attrs[kQDepthHighEvent] = int32_t(0);
    q.attrs[kQDepthLowEvent] = int32_t(1);
    q.attrs[kQDepthMaxEvent] = int32_t(1);
  } else if (after < before && after <= low && before > low && q.Int(kQDepthLowEvent, 0) == 1) {
    RaisePerformanceEvent(qm, q, kReasonDepthLow);
    q.attrs[kQDepthLowEvent] = int32_t(0);
    q.attrs[kQDepthHighEvent] = int32_t(1);
    q.attrs[kQDepthMaxEvent] = int32_t(1);
  }
}

}  // namespace detail

int32_t PutEventMessage(const std::string& qmgr, const std::string& queue, const pcf::Message& event) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  ZBMD md = NewMD();
  std::memcpy(md.Format, ZBFMT_EVENT, 8);
  md.Persistence = ZBPER_NOT_PERSISTENT;
  md.Priority = 0;
  md.CodedCharSetId = qm->Ccsid();
  auto q = qm->Queue(queue);
  if (!q || q->QueueType() != ZBQT_LOCAL) return ZBRC_UNKNOWN_OBJECT_NAME;
  if (detail::EnqueueLocked(*qm, queue, md, pcf::Encode(event))) return 0;
  // The queue was checked above under the same lock, so a refused put can only mean inhibited or
  // full.
  return q->Int(ZBIA_INHIBIT_PUT) ? ZBRC_PUT_INHIBITED : ZBRC_Q_FULL;
}

}  // namespace zbm
