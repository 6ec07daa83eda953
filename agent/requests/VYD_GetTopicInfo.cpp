/*
 * Answers topic inquiries one reply at a time, as table rows or as a plain topic string. Two entry
 * functions ask for topic objects through MakeRequestTopic and three for topic status through
 * MakeRequestTopicStatus; NextDemandRow joins each builder with its parser. Parsers that fill a
 * row reset it before they dispatch the reply's parameters by numeric id. Two status parsers also
 * use the shared cache g_topicStrings, which keeps strings their column cannot carry. The status
 * type a caller passes must suit the row it asks for, because nothing here compares the two.
 */
#include "requests/VYD_GetTopicInfo.h"

#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/DisplayTopicDemandCmd.h"
#include "requests/DisplayTopicStatusDemandCmd.h"
#include "requests/FillString.h"
#include "requests/SubscriptionStatusColumns.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetTopicInfo");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kTopicTexts{130, "Executing inquire topic command now.", "Finished executing topic command."};
constexpr DemandInquiryTexts kTopicStatusTexts{130, "Executing inquire topic status command now.",
                                               "Finished executing topic status command."};

// Needs the array member itself; on a char* parameter it would yield the pointer's size, which is
// why PutTopicString has a width constant of its own.
#define WIDTH(field) static_cast<int>(sizeof(field))

// Gives each column that a reply may omit a known value, so nothing is carried over from the
// previous row.
void InitialRow(vyd_qmtpcdef_row* row) {
  Blank(row->tpcname, WIDTH(row->tpcname));
  Blank(row->utopicstr, WIDTH(row->utopicstr));
  row->tpctype = -1;
  NoTimestamp(row->adatetime);
  Blank(row->utpcdesc, WIDTH(row->utpcdesc));
  // The integer defaults are not all -1: this column uses -4, defpsist and qsgdisp use -2. Keep
  // them apart when adding or moving columns.
  row->defprty = -4;
  row->defpsist = -2;
  row->dursub = -1;
  Blank(row->mdurmdl, WIDTH(row->mdurmdl));
  Blank(row->mndurmdl, WIDTH(row->mndurmdl));
  row->pubenbl = -1;
  row->subenbl = -1;
  row->pmsgdlv = -1;
  row->npmsgdlv = -1;
  row->proxysub = -1;
  row->pubscope = -1;
  row->subscope = -1;
  row->wildcard = -1;
  row->defpresp = -1;
  row->qsgdisp = -2;
  Blank(row->cluster, WIDTH(row->cluster));
  Blank(row->clusqmgr, WIDTH(row->clusqmgr));
  NoTimestamp(row->cldat_tim);
  Blank(row->qmid, WIDTH(row->qmid));
}

// Finds the integer column for a parameter id, for example 181 for pubenbl; null sends the parser
// on to dates and texts. The ids in this switch must not reappear in the parser's text switch,
// which they would never reach.
std::int32_t* RowInteger(vyd_qmtpcdef_row* row, std::int32_t id) {
  switch (id) {
    case 208: return &row->tpctype;
    case 6: return &row->defprty;
    case 185: return &row->defpsist;
    case 175: return &row->dursub;
    case 181: return &row->pubenbl;
    case 182: return &row->subenbl;
    case 195: return &row->pmsgdlv;
    case 196: return &row->npmsgdlv;
    case 199: return &row->proxysub;
    case 219: return &row->pubscope;
    case 218: return &row->subscope;
    case 216: return &row->wildcard;
    case 184: return &row->defpresp;
    case 63: return &row->qsgdisp;
    default: return nullptr;
  }
}

// The defaults are not those of the definition row throughout: defpresp, pubscope and subscope
// start at 0 here and at -1 there.
void InitialRow(vyd_qmtpcst_row* row) {
  Blank(row->utopicstr, WIDTH(row->utopicstr));
  row->defprty = -4;
  row->defpresp = 0;
  row->defpsist = -2;
  row->dursub = -1;
  row->pubenbl = -1;
  row->subenbl = -1;
  Blank(row->adminnode, WIDTH(row->adminnode));
  Blank(row->mdurmdl, WIDTH(row->mdurmdl));
  Blank(row->mndurmdl, WIDTH(row->mndurmdl));
  row->pmsgdlv = -1;
  row->npmsgdlv = -1;
  row->retained = -1;
  row->pubcount = -1;
  row->subcount = -1;
  row->pubscope = 0;
  row->subscope = 0;
  Blank(row->topicid, WIDTH(row->topicid));
}

