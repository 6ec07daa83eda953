/*
 * Turns the replies of a connection inquiry into table rows, one row for each call of a public
 * data function. The first call, seen by a nil request pointer, builds and runs the inquiry
 * through MakeQConnRequest or MakeObjNameRequest; that call and the later ones go on to NextRow or
 * NextMixed, which take one reply, parse it and delete it. The position in the walk lives in the
 * DemandRequest, so nothing is kept here between calls. The parsers first reset the row and then
 * store what the reply carries, parameter by parameter. When no reply is left, Finish ends the
 * walk.
 */
#include "requests/VYD_GetConnApp.h"

#include <cstdio>
#include <cstring>

#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/DisplayConnAppCommand.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetConnApp");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kTexts{112, "Executing inquire connection command now.",
                                    "Finished executing inquire connection command now."};

// Needs a real array member: on a char pointer it would give the size of the pointer. That is why
// the helpers below take the column width as an argument instead of working it out.
#define WIDTH(field) static_cast<int>(sizeof(field))

// The bytes of a byte string under the cursor; null for anything else.
const unsigned char* BytesOf(const PCFMessageIterator& p, int* length) {
  *length = 0;
  // The length is already 0 when this returns null, so a caller that tests length alone also sees
  // nothing to read.
  if (p.Type() != pcf::kByteString || p.String() == nullptr) return nullptr;
  *length = p.StringLength();
  return reinterpret_cast<const unsigned char*>(p.String());
}

