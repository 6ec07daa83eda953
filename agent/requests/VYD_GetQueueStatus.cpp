/*
 * Inquires queue status or open handles and turns each reply into one table row.
 * MakeRequestQueueStatus swaps a monitored alias for its base queue before running the command,
 * and the parsers put the caller's name back into the row. Both walk functions create the request
 * when the caller's pointer is null, delete each reply once it is parsed, and release the request
 * when no reply is left. The manager's lock is held only for the alias lookup and is released
 * before the command runs.
 */
#include "requests/VYD_GetQueueStatus.h"

#include <cstring>
#include <new>

#include "engine/DemandRequest.h"
#include "engine/DisplayQStatusCommand.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Conversions.h"
#include "foundation/PZLockGuard.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetQueueStatus");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kTexts{111, "Executing queue status command now.",
                                    "Finished executing queue status command now."};

#define WIDTH(field) static_cast<int>(sizeof(field))

// An asterisk anywhere in the name counts, not just one at the end.
bool IsMask(const char* name) { return name != nullptr && std::strchr(name, '*') != nullptr; }

// The base queue of a monitored alias queue named `name`, into `base`
// (49 bytes); false when the name is no such alias.
bool AliasBase(const char* name, char* base) {
  ZBManagerResource* manager = g_monitoredManager;
  if (manager == nullptr) return false;
  char padded[QueueResource::kNameWidth + 1];
  std::memset(padded, ' ', QueueResource::kNameWidth);
  // Bounded so that a longer name is cut to the key's width instead of running past the buffer.
  std::size_t n = strnlen(name, QueueResource::kNameWidth);
  std::memcpy(padded, name, n);
  padded[QueueResource::kNameWidth] = '\0';
  bool found = false;
  // Held until the return, because text is obtained from the queue's current sample and has to be
  // copied out before the lock goes.
  PZLockGuard lock(manager->ResourceLock());
  if (MonitoredResource* queue = manager->Queues().Find(padded, QueueResource::kNameWidth, 0)) {
    Sample& sample = queue->CurrentSample();
    const char* text = nullptr;
    std::int32_t length = sample.Find3(2002, &text);
    // Type 3 is an alias queue, and parameter 2002 names its base.
    if (sample.QueueType() == 3 && text != nullptr) {
      // The cap keeps the terminator within the 49 bytes of base. Trailing blanks and nulls are
      // then dropped: a 48-byte field holding a 6-character name ends at length 6, and one of
      // blanks alone ends at 0 and counts as no alias.
      if (length > 48) length = 48;
      while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
      if (length > 0) {
        std::memcpy(base, text, static_cast<std::size_t>(length));
        base[length] = '\0';
        found = true;
      }
    }
  }
  return found;
}

// Without a mask the caller's name is the one shown (an alias in place of
// its base queue).
void ShowCallerName(char* qname, const char* name) {
  // With a mask, one request can return many queues, so the name in the reply is the only one that
  // fits the row.
  if (name == nullptr || IsMask(name)) return;
  char padded[48];
  // The column holds blank-padded text without a terminator, so the name is brought to the same
  // form before comparing and copying. The copy writes 48 bytes, which qname must have room for.
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, name, strnlen(name, sizeof padded));
  if (std::memcmp(padded, qname, sizeof padded) != 0) std::memcpy(qname, padded, sizeof padded);
}

}  // namespace

DemandRequest* MakeRequestQueueStatus(int type, const char* name, const char* qmgr) {
  char manager[49];
  char object[49];
  CopyManagerName(manager, qmgr);
  CopyObjectName(object, name);
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Processing Queue status request type=%d, queue=%s, qmgr=%s\n", type, object, manager);
  char inquired[49];
  // Starts as the caller's name. AliasBase writes to it only on success, so any other name is
  // inquired unchanged.
  std::memcpy(inquired, object, sizeof inquired);
  // The order of the tests matters: AliasBase does the substitution, so it has to run before the
  // trace flag is checked, or the base queue would be used only while tracing. Masks are not
  // looked up.
  if (!IsMask(object) && AliasBase(object, inquired) && (RAS1_FLAGS() & RAS1_FLOW))
    RAS1_PRINTF("Queue status requested for alias queue name; Base queue name used = %s\n", inquired);
  auto* command = new DisplayQStatusCommand(inquired, type, kReplyTimeout);
  // The command carries the base queue's name, while the request is run under the name the caller
  // gave.
  return RunDemandRequest(command, kTexts, DemandFailureRule::kChannel, object, manager);
}

