// Subscription inquiries on demand: subscription definitions (Inquire
// Subscription, 176) as QMSUBDEF rows or as the long texts of one
// subscription, subscription status (182) as QMSUBST rows, and the
// publish/subscribe engine's status (185) as QMPUBSUB rows; one reply per
// call.
//
// A walk starts with the caller's request pointer cleared to nil and ends
// with the call that returns 0, which has deleted the request. A caller that
// stops earlier deletes the request itself. The calling thread blocks on its
// own request; it must not hold the resource lock.
//
// The origin columns, MAXROW and STATUS of a row are the caller's; every
// other column is reset before each reply is read.
#ifndef REQUESTS_VYD_GETSUBINFO_H
#define REQUESTS_VYD_GETSUBINFO_H

#include <cstdint>

#include "tables/gen/vyd_qmpubsub_row.h"
#include "tables/gen/vyd_qmsubdef_row.h"
#include "tables/gen/vyd_qmsubst_row.h"

class DemandRequest;
class PCFMessage;

// The long texts of one subscription, whole and terminated. Each pointer the
// reply carries is set to a new[] copy that the caller delete[]s; one the
// reply does not carry is left as the caller set it. What a pointer held
// before is not released: release one row's copies before the next call.
struct VYD_SubDetail {
  char* subName;      // 3152
  char* topicString;  // 2094
  char* selector;     // 3160
  char* userData;     // 3159
};

// Capacities of the selection texts; longer ones are cut. A topic string
// may be as long as any topic the agent asks for: cut, it would name another
// topic.
inline constexpr int kSubNameCapacity = 256;
inline constexpr int kSubTopicCapacity = 10240;
inline constexpr int kSubIdCapacity = 48;
inline constexpr int kSubDestCapacity = 48;

// Reply limit of the one-subscription detail inquiry.
inline constexpr std::int32_t kSubDetailReplyLimit = 2000;

// QMSUBDEF rows. `subId` (48 hexadecimal characters) wins over `subName`;
// `subType` 0 sends no type, -1 asks for all; `topicString` and
// `destination` add equality filters when not empty; `filter` is a filter
// text (may be empty or null) whose GEN replaces the name. `replyLimit`:
// replies beyond that count are dropped; 0 or below keeps every reply, so
// that a filter without a MAX line still shows its rows. `destQmgr` is
// shown in traces only.
int VYD_GetSubInfo(vyd_qmsubdef_row* row, DemandRequest** request, const char* subName, const char* subId,
                   const char* topicString, std::int32_t subType, const char* destination, const char* qmgr,
                   const char* destQmgr, const char* filter, std::int32_t replyLimit);

// The subscription with that id, its long texts into `detail`.
int VYD_GetSubDetail(VYD_SubDetail* detail, DemandRequest** request, const char* subId, const char* qmgr);

// QMSUBST rows of the subscription named by id (wins) or (generic) name.
int VYD_GetSubStatusInfo(vyd_qmsubst_row* row, DemandRequest** request, const char* subName, const char* subId,
                         const char* qmgr);

// QMPUBSUB rows: status type 0 all, 1 local, 2 parent, 3 child.
int VYD_GetPubSubStatusInfo(vyd_qmpubsub_row* row, DemandRequest** request, std::int32_t statusType,
                            const char* qmgr);

// Builders: build and execute the request; null when there is nothing to
// read (message 129 or 131 logged for a failure).
DemandRequest* MakeRequestSub(std::int32_t subType, const char* subName, const char* subId, const char* topicString,
                              const char* destination, const char* qmgr, const char* destQmgr, const char* filter,
                              std::int32_t replyLimit);
DemandRequest* MakeRequestSubStatus(const char* subName, const char* subId, const char* qmgr);
DemandRequest* MakeRequestPubSubStatus(std::int32_t statusType, const char* qmgr);

// Parsers: reset the row's own columns, then fill them from one reply;
// *filled is 1 when the reply carried at least one of the row's parameters.
// A reply with completion code 2 fills nothing.
void ParseSubInfo(PCFMessage* reply, vyd_qmsubdef_row* row, int* filled);
void ParseSubInfo(PCFMessage* reply, VYD_SubDetail* detail, int* filled);
void ParseSubInfo(PCFMessage* reply, vyd_qmsubst_row* row, int* filled);
void ParsePubSubStatusInfo(PCFMessage* reply, vyd_qmpubsub_row* row, int* filled);

#endif  // REQUESTS_VYD_GETSUBINFO_H
