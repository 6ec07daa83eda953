/*
 * Answers subscription inquiries one reply at a time. Each entry function at the end gives
 * NextDemandRow a builder, which creates a command and runs it as a request, and a parser, which
 * moves one reply into the caller's structure. The row parsers set defaults first, then walk the
 * reply's parameters and choose the column by numeric id. Dates are the exception: their parts are
 * gathered during the walk and stored after it. The request pointer passed back by the caller
 * links the calls of one walk.
 */
#include "requests/VYD_GetSubInfo.h"

#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/DisplayPubSubStatusDemandCmd.h"
#include "requests/DisplaySubDemandCmd.h"
#include "requests/DisplaySubStatusDemandCmd.h"
#include "requests/SubscriptionStatusColumns.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetSubInfo");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kSubTexts{129, "Executing inquire subscription command now.",
                                       "Finished executing subscription command."};
constexpr DemandInquiryTexts kSubStatusTexts{129, "Executing inquire subscription status command now.",
                                             "Finished executing subscription status command."};
// LogPubSubFailure repeats the message number 131 in its own call, so a change of number has to be
// made in both places.
constexpr DemandInquiryTexts kPubSubTexts{131, "Executing inquire publish subscribe status command now.",
                                          "Finished executing publish subscribe status command."};

// Meant for array members only: applied to a pointer, sizeof would give the size of the pointer
// and not of the column.
#define WIDTH(field) static_cast<int>(sizeof(field))

// A terminated copy of at most `capacity` characters of the text.
template <std::size_t N>
void CopyCapped(char (&buffer)[N], const char* text) {
  // Stopping at N - 1 leaves room for the terminator: with N = 49, a text of 60 characters keeps
  // its first 48. Null counts as empty.
  const std::size_t n = text != nullptr ? strnlen(text, N - 1) : 0;
  // The test also keeps a null text away from memcpy, which must not get a null pointer even for
  // zero bytes.
  if (n > 0) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// Without this reset, a parameter that the reply leaves out would show the value of the row
// before. The integer defaults differ by column (1, 2, 0 or -1), so a new column needs its own
// choice here.
void InitialRow(vyd_qmsubdef_row* row) {
  Blank(row->usubname, WIDTH(row->usubname));
  Blank(row->subid, WIDTH(row->subid));
  Blank(row->utopicstr, WIDTH(row->utopicstr));
  Blank(row->destqmgr, WIDTH(row->destqmgr));
  Blank(row->dest, WIDTH(row->dest));
  Blank(row->destcorl, WIDTH(row->destcorl));
  Blank(row->subuser, WIDTH(row->subuser));
  Blank(row->pubacct, WIDTH(row->pubacct));
  Blank(row->pubappid, WIDTH(row->pubappid));
  Blank(row->topicobj, WIDTH(row->topicobj));
  row->psprop = 1;
  row->destclas = 2;
  row->durable = -1;
  row->subscope = -1;
  row->varuser = -1;
  row->reqonly = -1;
  row->pubprty = 0;
  NoTimestamp(row->cdatetime);
  NoTimestamp(row->adatetime);
  row->subtype = -1;
  row->wschema = -1;
  row->expiry = -1;
  row->sublevel = 0;
  row->destevent = -1;
}

// Maps a parameter id to its integer column, for example 1274 to durable. Null means "not an
// integer of this row" and lets the parser go on to the dates and texts. A new integer column
// needs a case here and a default in InitialRow.
std::int32_t* RowInteger(vyd_qmsubdef_row* row, std::int32_t id) {
  switch (id) {
    case 1271: return &row->psprop;
    case 1273: return &row->destclas;
    case 1274: return &row->durable;
    case 1275: return &row->subscope;
    case 1277: return &row->varuser;
    case 1280: return &row->reqonly;
    case 1283: return &row->pubprty;
    case 1289: return &row->subtype;
    case 1288: return &row->wschema;
    case 1244: return &row->expiry;
    case 1307: return &row->sublevel;
    default: return nullptr;
  }
}

// ParseSubInfo itself writes just the name and the two timestamps of this row; the other columns
// are left to PutSubscriptionStatus.
void InitialRow(vyd_qmsubst_row* row) {
  Blank(row->usubname, WIDTH(row->usubname));
  Blank(row->subid, WIDTH(row->subid));
  Blank(row->subuser, WIDTH(row->subuser));
  row->durable = -1;
  row->subtype = -1;
  Blank(row->actconn, WIDTH(row->actconn));
  NoTimestamp(row->ldatetime);
  NoTimestamp(row->rdatetime);
  row->nummsgs = 0;
}

void InitialRow(vyd_qmpubsub_row* row) {
  Blank(row->qmname, WIDTH(row->qmname));
  row->pstype = -1;
  row->psstatus = -1;
}

// Carries the message inserts through the untyped context pointer. qmgr is borrowed from the
// builder's stack buffer, so the structure is valid only while that builder runs.
struct PubSubInserts {
  std::int32_t statusType;
  const char* qmgr;
};

// The cast is unchecked: context must point to a PubSubInserts. With no log object the failure
// goes unlogged.
void LogPubSubFailure(const void* context, std::int32_t rc, std::int32_t cc, std::int32_t reason) {
  const auto* inserts = static_cast<const PubSubInserts*>(context);
  if (g_log) g_log->LogMessage(131, rc, cc, reason, inserts->statusType, inserts->qmgr);
}

}  // namespace

