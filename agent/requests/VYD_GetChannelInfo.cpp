/*
 * Walks the queue manager's channel definitions, then its cluster queue-manager entries, and gives
 * the caller one row or one detail record per call. The walk's place is kept in the caller's
 * VYD_ChannelInquiryState: a null request means start, so the state must be zeroed before the
 * first call, and the same state passed again until 0 comes back. FirstRequest opens the walk,
 * NextInquiry moves it from the first inquiry to the second, and the two parsers turn a reply into
 * output through lookups from parameter id to field. Parsers first set defaults, so parameters
 * missing from a reply show as those.
 */
#include "requests/VYD_GetChannelInfo.h"

#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "engine/DisplayChannelDemandCmd.h"
#include "engine/DisplayClusqmgrDemandCmd.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/FillString.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetChannelInfo");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
// A reply that names a cluster queue manager (2031) is a cluster-queue-manager
// entry, whatever channel type it also carries and wherever in the reply:
// the queue manager chooses the order of a reply's parameters, and a request
// for type 254 asks only for these entries.
constexpr std::int32_t kClusterEntryType = 254;
// The numbers 126 and 127 also stand in VYD_GetChannelDetails, as the first LogMessage argument
// when a record cannot be allocated; change both places together.
constexpr DemandInquiryTexts kChannelTexts{126, "Executing inquire channel command now.",
                                           "Finished executing channel command now."};
constexpr DemandInquiryTexts kClusqmgrTexts{127, "Executing inquire clusqmgr command now.",
                                            "Finished executing clusqmgr command now."};

// Works on array members only: for the 64-byte description it yields 64, but for a char pointer it
// would yield the size of the pointer. The cast gives the int that the fill helpers' width
// arguments use.
#define WIDTH(field) static_cast<int>(sizeof(field))

// Sets the row's columns before parsing, since the caller may pass the same row on each call and a
// parameter missing from this reply must not show the previous channel's value. The defaults
// differ by column (0, -1, -2 or 255), so a new column needs its own choice here.
void InitialRow(vyd_qmch_data_row* row) {
  Blank(row->chname, WIDTH(row->chname));
  Blank(row->chconnam, WIDTH(row->chconnam));
  row->chtype = 0;
  row->chtrtype = -1;
  row->chbatsize = -1;
  row->chmaxml = -1;
  Blank(row->cluster, WIDTH(row->cluster));
  Blank(row->clusnl, WIDTH(row->clusnl));
  Blank(row->clusqmgr, WIDTH(row->clusqmgr));
  row->clqmtype = 255;
  row->cldeftype = 255;
  NoTimestamp(row->altdat_tim);
  NoTimestamp(row->cldat_tim);
  row->suspend = 255;
  Blank(row->qsgname, WIDTH(row->qsgname));
  row->qsgdisp = -2;
  Blank(row->uchdesc, WIDTH(row->uchdesc));
}

// Maps a parameter id to the column that takes it. Null means the id is not an integer column,
// which sends ParseChannelInfo on to its text and date cases; an id must therefore not be listed
// in both places.
std::int32_t* RowInteger(vyd_qmch_data_row* row, std::int32_t id) {
  switch (id) {
    case 1511: return &row->chtype;
    case 1501: return &row->chtrtype;
    case 1502: return &row->chbatsize;
    case 1510: return &row->chmaxml;
    case 1085: return &row->clqmtype;
    case 1084: return &row->cldeftype;
    case 1087: return &row->suspend;
    default: return nullptr;
  }
}

// The memset is valid because the record holds only a pointer, integers and char arrays; it also
// clears next. Integers not named below start at 0, and texts not blanked below stay zero bytes
// when the reply omits them. A member with a constructor would rule out this way of clearing.
void InitialDetails(VYD_GetChannelDetails_Data* r) {
  std::memset(r, 0, sizeof *r);
  r->nonPersistentMsgSpeed = 255;
  Blank(r->clusterNamelist, WIDTH(r->clusterNamelist));
  Blank(r->clusterQmgrName, WIDTH(r->clusterQmgrName));
  Blank(r->clusterName, WIDTH(r->clusterName));
  Blank(r->qmgrIdentifier, WIDTH(r->qmgrIdentifier));
  r->qmgrType = 255;
  r->suspendState = 255;
  r->qmgrDefinitionType = 255;
  r->headerCompression = -1;
  r->messageCompression = -1;
  r->channelMonitoring = -1;
  r->channelStatistics = -1;
  r->sharingConversations = -1;
  r->propertyControl = 255;
  r->maximumInstances = -1;
  r->maximumInstancesPerClient = -1;
  r->clientChannelWeight = -1;
  r->connectionAffinity = -1;
}

