// The application topology (QMAPPTOP): node rows for the queue manager, its
// connected applications and the queues they hold open, built from the
// connection inquiries. The node walks give one node a call; the queue
// search offers the applications holding one queue and the queue's node
// through the table's agent, each node link once a sample.
#ifndef REQUESTS_VYD_GETAPPTOPDATA_H
#define REQUESTS_VYD_GETAPPTOPDATA_H

#include <cstdint>
#include <set>
#include <string>

#include "tables/gen/vyd_qmapptop_row.h"

class DemandRequest;

// Node types.
inline constexpr const char* kAppTopQmgr = "vyd.VYD_APPTOP_NTYPE_QMGR";
inline constexpr const char* kAppTopApp = "vyd.VYD_APPTOP_NTYPE_APP";
inline constexpr const char* kAppTopQueue = "vyd.VYD_APPTOP_NTYPE_OBJ_QUEUE";
inline constexpr std::int32_t VYD_APPTOP_OBJ_QUEUE = 1;
inline constexpr std::int32_t VYD_APPTOP_OBJ_NA = -1;

// What the queue search needs of the QMAPPTOP agent of one sample; the
// table layer implements it.
class VYD_AppTopAgent {
 public:
  virtual ~VYD_AppTopAgent() = default;
  // The request's topology mode, application-type filter and row limit,
  // and its connection-id, object-name and application-tag filter texts
  // (at most 48, 48 and 28 characters, no blank fill, no terminator).
  virtual void GetAppTopFilter(std::int32_t* mode, std::int32_t* applType, std::int32_t* maxRow, char* connId,
                               char* objName, char* applTag) = 0;
  // Rows offered in the current sample.
  virtual int GetRowCounter() = 0;
  // Counts one more offered row.
  virtual void SetRowCounter() = 0;
  // Offers rows to the request's filter; the rows are copied.
  virtual int AddData(const void* rows, int count) = 0;
};

// The node links offered in one sample (node id and to-node id, blanks
// removed); the set owns its keys.
using VYD_KeySet = std::set<std::string>;

// One node a call by mode: 1 applications, 2 one application (connection
// id) with its queues, 3 all applications with their queues. 1 with a
// node (a handle that is no queue leaves the row reset, NUUID empty), 0 at
// the end or for any other mode.
int VYD_GetAppTopData(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, std::int32_t mode,
                      std::int32_t applType, const char* connId, const char* objName, int flag, void* result);
int VYD_GetTopAppOnly(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, std::int32_t applType);
int VYD_GetTopByApp(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, const char* connId);
// As VYD_GetTopByApp, but a queue node carries the queue's name only: its
// depth is not inquired (for callers that only need to know which queues).
int VYD_GetTopByAppNames(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr, const char* connId);
int VYD_GetTopAppObjAll(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr);
// As VYD_GetTopAppObjAll, queue nodes without their depth (for callers that
// inquire each queue once however many handles hold it).
int VYD_GetTopAppObjAllNames(vyd_qmapptop_row* row, DemandRequest** request, const char* qmgr);

// Kind 0 resets a node row, 1 an application node from a QMCONNAPP row, 2 a
// queue node from a QMCONNOBJ row, 3 the queue-manager node, 4 a queue node
// from a QMQ_HDL_ST row, 5 a copy of a node row.
void VYD_FormatReturnData(int kind, vyd_qmapptop_row* row, const void* source);
// A queue node's depth limit and fill from the queue's inquiry; -1 for
// any other row. 0 for a nil row, else 1.
int VYD_GetQueueNodeInfo(vyd_qmapptop_row* row);

// The applications holding queue `queueName` open, each with its queue
// node, offered through `agent` (modes 2 and 4); the queue alone when none
// holds it. 1 when an application was found.
int VYD_FindAppConnByQueue(vyd_qmapptop_row* row, VYD_KeySet* appKeys, VYD_KeySet* queueKeys, const char* qmgr,
                           const char* queueName, const char* connId, std::int32_t mode, VYD_AppTopAgent* agent);

// One node of an application list.
struct VYD_APP_CONN_STRUCT {
  VYD_APP_CONN_STRUCT* next;
  vyd_qmapptop_row row;
};

// Every connected application as a list of application nodes: the first
// into `first` (the caller's), each further one into a new node linked at
// the tail. *count is the number of nodes filled. Returns 1. Release the
// added nodes with VYD_FreeAppConnList.
int VYD_GetAllAppConnList(VYD_APP_CONN_STRUCT* first, const char* qmgr, void* unused, int* count);
// Deletes the nodes linked after `first` (not `first` itself).
void VYD_FreeAppConnList(VYD_APP_CONN_STRUCT* first);

// The applications holding queue `queueName` open, found through the
// queue's handle status and the application list (process and thread id,
// or for a mainframe connection its tag, type and transaction or program
// ids), each offered with its queue node through `agent`; the queue alone
// when none was offered. 1 when a list node matched.
int VYD_FindAppConnByQ(vyd_qmapptop_row* row, const VYD_APP_CONN_STRUCT* list, const char* qmgr,
                       const char* queueName, const char* connId, std::int32_t mode, VYD_AppTopAgent* agent);

// Copies the source without trailing blanks and terminators into a field of
// `width` filled with blanks (mode 0) or zero bytes (other modes); mode 1
// appends "_Queue", taking the field's last six places when it would not
// fit. Returns the number of source characters copied.
int VYD_TruncateSpace(char* destination, int width, const char* source, int sourceLength, int mode);
// Length of the text up to `length` without trailing blanks and terminators.
int VYD_StrLenNoSpace(const char* text, int length);

#endif  // REQUESTS_VYD_GETAPPTOPDATA_H
