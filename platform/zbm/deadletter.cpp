// The dead-letter queue: messages that could not reach their queue.
#include "zbm/deadletter.h"

#include <cstring>
#include <mutex>

#include "zbm/defaults.h"
#include "zbm/internal.h"

namespace zbm {
namespace detail {

// Wraps the message in a dead-letter header and returns true only when it was enqueued on the
// dead-letter queue. The caller holds qm.mu.
bool DeadLetterLocked(QueueManager& qm, int32_t reason, const std::string& destQ, const std::string& destQMgr,
                      const ZBMD& md, const std::vector<uint8_t>& data) {
  // The name may come padded with blanks or NULs; trimmed, an all-blank name counts as no
  // dead-letter queue, and the comparison with destQ works.
  std::string dlq = qm.qmgrObject->Str(ZBCA_DEAD_LETTER_Q_NAME);
  while (!dlq.empty() && (dlq.back() == ' ' || dlq.back() == '\0')) dlq.pop_back();
  // A message that failed on the dead-letter queue itself is not put there again.
  if (dlq.empty() || dlq == destQ) return false;
  ZBDLH dlh;
  std::memset(&dlh, 0, sizeof dlh);
  std::memcpy(dlh.StrucId, "DLH ", 4);
  dlh.Version = 1;
  dlh.Reason = reason;
  SetField(dlh.DestQName, destQ);
  SetField(dlh.DestQMgrName, destQMgr.empty() ? qm.name : destQMgr);
  dlh.Encoding = md.Encoding;
  dlh.CodedCharSetId = md.CodedCharSetId;
  std::memcpy(dlh.Format, md.Format, sizeof dlh.Format);
  dlh.PutApplType = md.PutApplType;
  std::memcpy(dlh.PutApplName, md.PutApplName, sizeof dlh.PutApplName);
  std::memcpy(dlh.PutDate, md.PutDate, sizeof dlh.PutDate);
  std::memcpy(dlh.PutTime, md.PutTime, sizeof dlh.PutTime);

  // The two descriptions chain: the header keeps the original format, encoding and character set,
  // while the descriptor now describes the header that comes first in the data.
  ZBMD dead = md;
  std::memcpy(dead.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
  dead.Encoding = ZBENC_NATIVE;
  dead.CodedCharSetId = qm.Ccsid();
  std::vector<uint8_t> bytes(sizeof dlh + data.size());
  std::memcpy(bytes.data(), &dlh, sizeof dlh);
  if (!data.empty()) std::memcpy(bytes.data() + sizeof dlh, data.data(), data.size());
  return EnqueueLocked(qm, dlq, dead, std::move(bytes));
}

// Follows one alias step only: an alias of an alias, an unknown name or any other queue type gives
// null.
std::shared_ptr<Object> ResolvePutTarget(const QueueManager& qm, const std::string& name) {
  auto q = qm.Queue(name);
  if (q && q->QueueType() == ZBQT_ALIAS) q = qm.Queue(q->Str(ZBCA_BASE_Q_NAME));
  if (!q || q->QueueType() != ZBQT_LOCAL) return nullptr;
  return q;
}

// Checks run in order and the first that fails sets the reason. That reason is returned even when
// the message was saved on the dead-letter queue, so only 0 means it reached its queue. The caller
// holds qm.mu.
int32_t DeliverLocked(QueueManager& qm, const std::string& queue, const ZBMD& md, const std::vector<uint8_t>& bytes,
                      bool* deadLettered) {
  if (deadLettered != nullptr) *deadLettered = false;
  const auto named = qm.Queue(queue);
  const auto q = ResolvePutTarget(qm, queue);
  int32_t reason = 0;
  if (!q) {
    reason = ZBRC_UNKNOWN_OBJECT_NAME;
  } else if (Inhibition(named.get(), q.get(), ZBIA_INHIBIT_PUT)) {
    // An alias that inhibits puts refuses them even when its base queue takes them.
    reason = ZBRC_PUT_INHIBITED;
  } else if (int64_t(bytes.size()) > q->Int(ZBIA_MAX_MSG_LENGTH, 4 * 1024 * 1024)) {
    // A length equal to the limit passes: with the default, 4194304 bytes fit and 4194305 do not.
    reason = ZBRC_MSG_TOO_BIG_FOR_Q;
  } else if (int64_t(bytes.size()) > qm.MaxMsgLength()) {
    reason = ZBRC_MSG_TOO_BIG_FOR_Q_MGR;
  } else if (qm.Depth(*q) >= q->Int(ZBIA_MAX_Q_DEPTH, 5000)) {
    reason = ZBRC_Q_FULL;
    QueueFull(qm, *q);
  } else {
    // Read before the put, so that DepthChanged gets the depth on both sides of it.
    const int32_t before = qm.Depth(*q);
    if (EnqueueLocked(qm, q->name, md, bytes)) {
      DepthChanged(qm, *q, before, qm.Depth(*q));
      return 0;
    }
    // A refused enqueue is reported as a full queue too, but without the QueueFull call.
    reason = ZBRC_Q_FULL;
  }
  const bool dead = DeadLetterLocked(qm, reason, queue, qm.name, md, bytes);
  if (deadLettered != nullptr) *deadLettered = dead;
  return reason;
}

// Takes the lock itself, unlike DeadLetterLocked, and drops the outcome: the caller does not learn
// whether the reply was kept.
void DeadLetterReply(const std::string& qmgr, int32_t reason, const std::string& destQ, const std::string& destQMgr,
                     const ZBMD& md, const std::vector<uint8_t>& data) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return;
  std::lock_guard lk(qm->mu);
  DeadLetterLocked(*qm, reason, destQ, destQMgr, md, data);
}

}  // namespace detail

int32_t DeliverMessage(const std::string& qmgr, const std::string& queue, const ZBMD& md, std::string_view data,
                       bool* deadLettered) {
  using namespace detail;
  // Cleared before the lookup, so it is false for an unknown queue manager too.
  if (deadLettered != nullptr) *deadLettered = false;
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  std::lock_guard lk(qm->mu);
  return DeliverLocked(*qm, queue, md, std::vector<uint8_t>(data.begin(), data.end()), deadLettered);
}

}  // namespace zbm