// Two upper-case digits a byte, as many bytes as the reply has and the
// column and `maxBytes` take.
void PutHex(char* column, int width, int maxBytes, const PCFMessageIterator& p) {
  // The column gets no terminator and nothing is written behind the last digit, so it has to be
  // blanked beforehand; a short id then ends in blanks. A parameter that is not a byte string
  // leaves the column as it was.
  int length = 0;
  const unsigned char* bytes = BytesOf(p, &length);
  if (bytes == nullptr) return;
  int n = length < maxBytes ? length : maxBytes;
  // Each byte takes two characters, so a 48-character column holds at most 24 bytes, whatever the
  // reply's length says. Without this limit a long id would run into the next column.
  if (n > width / 2) n = width / 2;
  static const char kDigits[] = "0123456789ABCDEF";
  // Byte i lands at positions 2i and 2i+1: a third byte of 0x3F puts '3' at 4 and 'F' at 5.
  for (int i = 0; i < n; ++i) {
    column[2 * i] = kDigits[bytes[i] >> 4];
    column[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
}

// "%08X" of the integer under the cursor into an 8-character column; a
// parameter of another type leaves the column blank rather than showing
// options no one set.
void PutHex8(char* column, const PCFMessageIterator& p) {
  if (p.Type() != pcf::kInteger) return;
  // Eight digits and the terminator that snprintf adds; the copy below takes the digits alone,
  // since the column has no room for a ninth character. The cast makes a negative value print as
  // its bit pattern, -1 as FFFFFFFF, and 0x2020 comes out as 00002020.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(p.IntegerValue()));
  std::memcpy(column, text, 8);
}

// CONNID from 7006, then its first 32 and last 16 characters.
void PutConnectionId(char* connid, char* extconn, char* conn, const PCFMessageIterator& p) {
  // A full id of 24 bytes becomes 48 digits: extconn gets the first 16 bytes as 32 digits, conn
  // the last 8 bytes as 16. The copies run even when PutHex wrote nothing, and then carry over the
  // blanks the Initial functions left, so those must have run first.
  PutHex(connid, 48, 24, p);
  std::memcpy(extconn, connid, 32);
  std::memcpy(conn, connid + 32, 16);
}

// Puts the row into its "nothing reported" state. The caller's buffer may still hold an earlier
// row, and a parameter absent from the reply is never stored, so without this reset old values
// would show up under a new connection.
void InitialApp(vyd_qmconnapp_row* r) {
  // The first entry is spelled out as std::pair because the element type is deduced from it; the
  // bare braces after it are converted to that type. A new text column has to be added here as
  // well as in the parser.
  for (auto [column, width] : {std::pair{r->connid, WIDTH(r->connid)}, {r->appltag, WIDTH(r->appltag)},
                               {r->asid, WIDTH(r->asid)}, {r->channel, WIDTH(r->channel)},
                               {r->conname, WIDTH(r->conname)}, {r->connopts, WIDTH(r->connopts)},
                               {r->originname, WIDTH(r->originname)}, {r->nid, WIDTH(r->nid)},
                               {r->psbname, WIDTH(r->psbname)}, {r->pstid, WIDTH(r->pstid)},
                               {r->qmurid, WIDTH(r->qmurid)}, {r->uowlog, WIDTH(r->uowlog)},
                               {r->taskno, WIDTH(r->taskno)}, {r->transid, WIDTH(r->transid)},
                               {r->exturid, WIDTH(r->exturid)}, {r->userid, WIDTH(r->userid)},
                               {r->extconn, WIDTH(r->extconn)}, {r->conn, WIDTH(r->conn)},
                               {r->trvoreg, WIDTH(r->trvoreg)}})
    Blank(column, width);
  r->appltype = -1;
  r->pid = -1;
  r->tid = -1;
  std::memset(r->uowlogd_t, 0, sizeof r->uowlogd_t);
  std::memset(r->uowstd_t, 0, sizeof r->uowstd_t);
  r->uowstate = -1;
  r->urtype = -1;
  r->astate = 255;
}

// The handle row's counterpart of InitialApp, with the same duty before each parse. The starting
// values differ by column: -1 for two of the integers, -2 for qsgdisp and 255 for the last two.
void InitialObj(vyd_qmconnobj_row* r) {
  for (auto [column, width] : {std::pair{r->connid, WIDTH(r->connid)}, {r->objname, WIDTH(r->objname)},
                               {r->openopts, WIDTH(r->openopts)}, {r->extconn, WIDTH(r->extconn)},
                               {r->conn, WIDTH(r->conn)}, {r->utopicstr, WIDTH(r->utopicstr)},
                               {r->subid, WIDTH(r->subid)}, {r->usubname, WIDTH(r->usubname)},
                               {r->dest, WIDTH(r->dest)}, {r->destqmgr, WIDTH(r->destqmgr)}})
    Blank(column, width);
  r->hstate = -1;
  r->objtype = -1;
  r->qsgdisp = -2;
  r->astate = 255;
  r->reada = 255;
}

// Clearing the caller's pointer matters as much as the delete: a nil pointer is what makes a data
// function start a new inquiry. A caller that calls again after the 0 therefore begins a fresh
// walk.
int Finish(DemandRequest** request) {
  delete *request;
  *request = nullptr;
  return 0;
}

// One reply of a walk that hands out both kinds of row.
int NextMixed(VYD_ConnRow* row, DemandRequest** request, std::int32_t* kind) {
  // The reply belongs to this function once it is handed out, and is deleted after parsing; the
  // row holds its values in its own columns.
  PCFMessage* reply = NextReplyWithParameters(*request);
  if (reply == nullptr) return Finish(request);
  *kind = GetConnInfoType(reply);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("GetConnInfoType(pPCF)=%d\n", *kind);
  // A reply of neither kind leaves the row untouched and still returns 1, so the caller has to
  // look at *kind before reading either member of the union.
  if (*kind == kConnReply) ParseConnAppStatus(reply, &row->app);
  else if (*kind == kHandleReply) ParseConnObjStatus(reply, &row->obj);
  delete reply;
  return 1;
}

// The template ties the parser to the row type, so a connection parser cannot be handed a handle
// row. The reply's kind is not looked at here.
template <typename Row>
int NextRow(Row* row, DemandRequest** request, void (*parse)(PCFMessage*, Row*)) {
  PCFMessage* reply = NextReplyWithParameters(*request);
  if (reply == nullptr) return Finish(request);
  parse(reply, row);
  delete reply;
  return 1;
}

}  // namespace

DemandRequest* MakeQConnRequest(std::int32_t requestType, const char* connectionId) {
  // Room for the 48 digits of a connection id and a terminator.
  char text[49];
  CopyObjectName(text, connectionId);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing Connection request type=%d, connectionid=[%s]\n", requestType, text);
  // Text first, then type: the order of the arguments selects the constructor for a connection id.
  // MakeObjNameRequest passes the type first, which selects the one for an object name.
  auto* command = new DisplayConnAppCommand(text, requestType, kReplyTimeout);
  if (command == nullptr) RAS1_PRINTF("Error on new commandaa\n");
  return RunDemandRequest(command, kTexts, DemandFailureRule::kAlways, "MakeQConnRequest", nullptr);
}

// Same course as MakeQConnRequest, but the inquiry is narrowed by an object's name and type
// instead of a connection id.
DemandRequest* MakeObjNameRequest(std::int32_t requestType, const char* objectName, std::int32_t objectType) {
  char text[49];
  CopyObjectName(text, objectName);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing Connection request type=%d, objectName=[%s]\n", requestType, text);
  auto* command = new DisplayConnAppCommand(requestType, text, objectType, kReplyTimeout);
  if (command == nullptr) RAS1_PRINTF("Error on new commandaa\n");
  return RunDemandRequest(command, kTexts, DemandFailureRule::kAlways, "MakeObjNameRequest", nullptr);
}

// Both values are collected before anything is decided, so the order of the parameters in the
// reply does not matter. With information type 1113, an object type of 1 gives 1112, while a reply
// without one keeps the -1 and gives 1111. Any other information type is returned as it came, and
// 0 means the reply had none.
std::int32_t GetConnInfoType(PCFMessage* reply) {
  std::int32_t info = 0;
  std::int32_t objectType = -1;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    if (p.Type() != pcf::kInteger) return;
    if (p.Parameter() == 1110) info = p.IntegerValue();
    if (p.Parameter() == 1016) objectType = p.IntegerValue();
  });
  if (info == 1113) return objectType >= 1 ? kHandleReply : kConnReply;
  return info;
}