void ParseQueueStatus(PCFMessage* reply, const char* name, vyd_qmq_qu_st_row* row, int* accepted) {
  Blank(row->qname, WIDTH(row->qname));
  row->uncom = 0;
  // A reply without a depth leaves 0 here, so the non-empty filter in VYD_GetQueueStatus skips it.
  row->curdepth = 0;
  row->ninput = 0;
  row->noutput = 0;
  row->qsgdisp = -2;
  row->msgage = -1;
  row->qtimes = -1;
  row->qtimel = -1;
  NoTimestamp(row->lgdat_tim);
  NoTimestamp(row->lpdat_tim);
  row->monq = -1;
  Blank(row->medialog, WIDTH(row->medialog));
  *accepted = 0;
  // Each pair holds the date in [0] and the time in [1], which arrive as separate parameters and
  // are joined after the loop.
  char put[2][13] = {"", ""};
  char got[2][13] = {"", ""};
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 2016: PutText(row->qname, WIDTH(row->qname), p); break;
      case 3073: PutText(row->medialog, WIDTH(row->medialog), p); break;
      // The result of PutInteger is not checked, so in this parser the presence of a listed
      // parameter is enough to accept the reply.
      case 1027: PutInteger(&row->uncom, p); break;
      case 3: PutInteger(&row->curdepth, p); break;
      case 17: PutInteger(&row->ninput, p); break;
      case 18: PutInteger(&row->noutput, p); break;
      case 1227: PutInteger(&row->msgage, p); break;
      case 123: PutInteger(&row->monq, p); break;
      // One parameter brings two integers, which are split over two columns.
      case 1226: PutPair(&row->qtimes, &row->qtimel, p); break;
      case 3128: KeepText(put[0], 12, p); return;
      case 3129: KeepText(put[1], 8, p); return;
      case 3130: KeepText(got[0], 12, p); return;
      case 3131: KeepText(got[1], 8, p); return;
      default: return;
    }
    *accepted = 1;
  });
  if (PutDateTime(row->lgdat_tim, got[0], got[1])) *accepted = 1;
  if (PutDateTime(row->lpdat_tim, put[0], put[1])) *accepted = 1;
  // Runs last so that the name from the reply cannot overwrite the caller's. It does not touch
  // accepted, so a reply is not accepted for the caller's name alone.
  ShowCallerName(row->qname, name);
}

