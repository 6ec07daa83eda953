/*
 * Reports the queue manager's current status as a row, even when the queue manager cannot be
 * asked. Each call first tests whether a connection succeeds and whether the command queue is open
 * for input, since the status inquiry is answered through that queue. If the test fails,
 * InsertDummyQMStatus derives a row from the connection's reason code; otherwise the inquiry is
 * run, or continued, and ParseCurrentQMStatus fills the row from the next reply.
 */
#include "requests/VYD_GetCurrentQMStatus.h"

#include <cstring>

#include "engine/DemandRequest.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/DisplayCurrentQMStatusCommand.h"
#include "zbaccess/ZBObjectDescriptor.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/zbm.h"

RAS1_UNIT("VYD_GetCurrentQMStatus");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr std::int32_t kTestFailed = 9999;
constexpr DemandInquiryTexts kTexts{117, "Executing inquire qmstatus command now.",
                                    "Finished executing inquire qmstatus command now."};
constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";
// Inquire (0x20) and fail if quiescing (0x2000): the open-input count can
// only be inquired through a handle opened for inquiry.
constexpr std::int32_t kInquireFailIfQuiescing = 0x2020;
constexpr std::int32_t kOpenInputCount = 17;

#define WIDTH(field) static_cast<int>(sizeof(field))

// Leaves qmname alone, which the caller supplies in the same row and which is read again on the
// next call. The parser below stores nothing in culogdsn, relogdsn, chcncur and chcnact, so they
// keep the values given here.
void InitialRow(vyd_qmcurstat_row* r) {
  r->qmstatus = -1;
  r->chinit = -1;
  r->cmdserv = -1;
  r->conns = -1;
  Blank(r->currlog, WIDTH(r->currlog));
  Blank(r->logpath, WIDTH(r->logpath));
  Blank(r->medialog, WIDTH(r->medialog));
  Blank(r->reclog, WIDTH(r->reclog));
  Blank(r->culogdsn, WIDTH(r->culogdsn));
  Blank(r->relogdsn, WIDTH(r->relogdsn));
  r->chcncur = -1;
  r->chcnact = -1;
  r->standby = -1;
}

// Whether the command server holds the command queue open, over a
// connection of its own. A refused connection gives its reason.
bool CommandServerListening(const char* qmgr, std::int32_t* reason) {
  ZBHCONN hconn = 0;
  ZBLONG cc = 0;
  ZBLONG rc = 0;
  char name[48];
  // The name is passed as 48 characters padded with blanks, without a terminator.
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, qmgr, strnlen(qmgr, sizeof name));
  ZBCONN(name, &hconn, &cc, &rc);
  if (cc != ZBCC_OK) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Second connection to %s failed, reason %d\n", qmgr, rc);
    *reason = rc;
    return false;
  }
  ZBObjectDescriptor od(1, kCommandQueue);
  ZBHOBJ hobj = 0;
  ZBOPEN(hconn, od.GetZBOD(), kInquireFailIfQuiescing, &hobj, &cc, &rc);
  ZBLONG inputCount = 0;
  if (cc == ZBCC_OK) {
    const ZBLONG selector = kOpenInputCount;
    ZBLONG ccInq = 0;
    ZBLONG rcInq = 0;
    ZBINQ(hconn, hobj, 1, &selector, 1, &inputCount, 0, nullptr, &ccInq, &rcInq);
    // A failed inquiry counts as nobody listening, the same as a failed open, where the count
    // stays 0.
    if (ccInq != ZBCC_OK) inputCount = 0;
    ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
  }
  // Reached whether or not the open succeeded, so the connection made above is given back on both
  // paths.
  ZBDISC(&hconn, &cc, &rc);
  if (inputCount == 0 && (RAS1_FLAGS() & RAS1_ERROR))
    RAS1_PRINTF("The command server of %s does not hold %s open\n", qmgr, kCommandQueue);
  return inputCount != 0;
}

}  // namespace