// Many ids are the same as in the definition row's map, but 1300, 215 and 204 occur only here, and
// 208, 199, 216 and 63 only there. A change to a common id has to be made in both.
std::int32_t* RowInteger(vyd_qmtpcst_row* row, std::int32_t id) {
  switch (id) {
    case 6: return &row->defprty;
    case 184: return &row->defpresp;
    case 185: return &row->defpsist;
    case 175: return &row->dursub;
    case 181: return &row->pubenbl;
    case 182: return &row->subenbl;
    case 195: return &row->pmsgdlv;
    case 196: return &row->npmsgdlv;
    case 1300: return &row->retained;
    case 215: return &row->pubcount;
    case 204: return &row->subcount;
    case 219: return &row->pubscope;
    case 218: return &row->subscope;
    default: return nullptr;
  }
}

// The node and connection columns are not read from a reply parameter by name;
// ParseTopicStatusInfo2 derives them after its walk, and they stay blank if it returns early.
void InitialRow(vyd_qmtpcsub_row* row) {
  Blank(row->utopicstr, WIDTH(row->utopicstr));
  Blank(row->subid, WIDTH(row->subid));
  Blank(row->subuser, WIDTH(row->subuser));
  row->durable = -1;
  row->subtype = -1;
  Blank(row->actconn, WIDTH(row->actconn));
  NoTimestamp(row->resmdttm);
  NoTimestamp(row->lmsgdttm);
  row->nummsgs = 0;
  Blank(row->nodeid, WIDTH(row->nodeid));
  Blank(row->nodename, WIDTH(row->nodename));
  Blank(row->parentid, WIDTH(row->parentid));
  Blank(row->nodetype, WIDTH(row->nodetype));
  Blank(row->conntype, WIDTH(row->conntype));
  row->qpctfull = -1;
  row->qdepthrpct = -1;
  Blank(row->topicid, WIDTH(row->topicid));
}

// The topicid of this row is deliberately absent from the reset, as it belongs to the caller.
void InitialRow(vyd_qmtpcpub_row* row) {
  NoTimestamp(row->pubdttm);
  row->numpubs = 0;
  Blank(row->actconn, WIDTH(row->actconn));
  Blank(row->utopicstr, WIDTH(row->utopicstr));
}

// The topic-id rule: a topic string that the 256-character column cannot
// carry faithfully is cached whole and named by its id in `topicid`.
void PutTopicString(char* utopicstr, char* topicid, const PCFMessageIterator& p, bool rootNeedsId) {
  // A parameter of another type is ignored, which leaves both columns blank from the reset. The
  // calling parser still counts it as present.
  const std::int32_t type = p.Type();
  if (type != pcf::kString && type != pcf::kByteString) return;
  const char* text = p.String();
  // With a null text the length is 0, and the tests below then never look into the text.
  const std::size_t length = text != nullptr ? static_cast<std::size_t>(p.StringLength()) : 0;
  // The parameter is a bare char*, so the compiler cannot supply the width: this number has to
  // match utopicstr in both row types that are passed in.
  constexpr std::size_t kColumn = 256;
  // Its UTF-8 form is what the column carries, and what may not fit.
  const std::size_t utf8Length = static_cast<std::size_t>(PutUTF8TextTail(utopicstr, static_cast<int>(kColumn), p));
  // Length is tested in both forms because conversion can lengthen a text: 200 single-byte
  // characters, 60 of which take two bytes in UTF-8, become 260 bytes. Exactly 256 already counts
  // as too long. A trailing blank could not be told from the column's padding. The length > 0 test
  // must come before text[length - 1].
  const bool needsId = length >= kColumn || utf8Length >= kColumn ||
                       (length > 0 && (text[0] == ' ' || text[length - 1] == ' ')) ||
                       (rootNeedsId && length == 1 && text[0] == '/');
  // A string that the column can carry ends here, and its topicid stays blank.
  if (!needsId) return;
  VYD_TopicStringCollection* cache = g_topicStrings;
  // Without a cache, or without a copy below, the row is still usable: it shows the end of the
  // string but has no id.
  if (cache == nullptr) return;
  // The reply's own characters are cached, not the UTF-8 form written to the column.
  char* copy = VYD_TopicString::CopyTopicString(text, length);
  if (copy == nullptr) return;
  // Starting as an empty text keeps the buffer terminated even if insert writes nothing into it.
  char id[VYD_TopicString::kIdTextLength + 1] = "";
  cache->insert(copy, id, sizeof id);
  FillString(topicid, id, VYD_TopicString::kIdTextLength, VYD_TopicString::kIdTextLength);
}

}  // namespace

