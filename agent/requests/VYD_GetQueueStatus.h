// Queue status on demand (Inquire Queue Status, command 41): one row of
// QMQ_QU_ST per queue, or one row of QMQ_HDL_ST per open handle. A queue
// named without mask that is a monitored alias queue is inquired under its
// base queue, and its rows show the alias name.
//
// Walks as the queue inquiries: the caller's request pointer starts nil, the
// call that returns 0 has deleted the request; a caller stopping earlier
// deletes it. The caller must not hold the resource lock.
#ifndef REQUESTS_VYD_GETQUEUESTATUS_H
#define REQUESTS_VYD_GETQUEUESTATUS_H

#include "tables/gen/vyd_qmq_hdl_st_row.h"
#include "tables/gen/vyd_qmq_qu_st_row.h"

class DemandRequest;
class PCFMessage;

// `type` 1 queue status, 2 handle status. Null when nothing is to be parsed
// (message 111 logged for any failure but standby or elsewhere).
DemandRequest* MakeRequestQueueStatus(int type, const char* name, const char* qmgr);

// 1 with `row` filled from the next accepted reply, 0 at the end;
// `nonEmptyOnly` skips queues whose current depth is below 1.
int VYD_GetQueueStatus(vyd_qmq_qu_st_row* row, DemandRequest** request, const char* name, const char* qmgr,
                       int nonEmptyOnly);
// 1 with `row` filled from the next reply that holds parameters, 0 at the end.
int VYD_GetQueueHandleStatus(vyd_qmq_hdl_st_row* row, DemandRequest** request, const char* name,
                             const char* qmgr);

// `name` is the caller's name or mask: without "*" it replaces the queue
// name of the reply (the alias shown in place of its base queue).
void ParseQueueStatus(PCFMessage* reply, const char* name, vyd_qmq_qu_st_row* row, int* accepted);
void ParseQueueHandleStatus(PCFMessage* reply, const char* name, vyd_qmq_hdl_st_row* row);

#endif  // REQUESTS_VYD_GETQUEUESTATUS_H