// Returns 1 with reason and status untouched when both checks pass. When the connection works but
// the command queue is not held open, reason also stays as the caller set it and only the status
// becomes 9999.
int VYD_TestQMgrStatus(const char* qmgr, std::int32_t* reason, std::int32_t* status) {
  ZBHCONN hconn = 0;
  ZBLONG cc = 0;
  ZBLONG rc = 0;
  char name[48];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, qmgr, strnlen(qmgr, sizeof name));
  ZBCONN(name, &hconn, &cc, &rc);
  if (cc != ZBCC_OK) {
    *reason = rc;
    *status = kTestFailed;
    return 0;
  }
  // Ends the first connection before the command server check makes its own.
  ZBDISC(&hconn, &cc, &rc);
  if (!CommandServerListening(qmgr, reason)) {
    *status = kTestFailed;
    return 0;
  }
  return 1;
}

DemandRequest* MakeCurQMStatusRequest() {
  auto* command = new DisplayCurrentQMStatusCommand(kReplyTimeout);
  return RunDemandRequest(command, kTexts, DemandFailureRule::kAlways, nullptr, nullptr);
}

void ParseCurrentQMStatus(PCFMessage* reply, vyd_qmcurstat_row* row) {
  InitialRow(row);
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 1149: PutInteger(&row->qmstatus, p); break;
      case 1232: PutInteger(&row->chinit, p); break;
      case 1233: PutInteger(&row->cmdserv, p); break;
      case 1230: PutInteger(&row->conns, p); break;
      case 1325: PutInteger(&row->standby, p); break;
      case 3071: PutText(row->currlog, WIDTH(row->currlog), p); break;
      case 3074: PutText(row->logpath, WIDTH(row->logpath), p); break;
      case 3073: PutText(row->medialog, WIDTH(row->medialog), p); break;
      case 3072: PutText(row->reclog, WIDTH(row->reclog), p); break;
      default: break;
    }
  });
}

// Maps a reason to a status: 2059 gives 0, 2161 gives 3, and an unlisted reason gives -1. With
// reason 0 and status 9999, which is a connection that worked without a command server, the row
// shows qmstatus 2 and cmdserv 0.
void InsertDummyQMStatus(std::int32_t reason, std::int32_t status, vyd_qmcurstat_row* row) {
  InitialRow(row);
  switch (reason) {
    case 0: row->qmstatus = 2; break;
    case 1: row->qmstatus = 1; break;
    case 2059: row->qmstatus = 0; break;
    case 2161: row->qmstatus = 3; break;
    case 2162: row->qmstatus = 4; break;
    case 2543:
      row->qmstatus = 5;
      row->standby = 1;
      break;
    default: row->qmstatus = -1; break;
  }
  if (status == kTestFailed) row->cmdserv = 0;
}

// Expects row->qmname to be filled in on entry. A return of 0 has two meanings: the walk is over,
// or the test failed and the row holds the derived status. *placeholder is written only in the
// second case, so a caller must preset it to something other than 0 to tell them apart.
int VYD_GetCurrentQMStatus(vyd_qmcurstat_row* row, DemandRequest** request, int* placeholder) {
  char name[49];
  CopyManagerName(name, row->qmname);
  std::int32_t reason = 0;
  std::int32_t status = 0;
  if (!VYD_TestQMgrStatus(name, &reason, &status)) {
    InsertDummyQMStatus(reason, status, row);
    // A walk the test ends frees what an earlier call left.
    delete *request;
    *request = nullptr;
    *placeholder = 0;
    return 0;
  }
  // The test above is repeated on each call, but the inquiry is sent only when no walk is under
  // way.
  if (*request == nullptr) *request = MakeCurQMStatusRequest();
  if (*request == nullptr) return 0;
  if (PCFMessage* reply = NextReplyWithParameters(*request)) {
    ParseCurrentQMStatus(reply, row);
    delete reply;
    return 1;
  }
  delete *request;
  *request = nullptr;
  return 0;
}