// Works on capped copies of the selection texts, so a name of 300 characters is sent as its first
// 256. The filter is the exception and is handed to the command as it came.
DemandRequest* MakeRequestSub(std::int32_t subType, const char* subName, const char* subId, const char* topicString,
                              const char* destination, const char* qmgr, const char* destQmgr, const char* filter,
                              std::int32_t replyLimit) {
  DemandStopwatch stopwatch;
  char manager[49];
  char name[kSubNameCapacity + 1];
  char id[kSubIdCapacity + 1];
  char topic[kSubTopicCapacity + 1];
  char dest[kSubDestCapacity + 1];
  char destManager[kSubDestCapacity + 1];
  CopyManagerName(manager, qmgr);
  CopyCapped(name, subName);
  CopyCapped(id, subId);
  CopyCapped(topic, topicString);
  CopyCapped(dest, destination);
  CopyCapped(destManager, destQmgr);
  // The trace prints the local copies because %s needs a terminated, non-null text. A null name
  // therefore looks the same here as an empty one.
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing inquire subscription request type=%d, subname=%s, subid=%s, subtopicstr=%s, "
                "subdest=%s, qmgr=%s, subdestqmgr=%s\n",
                subType, name, id, topic, dest, manager, destManager);
  // A null name sends none: an inquiry by id alone must not become one for
  // the empty name as well.
  auto* command = new DisplaySubDemandCmd(subName != nullptr ? name : nullptr, id, subType, topic, dest, destManager,
                                          filter, kReplyTimeout, replyLimit);
  // The id the caller passed names the subscription in the message, empty
  // for an inquiry by name.
  return RunDemandRequest(command, kSubTexts, DemandFailureRule::kAlways, id, manager);
}

// A null name reaches this command as an empty text, whereas MakeRequestSub keeps null and empty
// apart.
DemandRequest* MakeRequestSubStatus(const char* subName, const char* subId, const char* qmgr) {
  DemandStopwatch stopwatch;
  char manager[49];
  char name[kSubNameCapacity + 1];
  char id[kSubIdCapacity + 1];
  CopyManagerName(manager, qmgr);
  CopyCapped(name, subName);
  CopyCapped(id, subId);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing inquire subscription status request subname=%s, subid=%s, qmgr=%s\n", name, id,
                manager);
  auto* command = new DisplaySubStatusDemandCmd(name, id, kReplyTimeout);
  return RunDemandRequest(command, kSubStatusTexts, DemandFailureRule::kAlways, id, manager);
}

