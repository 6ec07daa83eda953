// Accounting and statistics of the in-process queue managers: what each
// connection and each queue really did, written as PCF messages on
// "SYSTEM.ADMIN.ACCOUNTING.QUEUE" (API accounting 167 and queue accounting
// 168, when a connection ends or its accounting interval passes) and
// "SYSTEM.ADMIN.STATISTICS.QUEUE" (API 164, queue 165 and channel 166
// statistics, every statistics interval), as the queue manager's attributes
// ask: STATMQI 127, STATQ 128, STATCHL 129, STATINT 131 (seconds), ACCTMQI
// 133, ACCTQ 134, ACCTINT 135 (seconds); a queue's own STATQ or ACCTQ of 0 or
// 1 overrides the queue manager's, -3 (or none) follows it.
//
// Every hook is called with qm.mu held, from the API calls of programs (the
// queue manager's own threads, its command server, are not counted). Not
// for callers of zbm.
#pragma once

#include <cstdint>

#include "zbm/internal.h"

namespace zbm::detail {

// True on threads that stand for applications although they are the queue
// manager's own (the demo workload): their calls are counted.
bool& ApplicationCaller();

void AcctConnect(QueueManager& qm, const Connection& c);
// How a connection ended: the application disconnected (0), it went
// without disconnecting, its link lost (1), or the queue manager ended it (2).
constexpr int32_t kDisconnectNormal = 0, kDisconnectImplicit = 1, kDisconnectQueueManager = 2;
// Ends the connection's accounting: its records are written now, naming how
// it ended. A connection already ended this way is not written again.
void AcctDisconnect(QueueManager& qm, const Connection& c, int32_t how = kDisconnectNormal);
// The queue manager stops: every interval still open ends now.
void AcctQueueManagerEnding(QueueManager& qm);
// objectType of the descriptor (1 queue, 5 queue manager ...); `queue` the
// opened or closed queue when there is one.
void AcctOpen(QueueManager& qm, const Connection& c, int32_t objectType, const Object* queue, bool ok);
void AcctClose(QueueManager& qm, const Connection& c, int32_t objectType, const Object* queue, bool ok);
void AcctInquire(QueueManager& qm, const Connection& c, int32_t objectType, bool ok);
// A put or get of `bytes` bytes of a message of that persistence (1
// persistent) on `queue` (null when unknown).
void AcctPut(QueueManager& qm, const Connection& c, Object* queue, int32_t persistence, int64_t bytes, bool putOne,
             bool ok);
void AcctGet(QueueManager& qm, const Connection& c, Object* queue, int32_t persistence, int64_t bytes, bool browse,
             bool ok);
// Told by a get that takes a message off its queue, before AcctGet: how long
// the message stood there (microseconds). The next AcctGet of this thread
// counts it.
void AcctTimeOnQueue(int64_t microseconds);
// Messages of queue `q` the queue manager discarded when they expired:
// counted in the statistics of the queue manager and of the queue.
void AcctExpired(QueueManager& qm, const Object& q, int32_t count);
void AcctUnitOfWork(QueueManager& qm, const Connection& c, bool commit, bool ok);
// Writes every due record; with `now` true ends every interval at once.
void AcctFlush(QueueManager& qm, bool now);

}  // namespace zbm::detail
