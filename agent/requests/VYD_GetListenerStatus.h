// Listeners on demand: their status (Inquire Listener Status, command 98)
// and their definitions (Inquire Listener, command 97), one QMLSSTATUS row
// per call. Each walk has its own request pointer, nil before the first
// call and nil again after the call that returned 0.
#ifndef REQUESTS_VYD_GETLISTENERSTATUS_H
#define REQUESTS_VYD_GETLISTENERSTATUS_H

#include "tables/gen/vyd_qmlsstatus_row.h"

class DemandRequest;
class PCFMessage;

// 1 with the row filled from the next reply, 0 at the end. `qmgr` is not
// consulted.
int VYD_GetListenerStatus(vyd_qmlsstatus_row* row, DemandRequest** request, const char* qmgr);
int VYD_GetListenerInfo(vyd_qmlsstatus_row* row, DemandRequest** request, const char* qmgr);

// All listeners ("*"); null when nothing is to be parsed (message 118 or 132).
DemandRequest* MakeLSStatusRequest();
DemandRequest* MakeListenerRequest();

void ParseListenerStatus(PCFMessage* reply, vyd_qmlsstatus_row* row);
void ParseListenerInfo(PCFMessage* reply, vyd_qmlsstatus_row* row);

#endif  // REQUESTS_VYD_GETLISTENERSTATUS_H