// Only the manager name is copied to a local buffer. The topic name, topic string and filter go to
// the command as the caller's own pointers, so they are not cut here.
DemandRequest* MakeRequestTopic(const char* topicName, const char* topicString, const char* qmgr,
                                const char* filter, std::int32_t replyLimit) {
  DemandStopwatch stopwatch;
  char manager[49];
  CopyManagerName(manager, qmgr);
  // Replaces null once for the trace, the command and the failure message. The topic string is
  // replaced in the trace alone; the command receives the original pointer.
  const char* name = topicName != nullptr ? topicName : "";
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing inquire topic request topicname=%s, topicstr=%s, qmgr=%s\n", name,
                topicString != nullptr ? topicString : "", manager);
  auto* command = new DisplayTopicDemandCmd(name, topicString, filter, kReplyTimeout, replyLimit);
  // The good replies of a generic inquiry in which one topic is damaged are
  // still wanted.
  return RunDemandRequest(command, kTopicTexts, DemandFailureRule::kChannel, name, manager);
}

// A null topic string becomes empty, but query and subId are passed on as they came, so the
// command can still see that they are null.
DemandRequest* MakeRequestTopicStatus(std::int32_t statusType, const char* topicString, const char* qmgr,
                                      const char* query, std::int32_t replyLimit, const char* subId) {
  DemandStopwatch stopwatch;
  char manager[49];
  CopyManagerName(manager, qmgr);
  const char* topic = topicString != nullptr ? topicString : "";
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing inquire topic request topicname=%s, topicstr=%s, qmgr=%s\n", "", topic, manager);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("_topicStr:%s, _queryStr:%s\n", topic, query != nullptr ? query : "");
  auto* command =
      new DisplayTopicStatusDemandCmd(topic, statusType, query, kReplyTimeout, replyLimit, subId);
  // The topic string takes the place that the topic name has in MakeRequestTopic. The failure rule
  // differs too: the status parsers take nothing from a reply that UsableReply refuses.
  return RunDemandRequest(command, kTopicStatusTexts, DemandFailureRule::kAlways, topic, manager);
}

// Has no UsableReply test, unlike the other parsers; a null reply is the one case that returns
// before the row is reset.
void ParseTopicInfo(PCFMessage* reply, vyd_qmtpcdef_row* row, int* filled) {
  *filled = 0;
  if (reply == nullptr) return;
  InitialRow(row);
  // A failed reply is read like any other: the topic a damaged object names
  // still gets its row.
  if (reply->CompCode() == 2 && (RAS1_FLAGS() & RAS1_ERROR)) {
    RAS1_PRINTF("Completion Code: %d\n", reply->CompCode());
    RAS1_PRINTF("Reason Code: %d\n", reply->Reason());
  }
  // Each timestamp arrives as a date and a time parameter: 2027 with 2028, and 2037 with 2038.
  // Both halves are held until the walk has ended.
  ReplyDateTime altered;
  ReplyDateTime clustered;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* column = RowInteger(row, id)) {
      // The return below applies whether or not the value was stored, so an integer id never gets
      // to the text switch.
      if (PutInteger(column, p)) *filled = 1;
      return;
    }
    if (altered.Keep(id, 2027, 2028, p) || clustered.Keep(id, 2037, 2038, p)) return;
    switch (id) {
      case 2092: PutText(row->tpcname, WIDTH(row->tpcname), p); break;
      // Just the end of a long topic string fits here, and this row has no cache id;
      // VYD_GetTopicDetail is the way to more of it.
      case 2094: PutUTF8TextTail(row->utopicstr, WIDTH(row->utopicstr), p); break;
      case 2093: PutText(row->utpcdesc, WIDTH(row->utpcdesc), p); break;
      case 2096: PutText(row->mdurmdl, WIDTH(row->mdurmdl), p); break;
      case 2097: PutText(row->mndurmdl, WIDTH(row->mndurmdl), p); break;
      case 2029: PutText(row->cluster, WIDTH(row->cluster), p); break;
      case 2031: PutText(row->clusqmgr, WIDTH(row->clusqmgr), p); break;
      case 2032: PutText(row->qmid, WIDTH(row->qmid), p); break;
      default: return;
    }
    *filled = 1;
  });
  if (PutDateTime(row->adatetime, altered.date, altered.time)) *filled = 1;
  if (PutDateTime(row->cldat_tim, clustered.date, clustered.time)) *filled = 1;
}

