/*
 * Asks the queue manager for the status of channels and turns its replies into table rows, one per
 * call. VYD_GetChannelStatus sends the inquiry on the first call and leaves the open request with
 * the caller, who passes it back until 0 is returned. ParseChannelStatus fills the row with
 * defaults, then offers each parameter to the integer, pair and text lookups in turn; dates and
 * times are collected on the side and joined at the end.
 */
#include "requests/VYD_GetChannelStatus.h"

#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "engine/DisplayChStatusCommand.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetChannelStatus");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kTexts{123, "Executing channel status command now.",
                                    "Finished executing channel status command now."};

// Needs an array member; applied to a pointer it would give the pointer's size and cut the text
// short.
#define WIDTH(field) static_cast<int>(sizeof(field))

// Resets the row so that nothing from the previous reply remains where this one lacks a parameter.
// Defaults differ by column: traffic totals such as msgs and bytssent begin at 0, most other
// numbers at -1. The columns maxmsgl, kaint, sslcertu and chldisp appear in none of the lookups
// below, so parsing leaves them at the values set here.
void InitialRow(vyd_qmchan_st_row* r) {
  Blank(r->chname, WIDTH(r->chname));
  Blank(r->connam, WIDTH(r->connam));
  r->chltype = -1;
  r->status = -1;
  r->indoubt = -1;
  Blank(r->curluwid, WIDTH(r->curluwid));
  r->curmsgs = -1;
  r->curseqno = -1;
  Blank(r->lstluwid, WIDTH(r->lstluwid));
  r->lstseqno = -1;
  r->batches = -1;
  r->batchsz = -1;
  r->bufsrcvd = 0;
  r->bufssent = 0;
  r->bytsrcvd = 0;
  r->bytssent = 0;
  NoTimestamp(r->chstadttm);
  // Both halves of five of the pairs that RowPair fills; the other three pairs are set singly
  // further down.
  for (std::int32_t* v : {&r->dftcomphdr, &r->lstcomphdr, &r->dftcompmsg, &r->lstcompmsg, &r->stcomprate,
                          &r->ltcomprate, &r->stcomptime, &r->ltcomptime, &r->stexittime, &r->ltexittime})
    *v = -1;
  r->hbint = 0;
  Blank(r->jobname, WIDTH(r->jobname));
  r->kaint = -2;
  Blank(r->locladdr, WIDTH(r->locladdr));
  r->longrts = -1;
  NoTimestamp(r->lstmsgdttm);
  r->maxmsgl = -1;
  r->mcastat = -1;
  Blank(r->mcauser, WIDTH(r->mcauser));
  r->monchl = -1;
  r->msgs = 0;
  r->stnettime = -1;
  r->ltnettime = -1;
  r->npmspeed = -1;
  Blank(r->rappltag, WIDTH(r->rappltag));
  Blank(r->rqmname, WIDTH(r->rqmname));
  r->shortrts = -1;
  Blank(r->sslcerti, WIDTH(r->sslcerti));
  Blank(r->sslcertu, WIDTH(r->sslcertu));
  NoTimestamp(r->sslkeydttm);
  Blank(r->sslpeer, WIDTH(r->sslpeer));
  r->sslrkeys = -1;
  r->stopreq = -1;
  r->substate = -1;
  r->stxbatchsz = -1;
  r->ltxbatchsz = -1;
  r->xqmsgsa = -1;
  r->stxqtime = -1;
  r->ltxqtime = -1;
  Blank(r->xmitqn, WIDTH(r->xmitqn));
  r->chldisp = -2;
  r->chlitype = 1011;
  r->maxshcnv = -1;
  r->curshcnv = -1;
}

// Null means that the id is not a single-integer column, and the parser then tries RowPair. An id
// added here is no longer seen by the later lookups.
std::int32_t* RowInteger(vyd_qmchan_st_row* r, std::int32_t id) {
  switch (id) {
    case 1511: return &r->chltype;
    case 1527: return &r->status;
    case 1528: return &r->indoubt;
    case 1531: return &r->curmsgs;
    case 1532: return &r->curseqno;
    case 1529: return &r->lstseqno;
    case 1537: return &r->batches;
    case 1502: return &r->batchsz;
    case 1539: return &r->bufsrcvd;
    case 1538: return &r->bufssent;
    case 1536: return &r->bytsrcvd;
    case 1535: return &r->bytssent;
    case 1563: return &r->hbint;
    case 1540: return &r->longrts;
    case 1542: return &r->mcastat;
    case 122: return &r->monchl;
    case 1534: return &r->msgs;
    case 1562: return &r->npmspeed;
    case 1541: return &r->shortrts;
    case 1610: return &r->sslrkeys;
    case 1543: return &r->stopreq;
    case 1609: return &r->substate;
    case 1608: return &r->xqmsgsa;
    case 1523: return &r->chlitype;
    case 1616: return &r->maxshcnv;
    case 1617: return &r->curshcnv;
    default: return nullptr;
  }
}

// The traffic counters: 32-bit fields the queue manager counts on past 2^31.
bool IsTrafficCounter(std::int32_t id) { return id >= 1534 && id <= 1539; }

