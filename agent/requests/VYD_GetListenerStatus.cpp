/*
 * Turns listener replies into table rows, one reply for each call that returns 1. Both public
 * walks go through NextListener, which makes the request when the caller holds none, takes the
 * next reply, has ParseListener fill the row and then deletes the reply. A flag passed down this
 * path tells a status walk from a definition walk. The walk's position lives behind the caller's
 * request pointer, so two walks must not share one pointer.
 */
#include "requests/VYD_GetListenerStatus.h"

#include <cstring>

#include "engine/DemandRequest.h"
#include "foundation/UTF8Helpers.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/DisplayLSStatusCommand.h"
#include "requests/DisplayListenerCommand.h"
#include "engine/VYD_FindOriginNode.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetListenerStatus");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kStatusTexts{118, "Executing inquire listener status command now.",
                                          "Finished executing inquire listener status command now."};
constexpr DemandInquiryTexts kDefinitionTexts{132, "Executing inquire listener command now.",
                                              "Finished executing inquire listener command now."};

#define WIDTH(field) static_cast<int>(sizeof(field))

// Gives every column its "not reported" value, so a parameter absent from the reply shows as
// blanks or -1 and not as data left from the row before. The transport type starts at -2, unlike
// the other numbers.
void InitialRow(vyd_qmlsstatus_row* r) {
  Blank(r->lsname, WIDTH(r->lsname));
  r->adapter = -1;
  r->backlog = -1;
  r->commands = -1;
  r->control = -1;
  Blank(r->lsdesc, WIDTH(r->lsdesc));
  Blank(r->ipaddr, WIDTH(r->ipaddr));
  Blank(r->loclname, WIDTH(r->loclname));
  r->ntbnames = -1;
  r->pid = -1;
  r->port = -1;
  r->sessions = -1;
  r->socket = -1;
  NoTimestamp(r->stdat_tim);
  r->status = -1;
  Blank(r->tpname, WIDTH(r->tpname));
  r->trptype = -2;
}

// The description in the queue manager's code page, as UTF-8.
void PutDescription(vyd_qmlsstatus_row* r, const PCFMessageIterator& p) {
  // An empty or missing description returns before the conversion and so keeps the blanks set by
  // InitialRow.
  const int length = p.StringLength();
  if (length < 1 || p.String() == nullptr) return;
  const VYD_Originnode_Data* origin = VYD_FindOriginNode(nullptr);
  // Without an origin node the conversion is still made, with code page 0.
  const int ccsid = origin != nullptr ? origin->CCSID() : 0;
  PutUTF8Column(r->lsdesc, WIDTH(r->lsdesc), p.String(), length, ccsid, UTF8Pad::kZeros);
}

// Fills the row from one reply; `status` adds what only a status reply has.
void ParseListener(PCFMessage* reply, vyd_qmlsstatus_row* row, bool status) {
  InitialRow(row);
  // Date and time come as separate parameters, so both are kept until the loop has seen the whole
  // reply. The sizes are 12 and 8 characters plus a terminator.
  char startDate[13] = "";
  char startTime[9] = "";
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 3554: PutText(row->lsname, WIDTH(row->lsname), p); break;
      case 1519: PutInteger(&row->adapter, p); break;
      case 1602: PutInteger(&row->backlog, p); break;
      case 1520: PutInteger(&row->commands, p); break;
      case 1601: PutInteger(&row->control, p); break;
      case 3555: PutDescription(row, p); break;
      case 3552: PutText(row->ipaddr, WIDTH(row->ipaddr), p); break;
      case 3521: PutText(row->loclname, WIDTH(row->loclname), p); break;
      case 1513: PutInteger(&row->ntbnames, p); break;
      case 1522: PutInteger(&row->port, p); break;
      case 1518: PutInteger(&row->sessions, p); break;
      case 1521: PutInteger(&row->socket, p); break;
      case 3504: PutText(row->tpname, WIDTH(row->tpname), p); break;
      case 1501: PutInteger(&row->trptype, p); break;
      // From here on the parameters count only in a status walk. In a definition walk they are
      // passed over and the columns keep their initial values, pid and status at -1.
      case 1024: if (status) PutInteger(&row->pid, p); break;
      case 1599: if (status) PutInteger(&row->status, p); break;
      case 3556: if (status) KeepText(startDate, 12, p); break;
      case 3557: if (status) KeepText(startTime, 8, p); break;
      default: break;
    }
  });
  // Must follow the loop, since the two halves may arrive in either order. A definition row keeps
  // the empty timestamp from InitialRow.
  if (status) PutDateTime(row->stdat_tim, startDate, startTime);
}

// Shared step of both walks: `make` is called only while *request is nil, so a failed start
// returns 0 with the pointer still nil.
int NextListener(vyd_qmlsstatus_row* row, DemandRequest** request, DemandRequest* (*make)(), bool status) {
  if (*request == nullptr) *request = make();
  if (*request == nullptr) return 0;
  // A damaged listener's failed reply carries nothing but its name: no row.
  if (PCFMessage* reply = NextAnsweredReply(*request)) {
    ParseListener(reply, row, status);
    // The reply belongs to this function once taken, and is freed only after the row has been
    // filled from it.
    delete reply;
    return 1;
  }
  // No further reply: the request is freed and the pointer cleared, so calling again after a 0
  // starts a new inquiry instead of using a deleted one.
  delete *request;
  *request = nullptr;
  return 0;
}

}  // namespace

// One damaged listener must not take the rows of all the others with it.
DemandRequest* MakeLSStatusRequest() {
  return RunDemandRequest(new DisplayLSStatusCommand("*", kReplyTimeout), kStatusTexts, DemandFailureRule::kChannel,
                          nullptr, nullptr);
}

DemandRequest* MakeListenerRequest() {
  return RunDemandRequest(new DisplayListenerCommand("*", kReplyTimeout), kDefinitionTexts,
                          DemandFailureRule::kChannel, nullptr, nullptr);
}

void ParseListenerStatus(PCFMessage* reply, vyd_qmlsstatus_row* row) { ParseListener(reply, row, true); }
void ParseListenerInfo(PCFMessage* reply, vyd_qmlsstatus_row* row) { ParseListener(reply, row, false); }

int VYD_GetListenerStatus(vyd_qmlsstatus_row* row, DemandRequest** request, const char*) {
  return NextListener(row, request, MakeLSStatusRequest, true);
}

int VYD_GetListenerInfo(vyd_qmlsstatus_row* row, DemandRequest** request, const char*) {
  return NextListener(row, request, MakeListenerRequest, false);
}