// Copies the topic string in the reply's own characters, without conversion to UTF-8. If the
// parameter is repeated, the last one wins.
void ParseTopicInfo2(PCFMessage* reply, char* buffer, std::int32_t bufferSize, int* filled) {
  *filled = 0;
  // A size of 0 or less leaves no room even for the terminator, so the buffer is not touched and
  // *filled stays 0.
  if (!UsableReply(reply) || buffer == nullptr || bufferSize <= 0) return;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    if (p.Parameter() != 2094) return;
    const std::int32_t type = p.Type();
    if (type != pcf::kString && type != pcf::kByteString) return;
    const std::int32_t length = p.String() != nullptr ? p.StringLength() : 0;
    // Reserves one byte for the terminator: with bufferSize 10 and a string of 25, n is 9 and the
    // zero goes to buffer[9]. With bufferSize 1 only the terminator is written.
    const std::int32_t n = length < bufferSize - 1 ? length : bufferSize - 1;
    if (n > 0) std::memcpy(buffer, p.String(), static_cast<std::size_t>(n));
    // A negative length would index before the buffer, so it is taken as 0. An empty string still
    // sets *filled.
    buffer[n < 0 ? 0 : n] = '\0';
    *filled = 1;
  });
}

void ParseTopicStatusInfo1(PCFMessage* reply, vyd_qmtpcst_row* row, int* filled) {
  *filled = 0;
  if (reply == nullptr) return;
  InitialRow(row);
  if (!UsableReply(reply)) return;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (std::int32_t* column = RowInteger(row, id)) {
      if (PutInteger(column, p)) *filled = 1;
      return;
    }
    switch (id) {
      // The last argument asks for an id for "/" as well, in addition to strings that are too long
      // or have a blank at either end.
      case 2094: PutTopicString(row->utopicstr, row->topicid, p, true); break;
      case 2105: PutText(row->adminnode, WIDTH(row->adminnode), p); break;
      case 2096: PutText(row->mdurmdl, WIDTH(row->mdurmdl), p); break;
      case 2097: PutText(row->mndurmdl, WIDTH(row->mndurmdl), p); break;
      default: return;
    }
    *filled = 1;
  });
}

void ParseTopicStatusInfo2(PCFMessage* reply, vyd_qmtpcsub_row* row, int* filled) {
  *filled = 0;
  if (reply == nullptr) return;
  InitialRow(row);
  if (!UsableReply(reply)) return;
  // Gathers the date parts that PutDateTime turns into resmdttm and lmsgdttm after the walk.
  SubscriptionStatusDates dates;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    if (dates.Keep(id, p)) return;
    // Here "/" gets no id, because rootNeedsId is false. Parameters other than the topic string
    // are offered to PutSubscriptionStatus, and a false result means the parameter does not count.
    if (id == 2094)
      PutTopicString(row->utopicstr, row->topicid, p, false);
    else if (!PutSubscriptionStatus(row, p))
      return;
    *filled = 1;
  });
  if (PutDateTime(row->resmdttm, dates.resumed.date, dates.resumed.time)) *filled = 1;
  if (PutDateTime(row->lmsgdttm, dates.last.date, dates.last.time)) *filled = 1;
  // The subscriber is a node of the topology view, named by its id.
  static_assert(sizeof row->nodeid == sizeof row->subid && sizeof row->nodename == sizeof row->subid);
  // Copied after the walk because the id may come at any position in the reply. If it was missing,
  // both node columns receive the blanks of the reset. These derived columns do not set *filled.
  std::memcpy(row->nodeid, row->subid, sizeof row->subid);
  std::memcpy(row->nodename, row->subid, sizeof row->subid);
  // A value other than 1 or 2, such as the default -1 when the reply carries none, leaves nodetype
  // and conntype blank.
  if (row->durable == 1) {
    FillString(row->nodetype, "vyd.DurableSubNode", WIDTH(row->nodetype), WIDTH(row->nodetype));
    FillString(row->conntype, "vyd.DurableSubConn", WIDTH(row->conntype), WIDTH(row->conntype));
  } else if (row->durable == 2) {
    FillString(row->nodetype, "vyd.NonDurableSubNode", WIDTH(row->nodetype), WIDTH(row->nodetype));
    FillString(row->conntype, "vyd.NondurableSubConn", WIDTH(row->conntype), WIDTH(row->conntype));
  }
}

