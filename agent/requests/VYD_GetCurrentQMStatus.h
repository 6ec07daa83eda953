// The queue manager's current status on demand (Inquire Queue Manager
// Status, command 161): one QMCURSTAT row. Every call first tests the queue
// manager from the calling thread; when the test fails no request is made
// and the row becomes a placeholder that says why.
#ifndef REQUESTS_VYD_GETCURRENTQMSTATUS_H
#define REQUESTS_VYD_GETCURRENTQMSTATUS_H

#include <cstdint>

#include "tables/gen/vyd_qmcurstat_row.h"

class DemandRequest;
class PCFMessage;

// 1 with the row filled from the one reply. 0 with *placeholder set to 0
// when the test failed and the row is a placeholder; 0 with *placeholder
// unchanged when there is nothing (more). The caller's request pointer
// starts nil and is nil again after every call that returned 0.
int VYD_GetCurrentQMStatus(vyd_qmcurstat_row* row, DemandRequest** request, int* placeholder);

// 1 when the queue manager accepts a connection and its command server
// holds the command queue open. Otherwise 0 with *status 9999 and *reason
// the reason of the refused connection (0 when the connection was taken
// and the command server is not running). Runs on its own connections and
// its own error state: nothing is registered with the exception handler.
int VYD_TestQMgrStatus(const char* qmgr, std::int32_t* reason, std::int32_t* status);

// Null when nothing is to be parsed (message 117 for a failed request).
DemandRequest* MakeCurQMStatusRequest();

void ParseCurrentQMStatus(PCFMessage* reply, vyd_qmcurstat_row* row);
void InsertDummyQMStatus(std::int32_t reason, std::int32_t status, vyd_qmcurstat_row* row);

#endif  // REQUESTS_VYD_GETCURRENTQMSTATUS_H