void ParseConnAppStatus(PCFMessage* reply, vyd_qmconnapp_row* row) {
  InitialApp(row);
  // Date and time of one moment arrive as two separate parameters, in no order this code relies
  // on. They are kept here, date in [0] and time in [1], until the whole reply has been read.
  char uowStart[2][13] = {"", ""};
  char uowLogStart[2][13] = {"", ""};
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    int length = 0;
    switch (p.Parameter()) {
      case 7006: PutConnectionId(row->connid, row->extconn, row->conn, p); break;
      case 3058: PutText(row->appltag, WIDTH(row->appltag), p); break;
      case 1: PutInteger(&row->appltype, p); break;
      case 3081: PutText(row->asid, WIDTH(row->asid), p); break;
      case 3501: PutText(row->channel, WIDTH(row->channel), p); break;
      case 3506: PutText(row->conname, WIDTH(row->conname), p); break;
      case 1108: PutHex8(row->connopts, p); break;
      case 3088: PutText(row->originname, WIDTH(row->originname), p); break;
      case 7008:
        // The origin unit-of-work id only when the reply carries all of it.
        if (BytesOf(p, &length) != nullptr && length >= WIDTH(row->nid)) PutText(row->nid, WIDTH(row->nid), p);
        break;
      case 1024: PutInteger(&row->pid, p); break;
      case 3082: PutText(row->psbname, WIDTH(row->psbname), p); break;
      case 3083: PutText(row->pstid, WIDTH(row->pstid), p); break;
      // BytesOf sets the length, so it has to be evaluated before the length is compared; &&
      // guarantees that order.
      case 7009:
        // Formatted from its 8 bytes: a shorter one is not read.
        if (const unsigned char* id = BytesOf(p, &length); id != nullptr && length >= 8)
          VYD_FormatQMURID(row->qmurid, id, WIDTH(row->qmurid));
        break;
      case 3064: PutText(row->uowlog, WIDTH(row->uowlog), p); break;
      case 3084: PutText(row->taskno, WIDTH(row->taskno), p); break;
      case 1025: PutInteger(&row->tid, p); break;
      case 3085: PutText(row->transid, WIDTH(row->transid), p); break;
      // The smallest of three limits counts: the reply's length, 128 bytes and half the column
      // width.
      case 7005: PutHex(row->exturid, WIDTH(row->exturid), 128, p); break;
      case 3060: KeepText(uowStart[0], 12, p); break;
      case 3061: KeepText(uowStart[1], 8, p); break;
      case 3062: KeepText(uowLogStart[0], 12, p); break;
      case 3063: KeepText(uowLogStart[1], 8, p); break;
      case 1128: PutInteger(&row->uowstate, p); break;
      case 1132: PutInteger(&row->urtype, p); break;
      case 3025: PutText(row->userid, WIDTH(row->userid), p); break;
      case 1308: PutInteger(&row->astate, p); break;
      default: break;
    }
  });
  // Joined after the loop, because inside it the second half of a pair might not have been seen
  // yet.
  PutDateTime(row->uowlogd_t, uowLogStart[0], uowLogStart[1]);
  PutDateTime(row->uowstd_t, uowStart[0], uowStart[1]);
}