// The detail counterpart of RowInteger, with the same ids for the attributes both forms share.
// Null sends ParseChannelDetails on to DetailText.
std::int32_t* DetailInteger(VYD_GetChannelDetails_Data* r, std::int32_t id) {
  switch (id) {
    case 1511: return &r->channelType;
    case 1501: return &r->transportType;
    case 1515: return &r->dataConversion;
    case 1517: return &r->mcaType;
    case 1508: return &r->putAuthority;
    case 1502: return &r->batchSize;
    case 1503: return &r->disconnectInterval;
    case 1507: return &r->longRetryCount;
    case 1506: return &r->longRetryInterval;
    case 1510: return &r->maximumMessageLength;
    case 1509: return &r->sequenceNumberWrap;
    case 1505: return &r->shortRetryCount;
    case 1504: return &r->shortRetryInterval;
    case 1564: return &r->batchInterval;
    case 1563: return &r->heartbeatInterval;
    case 1544: return &r->msgRetryCount;
    case 1545: return &r->msgRetryInterval;
    case 1562: return &r->nonPersistentMsgSpeed;
    case 1565: return &r->networkPriority;
    case 1567: return &r->batchHeartbeat;
    case 1568: return &r->sslClientAuth;
    case 1566: return &r->keepAliveInterval;
    case 1085: return &r->qmgrType;
    case 1087: return &r->suspendState;
    case 1084: return &r->qmgrDefinitionType;
    case 1575: return &r->headerCompression;
    case 1576: return &r->messageCompression;
    case 122: return &r->channelMonitoring;
    case 129: return &r->channelStatistics;
    case 1578: return &r->clusterWorkloadPriority;
    case 1577: return &r->clusterWorkloadRank;
    case 1579: return &r->clusterWorkloadWeight;
    case 1615: return &r->sharingConversations;
    case 190: return &r->propertyControl;
    case 1618: return &r->maximumInstances;
    case 1619: return &r->maximumInstancesPerClient;
    case 1620: return &r->clientChannelWeight;
    case 1621: return &r->connectionAffinity;
    default: return nullptr;
  }
}

// Returns the field for a text parameter, with its size in *width. *list tells the parser that the
// parameter carries several strings to be joined into the one field: 3509 yields msgExitNames,
// width 999, list true, while 3508 yields secExitName, width 128, list false. For an unknown id
// the result is null and the width 0.
char* DetailText(VYD_GetChannelDetails_Data* r, std::int32_t id, int* width, bool* list) {
  *list = false;
  switch (id) {
    case 3501: *width = WIDTH(r->channelName); return r->channelName;
    case 3505: *width = WIDTH(r->xmitQName); return r->xmitQName;
    case 3502: *width = WIDTH(r->description); return r->description;
    case 3507: *width = WIDTH(r->mcaName); return r->mcaName;
    case 3527: *width = WIDTH(r->mcaUserId); return r->mcaUserId;
    case 3503: *width = WIDTH(r->modeName); return r->modeName;
    case 3514: *list = true; *width = WIDTH(r->msgExitUserData); return r->msgExitUserData;
    case 3509: *list = true; *width = WIDTH(r->msgExitNames); return r->msgExitNames;
    case 3516: *list = true; *width = WIDTH(r->rcvExitUserData); return r->rcvExitUserData;
    case 3511: *list = true; *width = WIDTH(r->rcvExitNames); return r->rcvExitNames;
    case 3513: *width = WIDTH(r->secExitUserData); return r->secExitUserData;
    case 3508: *width = WIDTH(r->secExitName); return r->secExitName;
    case 3515: *list = true; *width = WIDTH(r->sendExitUserData); return r->sendExitUserData;
    case 3510: *list = true; *width = WIDTH(r->sendExitNames); return r->sendExitNames;
    case 3504: *width = WIDTH(r->tpName); return r->tpName;
    case 3517: *width = WIDTH(r->userId); return r->userId;
    case 3506: *width = WIDTH(r->connectionName); return r->connectionName;
    case 2015: *width = WIDTH(r->qmgrName); return r->qmgrName;
    case 3535: *width = WIDTH(r->msgRetryExitUserData); return r->msgRetryExitUserData;
    case 3534: *width = WIDTH(r->msgRetryExitName); return r->msgRetryExitName;
    case 2030: *width = WIDTH(r->clusterNamelist); return r->clusterNamelist;
    case 3520: *width = WIDTH(r->localAddress); return r->localAddress;
    case 3544: *width = WIDTH(r->sslCipherSpec); return r->sslCipherSpec;
    case 3545: *width = WIDTH(r->sslPeerName); return r->sslPeerName;
    case 2031: *width = WIDTH(r->clusterQmgrName); return r->clusterQmgrName;
    case 2029: *width = WIDTH(r->clusterName); return r->clusterName;
    case 2032: *width = WIDTH(r->qmgrIdentifier); return r->qmgrIdentifier;
    default: *width = 0; return nullptr;
  }
}