// The two columns an integer-list parameter fills.
bool RowPair(vyd_qmchan_st_row* r, std::int32_t id, std::int32_t** first, std::int32_t** second) {
  // *first takes the list's first value and *second its second: 1611 fills stcomprate and then
  // ltcomprate. For other ids both pointers are left untouched, so they may be used only after a
  // true result.
  switch (id) {
    case 1575: *first = &r->dftcomphdr; *second = &r->lstcomphdr; return true;
    case 1576: *first = &r->dftcompmsg; *second = &r->lstcompmsg; return true;
    case 1611: *first = &r->stcomprate; *second = &r->ltcomprate; return true;
    case 1612: *first = &r->stcomptime; *second = &r->ltcomptime; return true;
    case 1606: *first = &r->stexittime; *second = &r->ltexittime; return true;
    case 1605: *first = &r->stnettime; *second = &r->ltnettime; return true;
    case 1607: *first = &r->stxbatchsz; *second = &r->ltxbatchsz; return true;
    case 1604: *first = &r->stxqtime; *second = &r->ltxqtime; return true;
    default: return false;
  }
}

// Gives the column and its size for a single text parameter. Null leads the parser to the date and
// time ids, which have no column of their own because two of them make one timestamp.
char* RowText(vyd_qmchan_st_row* r, std::int32_t id, int* width) {
  switch (id) {
    case 3501: *width = WIDTH(r->chname); return r->chname;
    case 3506: *width = WIDTH(r->connam); return r->connam;
    case 3532: *width = WIDTH(r->curluwid); return r->curluwid;
    case 3531: *width = WIDTH(r->lstluwid); return r->lstluwid;
    case 3530: *width = WIDTH(r->jobname); return r->jobname;
    case 3520: *width = WIDTH(r->locladdr); return r->locladdr;
    case 3527: *width = WIDTH(r->mcauser); return r->mcauser;
    case 3548: *width = WIDTH(r->rappltag); return r->rappltag;
    case 2017: *width = WIDTH(r->rqmname); return r->rqmname;
    case 3550: *width = WIDTH(r->sslcerti); return r->sslcerti;
    case 3547: *width = WIDTH(r->sslpeer); return r->sslpeer;
    case 3505: *width = WIDTH(r->xmitqn); return r->xmitqn;
    default: *width = 0; return nullptr;
  }
}

}  // namespace

DemandRequest* MakeRequestChannelStatus(const char* name, const char* qmgr) {
  // Room for a 48-character name and the terminator that the %s trace needs.
  char manager[49];
  char object[49];
  CopyManagerName(manager, qmgr);
  CopyObjectName(object, name);
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Processing Channel status channel=%s, qmgr=%s\n", object, manager);
  auto* command = new DisplayChStatusCommand(object, kReplyTimeout);
  return RunDemandRequest(command, kTexts, DemandFailureRule::kChannel, object, manager);
}

// Has no accepted flag, unlike the channel definition parser: whatever reply it is given becomes a
// row, so unusable replies must be held back before the call.
void ParseChannelStatus(PCFMessage* reply, const char*, vyd_qmchan_st_row* row) {
  InitialRow(row);
  char lastMessage[2][13] = {"", ""};
  char started[2][13] = {"", ""};
  char keyReset[2][13] = {"", ""};
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    const std::int32_t id = p.Parameter();
    std::int32_t* first = nullptr;
    std::int32_t* second = nullptr;
    int width = 0;
    if (std::int32_t* column = RowInteger(row, id)) {
      // A counter of 3,000,000,000 is above the signed 32-bit limit of 2,147,483,647 and would
      // read as -1,294,967,296 if taken as signed, so ids 1534 to 1539 go through PutCounter.
      if (IsTrafficCounter(id))
        PutCounter(column, p);
      else
        PutInteger(column, p);
    } else if (RowPair(row, id, &first, &second)) {
      PutPair(first, second, p);
    } else if (char* text = RowText(row, id, &width)) {
      PutText(text, width, p);
    } else {
      // Index 0 holds the date and index 1 the time. The ids do not follow one order: for the last
      // message and the start the date has the higher number (3525 and 3529), for the key reset
      // the lower (3558).
      switch (id) {
        case 3525: KeepText(lastMessage[0], 12, p); break;
        case 3524: KeepText(lastMessage[1], 8, p); break;
        case 3529: KeepText(started[0], 12, p); break;
        case 3528: KeepText(started[1], 8, p); break;
        case 3558: KeepText(keyReset[0], 12, p); break;
        case 3559: KeepText(keyReset[1], 8, p); break;
        // An unknown parameter is only traced; the rest of the reply is still parsed and the row
        // still returned.
        default: RAS1_PRINTF("Wrong parameter\n"); break;
      }
    }
  });
  // Joined only after the loop, when both halves have been seen whichever came first.
  PutDateTime(row->chstadttm, started[0], started[1]);
  PutDateTime(row->lstmsgdttm, lastMessage[0], lastMessage[1]);
  PutDateTime(row->sslkeydttm, keyReset[0], keyReset[1]);
}

// *request must be null before the first call. A result of 1 leaves it open for the next reply,
// and a caller that stops there has to delete it. A result of 0 means that the inquiry could not
// be made or that its replies are used up.
int VYD_GetChannelStatus(vyd_qmchan_st_row* row, DemandRequest** request, const char* name, const char* qmgr) {
  if (*request == nullptr) *request = MakeRequestChannelStatus(name, qmgr);
  if (*request == nullptr) return 0;
  if (PCFMessage* reply = NextAnsweredReply(*request)) {
    ParseChannelStatus(reply, name, row);
    delete reply;
    return 1;
  }
  // Deleted and nulled together, so the caller holds no dangling request; a further call would
  // send a new inquiry.
  delete *request;
  *request = nullptr;
  return 0;
}
