// Channel status on demand (Inquire Channel Status, command 42): one
// QMCHAN_ST row per channel instance and call. Walks as the queue
// inquiries: the caller's request pointer starts nil, the call that returns
// 0 has deleted the request, a caller stopping earlier deletes it.
#ifndef REQUESTS_VYD_GETCHANNELSTATUS_H
#define REQUESTS_VYD_GETCHANNELSTATUS_H

#include "tables/gen/vyd_qmchan_st_row.h"

class DemandRequest;
class PCFMessage;

// Null when nothing is to be parsed (message 123 for any failure but
// standby or elsewhere).
DemandRequest* MakeRequestChannelStatus(const char* name, const char* qmgr);

// 1 with `row` filled from the next reply that holds parameters, 0 at the end.
int VYD_GetChannelStatus(vyd_qmchan_st_row* row, DemandRequest** request, const char* name, const char* qmgr);

// Fills the row from one reply; `name` is not read.
void ParseChannelStatus(PCFMessage* reply, const char* name, vyd_qmchan_st_row* row);

#endif  // REQUESTS_VYD_GETCHANNELSTATUS_H