DemandRequest* MakeRequestPubSubStatus(std::int32_t statusType, const char* qmgr) {
  DemandStopwatch stopwatch;
  char manager[49];
  CopyManagerName(manager, qmgr);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing inquire publish subscribe status request pusubtype=%d, qmgr=%s\n", statusType, manager);
  auto* command = new DisplayPubSubStatusDemandCmd(statusType, kReplyTimeout);
  // Both the structure and the manager text it points to are locals, so they serve the failure
  // logger only until this function returns.
  const PubSubInserts inserts{statusType, manager};
  // The variant with a callback is used because this message carries the status type as well as
  // the manager name.
  return RunDemandRequestLogged(command, kPubSubTexts, DemandFailureRule::kAlways, &LogPubSubFailure, &inserts);
}

void ParseSubInfo(PCFMessage* reply, vyd_qmsubdef_row* row, int* filled) {
  *filled = 0;
  // A null reply leaves the row untouched, while an unusable one still leaves it reset to
  // defaults; *filled is 0 in both cases.
  if (reply == nullptr) return;
  InitialRow(row);
  if (!UsableReply(reply)) return;
  // A date and its time are two separate parameters, so each pair is collected here and joined
  // once the walk is over.
  ReplyDateTime created;
  ReplyDateTime altered;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* column = RowInteger(row, id)) {
      // A matched id ends here even when PutInteger returns false; such a parameter does not count
      // towards *filled.
      if (PutInteger(column, p)) *filled = 1;
      return;
    }
    // Seeing a date or time does not mark the row yet; PutDateTime decides that below.
    if (created.Keep(id, 2004, 2005, p) || altered.Keep(id, 2027, 2028, p)) return;
    switch (id) {
      case 3152: PutUTF8Text(row->usubname, WIDTH(row->usubname), p); break;
      // Two hexadecimal digits are written per byte, so a 24-byte id gives the 48 characters that
      // VYD_GetSubDetail accepts as subId.
      case 7016: PutHex(row->subid, WIDTH(row->subid), p); break;
      // A topic string too long for the column keeps its end, not its beginning.
      case 2094: PutUTF8TextTail(row->utopicstr, WIDTH(row->utopicstr), p); break;
      case 3153: PutText(row->destqmgr, WIDTH(row->destqmgr), p); break;
      case 3154: PutText(row->dest, WIDTH(row->dest), p); break;
      case 7015: PutHex(row->destcorl, WIDTH(row->destcorl), p); break;
      case 3156: PutText(row->subuser, WIDTH(row->subuser), p); break;
      case 7010: PutHex(row->pubacct, WIDTH(row->pubacct), p); break;
      case 3135: PutText(row->pubappid, WIDTH(row->pubappid), p); break;
      case 2092: PutText(row->topicobj, WIDTH(row->topicobj), p); break;
      // Leaving here skips the assignment below, so a reply with nothing but unlisted ids reports
      // 0.
      default: return;
    }
    *filled = 1;
  });
  if (PutDateTime(row->cdatetime, created.date, created.time)) *filled = 1;
  if (PutDateTime(row->adatetime, altered.date, altered.time)) *filled = 1;
}

// Nothing is reset in this overload, since the pointers may still hold values that belong to the
// caller. The switch picks a target pointer and a slot; the copying code after it is common to the
// four texts.
void ParseSubInfo(PCFMessage* reply, VYD_SubDetail* detail, int* filled) {
  *filled = 0;
  if (!UsableReply(reply)) return;
  // A parameter that a reply repeats replaces the copy this reply made.
  bool copied[4] = {false, false, false, false};
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    int slot = 0;
    char** field = nullptr;
    switch (p.Parameter()) {
      // The slot indexes copied, so each field needs a number of its own, below the array's size
      // of 4.
      case 3152: slot = 0, field = &detail->subName; break;
      case 2094: slot = 1, field = &detail->topicString; break;
      case 3160: slot = 2, field = &detail->selector; break;
      case 3159: slot = 3, field = &detail->userData; break;
      default: return;
    }
    if (char* copy = WholeText(p)) {
      // Only a copy made during this call may be deleted. At the first 3152 the flag is false and
      // the caller's old pointer is left alone; at a second one the first copy is released. If
      // WholeText gives null, the earlier copy stays.
      if (copied[slot]) delete[] *field;
      *field = copy;
      copied[slot] = true;
      *filled = 1;
    }
  });
}