// Works like ParseConnAppStatus, with no value that needs a second parameter. The topic string and
// the subscription name go through PutUTF8Text, unlike the other texts.
void ParseConnObjStatus(PCFMessage* reply, vyd_qmconnobj_row* row) {
  InitialObj(row);
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 7006: PutConnectionId(row->connid, row->extconn, row->conn, p); break;
      case 1028: PutInteger(&row->hstate, p); break;
      case 3046: PutText(row->objname, WIDTH(row->objname), p); break;
      case 1016: PutInteger(&row->objtype, p); break;
      case 1022: PutHex8(row->openopts, p); break;
      case 63: PutInteger(&row->qsgdisp, p); break;
      case 1308: PutInteger(&row->astate, p); break;
      case 189: PutInteger(&row->reada, p); break;
      case 2094: PutUTF8Text(row->utopicstr, WIDTH(row->utopicstr), p); break;
      case 7016: PutHex(row->subid, WIDTH(row->subid), 24, p); break;
      case 3152: PutUTF8Text(row->usubname, WIDTH(row->usubname), p); break;
      case 3154: PutText(row->dest, WIDTH(row->dest), p); break;
      case 3153: PutText(row->destqmgr, WIDTH(row->destqmgr), p); break;
      default: break;
    }
  });
}

// The inquiry covers all connections, so the walk yields one row for each reply that holds
// parameters.
int VYD_GetConnApp(vyd_qmconnapp_row* row, DemandRequest** request, const char*) {
  if (*request == nullptr) *request = MakeQConnRequest(DisplayConnAppCommand::kAllConnections, "*");
  if (*request == nullptr) return 0;
  return NextRow(row, request, ParseConnAppStatus);
}

int VYD_GetConnObj(vyd_qmconnobj_row* row, DemandRequest** request, const char*, const char* connectionId) {
  // A null id is traced as an empty text, because %s must not be given a null pointer.
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("connectionid in VYD_GetConnObj() is [%s]\n", connectionId != nullptr ? connectionId : "");
  if (*request == nullptr) {
    // The "*" changes the request type as well as the id. The id matters only on the call that
    // starts the walk; a different one passed later does not alter the rows.
    const bool all = connectionId != nullptr && std::strcmp(connectionId, "*") == 0;
    *request = MakeQConnRequest(all ? DisplayConnAppCommand::kAllHandles : DisplayConnAppCommand::kHandlesOfOne,
                                connectionId);
  }
  if (*request == nullptr) return 0;
  return NextRow(row, request, ParseConnObjStatus);
}

int VYD_GetAppByConn(vyd_qmconnapp_row* row, DemandRequest** request, const char*, const char* connectionId) {
  if (*request == nullptr) *request = MakeQConnRequest(DisplayConnAppCommand::kOneConnection, connectionId);
  if (*request == nullptr) return 0;
  return NextRow(row, request, ParseConnAppStatus);
}

int VYD_GetConnObjByObject(vyd_qmconnobj_row* row, DemandRequest** request, const char*, const char* objectName,
                           std::int32_t objectType) {
  if (*request == nullptr)
    *request = MakeObjNameRequest(DisplayConnAppCommand::kHandlesByObject, objectName, objectType);
  if (*request == nullptr) return 0;
  return NextRow(row, request, ParseConnObjStatus);
}

// Takes the same name and type as VYD_GetConnObjByObject but asks with kBothByObject, and fills a
// connection row from each reply.
int VYD_GetConnAppByObject(vyd_qmconnapp_row* row, DemandRequest** request, const char*, const char* objectName,
                           std::int32_t objectType) {
  if (*request == nullptr) *request = MakeObjNameRequest(DisplayConnAppCommand::kBothByObject, objectName, objectType);
  if (*request == nullptr) return 0;
  return NextRow(row, request, ParseConnAppStatus);
}

// The kind is worked out anew for each reply, so connection and handle rows may come in any mix.
int VYD_GetAppObjAll(VYD_ConnRow* row, DemandRequest** request, const char*, std::int32_t* kind) {
  if (*request == nullptr) *request = MakeQConnRequest(DisplayConnAppCommand::kAllBoth, "*");
  if (*request == nullptr) return 0;
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("DemandRequest(PCF Message) ResponseCount()=%d\n", (*request)->ResponseCount());
  return NextMixed(row, request, kind);
}

// *typeOrKind changes meaning during the walk: a 5 passed in for the request is overwritten with,
// say, 1111 by the same call. It must be set to a request type again before another walk is
// started, or the last reply kind would be sent as the type.
int VYD_GetConnAppbyConnId(VYD_ConnRow* row, DemandRequest** request, const char*, const char* connectionId,
                           std::int32_t* typeOrKind) {
  if (*request == nullptr) *request = MakeQConnRequest(*typeOrKind, connectionId);
  if (*request == nullptr) return 0;
  return NextMixed(row, request, typeOrKind);
}
