// Connections and their open handles on demand (Inquire Connection, command
// 85): connection replies fill QMCONNAPP rows, handle replies QMCONNOBJ
// rows. Every data function walks as the queue inquiries do: the caller's
// request pointer starts nil, the call that returns 0 has deleted the
// request, a caller stopping earlier deletes it. The queue-manager name is
// not consulted.
#ifndef REQUESTS_VYD_GETCONNAPP_H
#define REQUESTS_VYD_GETCONNAPP_H

#include <cstdint>

#include "tables/gen/vyd_qmconnapp_row.h"
#include "tables/gen/vyd_qmconnobj_row.h"

class DemandRequest;
class PCFMessage;

// Reply kinds.
inline constexpr std::int32_t kConnReply = 1111;
inline constexpr std::int32_t kHandleReply = 1112;

// A buffer that takes either kind of row.
union VYD_ConnRow {
  vyd_qmconnapp_row app;
  vyd_qmconnobj_row obj;
};

int VYD_GetConnApp(vyd_qmconnapp_row* row, DemandRequest** request, const char* qmgr);
// "*" for every connection's handles, else the handles of one connection id.
int VYD_GetConnObj(vyd_qmconnobj_row* row, DemandRequest** request, const char* qmgr, const char* connectionId);
int VYD_GetAppByConn(vyd_qmconnapp_row* row, DemandRequest** request, const char* qmgr, const char* connectionId);
int VYD_GetConnObjByObject(vyd_qmconnobj_row* row, DemandRequest** request, const char* qmgr,
                           const char* objectName, std::int32_t objectType);
int VYD_GetConnAppByObject(vyd_qmconnapp_row* row, DemandRequest** request, const char* qmgr,
                           const char* objectName, std::int32_t objectType);
// Every connection with its handles; *kind tells which row the call filled.
int VYD_GetAppObjAll(VYD_ConnRow* row, DemandRequest** request, const char* qmgr, std::int32_t* kind);
// One connection with its handles: *typeOrKind is the request type on the
// first call (5 by the callers), then the reply kind of each call.
int VYD_GetConnAppbyConnId(VYD_ConnRow* row, DemandRequest** request, const char* qmgr, const char* connectionId,
                           std::int32_t* typeOrKind);

// Build and execute one request; null when nothing is to be parsed
// (message 112 for a failure).
DemandRequest* MakeQConnRequest(std::int32_t requestType, const char* connectionId);
DemandRequest* MakeObjNameRequest(std::int32_t requestType, const char* objectName, std::int32_t objectType);

void ParseConnAppStatus(PCFMessage* reply, vyd_qmconnapp_row* row);
void ParseConnObjStatus(PCFMessage* reply, vyd_qmconnobj_row* row);
// 1111 for a connection reply, 1112 for a handle reply (by the reply's
// information type, and its object type when that is "all").
std::int32_t GetConnInfoType(PCFMessage* reply);

#endif  // REQUESTS_VYD_GETCONNAPP_H