// The queue manager's answer to an inquiry naming an object it does not have.
constexpr std::int32_t kUnknownObjectReason = 2085;

// Declared ahead because FirstRequest calls it before its definition further down.
DemandRequest* MakeRequest(int kind, const char* name, const char* qmgr, bool clusqmgr, std::int32_t* reason);

// Builds the request of the inquiry a walk starts with and records it. A
// name that no channel has may still be a cluster queue manager's entry:
// when both inquiries are wanted, the cluster inquiry is asked then, or the
// entry a request names would be missing from its answer, though the
// answer for every channel shows it.
DemandRequest* FirstRequest(int kind, VYD_ChannelInquiryState* state, const char* name, const char* qmgr,
                            int selection) {
  // Recorded before asking, because NextInquiry and the storage message read which inquiry the
  // walk is in. The reason is requested for selection 0 only; with channels only there is nothing
  // to fall back to, so MakeRequest gets null and treats the failure in the ordinary way.
  state->inquiry = selection == 2 ? 2 : 1;
  std::int32_t reason = 0;
  state->request = selection == 2 ? MakeRequestClusqmgr(kind, name, qmgr)
                                  : MakeRequest(kind, name, qmgr, false, selection == 0 ? &reason : nullptr);
  // Only the unknown-name reason leads to the fallback; after any other failure the request stays
  // null and the walk ends without the cluster inquiry. Setting inquiry to 2 here also keeps
  // NextInquiry from asking the cluster inquiry a second time once its replies run out.
  if (state->request == nullptr && selection == 0 && reason == kUnknownObjectReason) {
    state->inquiry = 2;
    state->request = MakeRequestClusqmgr(kind, name, qmgr);
  }
  return state->request;
}

// The walk's end of one inquiry: goes on to the cluster entries when the
// channels are done and both were asked for. True when a request is held.
bool NextInquiry(int kind, VYD_ChannelInquiryState* state, const char* name, const char* qmgr, int selection) {
  // The finished request is released and nulled before anything else, so that a false result
  // leaves the state ready for a new walk and the caller with no request to delete.
  delete state->request;
  state->request = nullptr;
  // Inquiry 2 is the last one, whether reached by selection 2, by the fallback or in turn. With
  // selection 0 the first call here moves from 1 to 2 and the second returns false; with selection
  // 1 the first call already returns false.
  if (state->inquiry != 1 || selection == 1) return false;
  state->inquiry = 2;
  state->request = MakeRequestClusqmgr(kind, name, qmgr);
  return state->request != nullptr;
}