void ParseSubInfo(PCFMessage* reply, vyd_qmsubst_row* row, int* filled) {
  *filled = 0;
  if (reply == nullptr) return;
  InitialRow(row);
  if (!UsableReply(reply)) return;
  SubscriptionStatusDates dates;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    // Date parts are taken out first, so they reach neither the name test nor
    // PutSubscriptionStatus.
    if (dates.Keep(id, p)) return;
    if (id == 3152)
      PutUTF8Text(row->usubname, WIDTH(row->usubname), p);
    else if (!PutSubscriptionStatus(row, p))
      return;
    *filled = 1;
  });
  if (PutDateTime(row->ldatetime, dates.last.date, dates.last.time)) *filled = 1;
  if (PutDateTime(row->rdatetime, dates.resumed.date, dates.resumed.time)) *filled = 1;
}

void ParsePubSubStatusInfo(PCFMessage* reply, vyd_qmpubsub_row* row, int* filled) {
  *filled = 0;
  if (reply == nullptr) return;
  InitialRow(row);
  if (!UsableReply(reply)) return;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 2015: PutText(row->qmname, WIDTH(row->qmname), p); break;
      // The result of PutInteger is not looked at here, so the presence of the parameter is enough
      // to set *filled.
      case 1314: PutInteger(&row->pstype, p); break;
      case 1311: PutInteger(&row->psstatus, p); break;
      default: return;
    }
    *filled = 1;
  });
}

// The builder captures the arguments by reference, so it must not outlive this call. The target
// type in the second lambda selects the ParseSubInfo overload.
int VYD_GetSubInfo(vyd_qmsubdef_row* row, DemandRequest** request, const char* subName, const char* subId,
                   const char* topicString, std::int32_t subType, const char* destination, const char* qmgr,
                   const char* destQmgr, const char* filter, std::int32_t replyLimit) {
  return NextDemandRow(
      row, request,
      [&] {
        return MakeRequestSub(subType, subName, subId, topicString, destination, qmgr, destQmgr, filter, replyLimit);
      },
      [](PCFMessage* reply, vyd_qmsubdef_row* target, int* filled) { ParseSubInfo(reply, target, filled); });
}

// Selects by id alone: the name stays null, the type is 0 and the other selections become empty
// texts in MakeRequestSub.
int VYD_GetSubDetail(VYD_SubDetail* detail, DemandRequest** request, const char* subId, const char* qmgr) {
  return NextDemandRow(
      detail, request,
      [&] { return MakeRequestSub(0, nullptr, subId, nullptr, nullptr, qmgr, nullptr, nullptr, kSubDetailReplyLimit); },
      [](PCFMessage* reply, VYD_SubDetail* target, int* filled) { ParseSubInfo(reply, target, filled); });
}

int VYD_GetSubStatusInfo(vyd_qmsubst_row* row, DemandRequest** request, const char* subName, const char* subId,
                         const char* qmgr) {
  return NextDemandRow(
      row, request, [&] { return MakeRequestSubStatus(subName, subId, qmgr); },
      [](PCFMessage* reply, vyd_qmsubst_row* target, int* filled) { ParseSubInfo(reply, target, filled); });
}

// The status type is passed through unchecked, and no reply limit is set.
int VYD_GetPubSubStatusInfo(vyd_qmpubsub_row* row, DemandRequest** request, std::int32_t statusType,
                            const char* qmgr) {
  return NextDemandRow(
      row, request, [&] { return MakeRequestPubSubStatus(statusType, qmgr); },
      [](PCFMessage* reply, vyd_qmpubsub_row* target, int* filled) { ParsePubSubStatusInfo(reply, target, filled); });
}