// Has no accepted flag: each reply passed in yields a row, with defaults where parameters are
// absent.
void ParseQueueHandleStatus(PCFMessage* reply, const char* name, vyd_qmq_hdl_st_row* row) {
  Blank(row->qname, WIDTH(row->qname));
  Blank(row->appltag, WIDTH(row->appltag));
  row->appltype = -1;
  row->oinput = 0;
  row->ooutput = 0;
  row->obrowse = 0;
  row->oinquire = 0;
  row->oset = 0;
  Blank(row->userid, WIDTH(row->userid));
  row->pid = -1;
  row->tid = -1;
  // Some columns, such as this one, rrsurid and trvoreg, have no case in the switch below and stay
  // blank.
  Blank(row->asid, WIDTH(row->asid));
  Blank(row->chname, WIDTH(row->chname));
  Blank(row->chconnam, WIDTH(row->chconnam));
  Blank(row->trvotask, WIDTH(row->trvotask));
  Blank(row->trvotrans, WIDTH(row->trvotrans));
  Blank(row->qubpsb, WIDTH(row->qubpsb));
  Blank(row->qubpst, WIDTH(row->qubpst));
  Blank(row->rrsurid, WIDTH(row->rrsurid));
  row->qsgdisp = -2;
  Blank(row->qmurid, WIDTH(row->qmurid));
  Blank(row->urid, WIDTH(row->urid));
  row->urtype = -1;
  row->hstate = -1;
  Blank(row->trvoreg, WIDTH(row->trvoreg));
  row->astate = 255;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 2016: PutText(row->qname, WIDTH(row->qname), p); break;
      case 3058: PutText(row->appltag, WIDTH(row->appltag), p); break;
      case 1: PutInteger(&row->appltype, p); break;
      case 1098: PutInteger(&row->oinput, p); break;
      case 1099: PutInteger(&row->ooutput, p); break;
      case 1102: PutInteger(&row->obrowse, p); break;
      case 1101: PutInteger(&row->oinquire, p); break;
      case 1100: PutInteger(&row->oset, p); break;
      case 3025: PutText(row->userid, WIDTH(row->userid), p); break;
      case 1024: PutInteger(&row->pid, p); break;
      case 1025: PutInteger(&row->tid, p); break;
      case 3501: PutText(row->chname, WIDTH(row->chname), p); break;
      case 3506: PutText(row->chconnam, WIDTH(row->chconnam), p); break;
      case 7009:
        // The recovery id is two native words: only a complete one is shown.
        if (p.Type() == pcf::kByteString && p.StringLength() >= 8)
          VYD_FormatQMURID(row->qmurid, reinterpret_cast<const unsigned char*>(p.String()), WIDTH(row->qmurid));
        break;
      case 7005:
        if (p.Type() == pcf::kByteString && p.String() != nullptr) {
          // Two digits a byte, the rest of the column left blank.
          const int digits = p.StringLength() * 2 < WIDTH(row->urid) ? p.StringLength() * 2 : WIDTH(row->urid);
          // The digit count is capped at the column width, and half of it is the number of bytes
          // read. In a 40-character column, 16 bytes would give 32 digits, and 30 bytes would be
          // cut to 40 digits taken from the first 20.
          VYD_HexToChars(row->urid, reinterpret_cast<const unsigned char*>(p.String()), digits, digits / 2, 1);
        }
        break;
      case 1132: PutInteger(&row->urtype, p); break;
      case 1028: PutInteger(&row->hstate, p); break;
      case 1308: PutInteger(&row->astate, p); break;
      default: break;
    }
  });
  ShowCallerName(row->qname, name);
}

int VYD_GetQueueStatus(vyd_qmq_qu_st_row* row, DemandRequest** request, const char* name, const char* qmgr,
                       int nonEmptyOnly) {
  if (*request == nullptr) *request = MakeRequestQueueStatus(1, name, qmgr);
  if (*request == nullptr) return 0;
  // The row is reset for each reply, so one that was filtered out leaves nothing behind in the
  // next.
  while (PCFMessage* reply = NextAnsweredReply(*request)) {
    int accepted = 0;
    ParseQueueStatus(reply, name, row, &accepted);
    delete reply;
    if (accepted && !(nonEmptyOnly && row->curdepth < 1)) return 1;
  }
  delete *request;
  *request = nullptr;
  return 0;
}

int VYD_GetQueueHandleStatus(vyd_qmq_hdl_st_row* row, DemandRequest** request, const char* name,
                             const char* qmgr) {
  // Type 2 asks for handles instead of queue status; a request started by one walk function must
  // not be continued with the other.
  if (*request == nullptr) *request = MakeRequestQueueStatus(2, name, qmgr);
  if (*request == nullptr) return 0;
  // One reply is enough for a call, as there is no filter here that could reject it.
  if (PCFMessage* reply = NextAnsweredReply(*request)) {
    ParseQueueHandleStatus(reply, name, row);
    delete reply;
    return 1;
  }
  // Reached only when no reply is left; nulling the pointer afterwards keeps the caller from using
  // or deleting the request again.
  delete *request;
  *request = nullptr;
  return 0;
}