// *reason (when given) takes the reason of a failed inquiry; the caller then
// goes on to the cluster entries when no channel has the name, so that
// failure is not logged (the cluster inquiry logs its own).
DemandRequest* MakeRequest(int kind, const char* name, const char* qmgr, bool clusqmgr,
                           std::int32_t* reason) {
  // Queue manager and object names have at most 48 characters; the 49th byte is for the
  // terminator, as both buffers are traced with %s.
  char manager[49];
  char object[49];
  CopyManagerName(manager, qmgr);
  CopyObjectName(object, name);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF(clusqmgr ? "Processing inquire clusqmgr request type=%d, channel=%s, qmgr=%s\n"
                         : "Processing inquire channel request type=%d, channel=%s, qmgr=%s\n",
                kind, object, manager);
  if (clusqmgr) {
    auto* command = new DisplayClusqmgrDemandCmd(object, kind, kReplyTimeout);
    return RunDemandRequest(command, kClusqmgrTexts, DemandFailureRule::kAlways, object, manager, reason, 0);
  }
  auto* command = new DisplayChannelDemandCmd(object, kind, kReplyTimeout);
  // The last argument names the one reason whose failure is not to be logged. It is 2085 only when
  // the caller takes the reason and can act on it; otherwise 0 is passed and no reason is
  // exempted.
  return RunDemandRequest(command, kChannelTexts, DemandFailureRule::kChannel, object, manager, reason,
                          reason != nullptr ? kUnknownObjectReason : 0);
}

}  // namespace

DemandRequest* MakeRequestChannel(int kind, const char* name, const char* qmgr) {
  return MakeRequest(kind, name, qmgr, false, nullptr);
}

DemandRequest* MakeRequestClusqmgr(int kind, const char* name, const char* qmgr) {
  return MakeRequest(kind, name, qmgr, true, nullptr);
}

// *accepted becomes 1 as soon as one column is filled, so a reply without a known parameter yields
// no row and VYD_GetChannelInfo skips it. The integer lookup runs first; ids it does not know go
// to the switch.
void ParseChannelInfo(PCFMessage* reply, const char*, vyd_qmch_data_row* row, int* accepted) {
  InitialRow(row);
  *accepted = 0;
  char altered[2][13] = {"", ""};
  char clustered[2][13] = {"", ""};
  bool clusterEntry = false;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* column = RowInteger(row, id)) {
      if (PutInteger(column, p)) *accepted = 1;
      return;
    }
    switch (id) {
      case 3501: PutText(row->chname, WIDTH(row->chname), p); break;
      case 3502: PutText(row->uchdesc, WIDTH(row->uchdesc), p); break;
      case 3506: PutText(row->chconnam, WIDTH(row->chconnam), p); break;
      case 2029: PutText(row->cluster, WIDTH(row->cluster), p); break;
      case 2030: PutText(row->clusnl, WIDTH(row->clusnl), p); break;
      case 2031:
        PutText(row->clusqmgr, WIDTH(row->clusqmgr), p);
        clusterEntry = true;
        break;
      // Date and time arrive as separate parameters in either order, so they are held until the
      // loop is over. The buffers have 13 bytes for a date of up to 12 characters and its
      // terminator. These cases return early: a date or time alone does not accept the reply, only
      // a timestamp that PutDateTime makes of them does.
      case 2027: KeepText(altered[0], 12, p); return;
      case 2028: KeepText(altered[1], 8, p); return;
      case 2037: KeepText(clustered[0], 12, p); return;
      case 2038: KeepText(clustered[1], 8, p); return;
      default: return;
    }
    *accepted = 1;
  });
  if (PutDateTime(row->altdat_tim, altered[0], altered[1])) *accepted = 1;
  if (PutDateTime(row->cldat_tim, clustered[0], clustered[1])) *accepted = 1;
  // Done after the loop because 1511 may follow 2031 in the reply and would overwrite the type if
  // it were set on sight.
  if (clusterEntry) row->chtype = kClusterEntryType;
}