void ParseTopicStatusInfo3(PCFMessage* reply, vyd_qmtpcpub_row* row, int* filled) {
  *filled = 0;
  if (reply == nullptr) return;
  InitialRow(row);
  if (!UsableReply(reply)) return;
  ReplyDateTime published;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    // The publication date and time are kept apart until the walk ends, like the other timestamp
    // pairs.
    if (published.Keep(id, 3161, 3162, p)) return;
    switch (id) {
      case 1304: PutCounter(&row->numpubs, p); break;
      case 7006: PutHex(row->actconn, WIDTH(row->actconn), p); break;
      // Bypasses PutTopicString, so a long string is shortened to its end and nothing is added to
      // the cache.
      case 2094: PutUTF8TextTail(row->utopicstr, WIDTH(row->utopicstr), p); break;
      default: return;
    }
    *filled = 1;
  });
  if (PutDateTime(row->pubdttm, published.date, published.time)) *filled = 1;
}

int VYD_GetTopicInfo(vyd_qmtpcdef_row* row, DemandRequest** request, const char* topicName,
                     const char* topicString, const char* qmgr, const char* filter, std::int32_t replyLimit) {
  return NextDemandRow(
      row, request, [&] { return MakeRequestTopic(topicName, topicString, qmgr, filter, replyLimit); },
      [](PCFMessage* reply, vyd_qmtpcdef_row* target, int* filled) { ParseTopicInfo(reply, target, filled); });
}

// Selects by name alone, with the topic string and filter empty. One topic string is delivered per
// call, so a generic name may need several calls.
int VYD_GetTopicDetail(char* buffer, std::int32_t bufferSize, DemandRequest** request, const char* topicName,
                       const char* qmgr) {
  return NextDemandRow(
      buffer, request, [&] { return MakeRequestTopic(topicName, "", qmgr, "", kTopicDetailReplyLimit); },
      [bufferSize](PCFMessage* reply, char* target, int* filled) {
        // The size is captured by value because the parser callback has no parameter for it; it
        // must describe the same buffer that is passed as target.
        ParseTopicInfo2(reply, target, bufferSize, filled);
      });
}

// The null at the end of the builder call means that no subscription id narrows this inquiry.
int VYD_GetTopicStatusInfo1(vyd_qmtpcst_row* row, DemandRequest** request, const char* topicString,
                            const char* qmgr, std::int32_t statusType, const char* query, std::int32_t replyLimit) {
  return NextDemandRow(
      row, request,
      [&] { return MakeRequestTopicStatus(statusType, topicString, qmgr, query, replyLimit, nullptr); },
      [](PCFMessage* reply, vyd_qmtpcst_row* target, int* filled) { ParseTopicStatusInfo1(reply, target, filled); });
}

int VYD_GetTopicStatusInfo2(vyd_qmtpcsub_row* row, DemandRequest** request, const char* topicString,
                            const char* subId, const char* qmgr, std::int32_t statusType, const char* query,
                            std::int32_t replyLimit) {
  // A null request marks the start of a walk, so the selection is traced once and not again for
  // each row.
  if (*request == nullptr && (RAS1_FLAGS() & RAS1_DETAIL))
    RAS1_PRINTF("Subid=%s, Topicstr=%s, Querystr=%s.\n", subId != nullptr ? subId : "",
                topicString != nullptr ? topicString : "", query != nullptr ? query : "");
  return NextDemandRow(
      row, request,
      [&] { return MakeRequestTopicStatus(statusType, topicString, qmgr, query, replyLimit, subId); },
      [](PCFMessage* reply, vyd_qmtpcsub_row* target, int* filled) { ParseTopicStatusInfo2(reply, target, filled); });
}

int VYD_GetTopicStatusInfo3(vyd_qmtpcpub_row* row, DemandRequest** request, const char* topicString,
                            const char* qmgr, std::int32_t statusType) {
  return NextDemandRow(
      row, request,
      [&] {
        // With a null query the topic string alone selects the publishers; the limit is the one
        // that VYD_GetTopicDetail uses.
        return MakeRequestTopicStatus(statusType, topicString, qmgr, nullptr, kTopicDetailReplyLimit, nullptr);
      },
      [](PCFMessage* reply, vyd_qmtpcpub_row* target, int* filled) { ParseTopicStatusInfo3(reply, target, filled); });
}