// Unlike the row parser, this one accepts a reply only when it carries the channel name (3501);
// other attributes without a name do not make a record. Parameters known to neither lookup are
// passed over.
void ParseChannelDetails(PCFMessage* reply, const char*, VYD_GetChannelDetails_Data* record, int* accepted) {
  InitialDetails(record);
  *accepted = 0;
  bool clusterEntry = false;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* field = DetailInteger(record, id)) {
      // These two arrive as integer lists while the record has a single field for each, so only
      // the first value is kept. The status parser stores the same ids as pairs.
      if (id == 1575 || id == 1576)
        *field = FirstListValue(p, *field);
      else
        PutInteger(field, p);
      return;
    }
    int width = 0;
    bool list = false;
    char* text = DetailText(record, id, &width, &list);
    if (text == nullptr) return;
    if (list) {
      // A string list holds Count() strings of StringLength() characters each in one block, so
      // both numbers are needed to split it. An empty list, or a parameter of another type, leaves
      // the field as InitialDetails set it.
      if (p.Type() == pcf::kStringList && p.Count() >= 1 && p.String() != nullptr)
        FillStringList(text, p.String(), width, p.StringLength(), p.Count());
    } else if (p.Type() == pcf::kString || p.Type() == pcf::kByteString) {
      FillString(text, p.String(), width, p.StringLength());
    }
    if (id == 2031) clusterEntry = true;
    if (id == 3501) *accepted = 1;
  });
  if (clusterEntry) record->channelType = kClusterEntryType;
}

// Returns 1 with the row filled, or 0 when the walk is over or could not start. After 0 the
// request is null again, so calling once more would begin a new walk rather than report the end a
// second time.
int VYD_GetChannelInfo(vyd_qmch_data_row* row, VYD_ChannelInquiryState* state, const char* name,
                       const char* qmgr, int selection) {
  if (state->request == nullptr && FirstRequest(1, state, name, qmgr, selection) == nullptr) return 0;
  while (state->request != nullptr) {
    if (PCFMessage* reply = NextReplyWithParameters(state->request)) {
      int accepted = 0;
      ParseChannelInfo(reply, name, row, &accepted);
      delete reply;
      if (accepted) return 1;
      // An unaccepted reply is dropped and the same request read on; returning here would end the
      // caller's walk early.
      continue;
    }
    if (!NextInquiry(1, state, name, qmgr, selection)) return 0;
  }
  return 0;
}

// One record serves the whole walk: it is allocated with the first request, kept in the state and
// overwritten by each later call. *result points at that record, so the caller must take what it
// needs before calling again and must not delete it separately; the call that returns 0 at the end
// of the walk deletes it.
int VYD_GetChannelDetails(VYD_GetChannelDetails_Data** result, VYD_ChannelInquiryState* state, const char* name,
                          const char* qmgr, int selection) {
  if (state->request == nullptr) {
    if (FirstRequest(2, state, name, qmgr, selection) == nullptr) return 0;
    state->record = new (std::nothrow) VYD_GetChannelDetails_Data;
    if (state->record == nullptr) {
      char manager[49];
      CopyManagerName(manager, qmgr);
      if (g_log) {
        g_log->LogMessage(3, "DemandCommand");
        g_log->LogMessage(state->inquiry == 2 ? 127 : 126, 9005, 0, 0, name, manager);
      }
      // The request was made before the record, so it has to be released here; leaving it in the
      // state would make the next call skip the allocation and parse into a null record.
      delete state->request;
      state->request = nullptr;
      return 0;
    }
  }
  int accepted = 0;
  // Replies that are not accepted are passed over until one is, or until NextInquiry has no
  // further request.
  while (state->request != nullptr && accepted == 0) {
    // As for queue details: a failed reply (a damaged channel's) holds no
    // definition, and its zeros must not be shown as one.
    if (PCFMessage* reply = NextAnsweredReply(state->request)) {
      ParseChannelDetails(reply, name, state->record, &accepted);
      delete reply;
      continue;
    }
    // True means the cluster inquiry now holds the request, and the loop reads on into the same
    // record. False means the request is already gone, so only the record is left to free.
    if (!NextInquiry(2, state, name, qmgr, selection)) {
      delete state->record;
      state->record = nullptr;
      return 0;
    }
  }
  // Each result is a single record, not a chain.
  state->record->next = nullptr;
  *result = state->record;
  return 1;
}
