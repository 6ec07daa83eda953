/*
 * Runs a demand command to a request whose replies can be walked, then cuts, converts and defaults
 * reply parameters into fixed-width columns. Both RunDemandRequest forms end in
 * RunDemandRequestLogged, which executes the request and applies the failure rule. A caller then
 * takes replies through NextReplyWithParameters or NextAnsweredReply and hands each parameter's
 * cursor to the Put and Keep functions, whose text readers get pointer and length from TextOf. The
 * request and the replies taken from it are the caller's to delete.
 */
#include "requests/DemandInquiry.h"

#include <chrono>
#include <cstring>
#include <new>

#include "engine/DemandCommand.h"
#include "engine/DemandRequest.h"
#include "engine/VYD_FindOriginNode.h"
#include "engine/VYD_Originnode_Data.h"
#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/UTF8Helpers.h"
#include "juv/ras1.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DemandInquiry");

namespace {

constexpr std::int32_t kNoStorage = 9005;
constexpr std::int32_t kObjectDamagedReason = 2101;

void LogFailure(int message, std::int32_t rc, std::int32_t cc, std::int32_t reason, const char* object,
                const char* qmgr) {
  if (g_log) g_log->LogMessage(message, rc, cc, reason, object, qmgr);
}

}  // namespace

char* NewText(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  char* out = new (std::nothrow) char[n];
  if (out != nullptr) std::memcpy(out, text, n);
  return out;
}

// The 48-character bound is tested first in the loop, so a field without a terminator is not read
// past its end. "QM1" followed by blanks gives "QM1"; null gives an empty text.
void CopyManagerName(char* buffer, const char* qmgr) {
  std::size_t n = 0;
  if (qmgr != nullptr)
    while (n < 48 && qmgr[n] != '\0' && qmgr[n] != ' ') ++n;
  if (n > 0) std::memcpy(buffer, qmgr, n);
  buffer[n] = '\0';
}

// Unlike CopyManagerName, this keeps blanks, so a blank-padded name stays padded. Null gives an
// empty text.
void CopyObjectName(char* buffer, const char* name) {
  std::size_t n = name != nullptr ? strnlen(name, 48) : 0;
  if (n > 0) std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

namespace {

struct TextInserts {
  int message;
  const char* object;
  const char* qmgr;
  std::int32_t* reason;      // may be null
  std::int32_t quietReason;  // 0: every failure is logged
};

void LogTextFailure(const void* context, std::int32_t rc, std::int32_t cc, std::int32_t reason) {
  const auto* inserts = static_cast<const TextInserts*>(context);
  // The reason is stored before the quiet test, so the caller learns of a failure even when it is
  // not logged.
  if (inserts->reason != nullptr) *inserts->reason = reason;
  if (inserts->quietReason != 0 && reason == inserts->quietReason) return;
  LogFailure(inserts->message, rc, cc, reason, inserts->object, inserts->qmgr);
}

}  // namespace

DemandRequest* RunDemandRequest(DemandCommand* command, const DemandInquiryTexts& texts, DemandFailureRule rule,
                                const char* object, const char* qmgr) {
  return RunDemandRequest(command, texts, rule, object, qmgr, nullptr, 0);
}

DemandRequest* RunDemandRequest(DemandCommand* command, const DemandInquiryTexts& texts, DemandFailureRule rule,
                                const char* object, const char* qmgr, std::int32_t* reason,
                                std::int32_t quietReason) {
  // The inserts live in this stack frame, which is enough because the logger is called only before
  // RunDemandRequestLogged returns.
  const TextInserts inserts{texts.message, object, qmgr, reason, quietReason};
  return RunDemandRequestLogged(command, texts, rule, &LogTextFailure, &inserts);
}

DemandRequest* RunDemandRequestLogged(DemandCommand* command, const DemandInquiryTexts& texts,
                                      DemandFailureRule rule, DemandFailureLogger logFailure, const void* context) {
  // A null command is logged as return code 9005 with completion code and reason 0, so callers
  // need not test their own allocation first.
  if (command == nullptr) {
    if (g_log) g_log->LogMessage(3, "DemandCommand");
    logFailure(context, kNoStorage, 0, 0);
    return nullptr;
  }
  auto* request = new DemandRequest(command);
  if (request == nullptr) {
    if (g_log) g_log->LogMessage(3, "DemandRequest");
    logFailure(context, kNoStorage, 0, 0);
    delete command;
    return nullptr;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("%s\n", texts.executing);
  // A command the collection thread never took (standby, elsewhere) stays
  // the request's and goes with it.
  const int executed = request->Execute();
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("%s\n", texts.finished);
  if (executed != 0) return request;

  const bool damaged = request->Reason() == kObjectDamagedReason;
  // Under kQueue a 2101 skips the logger altogether, so a `reason` pointer given to
  // RunDemandRequest is not written in that case.
  if (rule != DemandFailureRule::kQueue || !damaged)
    logFailure(context, request->ReturnCode(), request->CompletionCode(), request->Reason());
  // The good replies of a mask inquiry in which one object is damaged are
  // still wanted.
  if (damaged && rule != DemandFailureRule::kAlways) return request;
  // Reached by every failure reason but 2101, and by 2101 under kAlways. Three replies with
  // completion code 1 keep the request; the same three with code 2, or no replies at all, delete
  // it and return null.
  if (request->ResponseCount() == 0 || request->CompletionCode() == 2) {
    delete request;
    return nullptr;
  }
  return request;
}

PCFMessage* NextReplyWithParameters(DemandRequest* request) {
  if (request == nullptr) return nullptr;
  for (PCFMessage* reply = request->GetNextResponse(); reply != nullptr; reply = request->GetNextResponse()) {
    if (reply->NumberParameters() > 0) return reply;
    delete reply;
  }
  return nullptr;
}

PCFMessage* NextAnsweredReply(DemandRequest* request) {
  while (PCFMessage* reply = NextReplyWithParameters(request)) {
    // Only completion code 2 counts as failed; a reply with warning code 1 is still returned.
    if (reply->CompCode() != 2) return reply;
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("Reply with CompCode=%d, Reason=%d passed over\n", reply->CompCode(), reply->Reason());
    delete reply;
  }
  return nullptr;
}

void DeleteReply(PCFMessage* reply) { delete reply; }
void DeleteRequest(DemandRequest* request) { delete request; }

std::int32_t ReplyParameterCount(PCFMessage* reply) { return reply != nullptr ? reply->NumberParameters() : 0; }

void TraceParameterCount(std::int32_t count) {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Number of PCF message parameters: %d\n", count);
}

void TraceParameter(std::int32_t id) {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("PCF parameter: %d\n", id);
}

namespace {
// Characters of the text under the cursor and how many there are; null for
// anything that is not a string or byte string.
const char* TextOf(const PCFMessageIterator& p, int* length) {
  const std::int32_t type = p.Type();
  if (type != pcf::kString && type != pcf::kByteString) {
    *length = 0;
    return nullptr;
  }
  *length = p.StringLength();
  return p.String();
}
}  // namespace

void PutText(char* column, int width, const PCFMessageIterator& p) {
  int length = 0;
  const char* text = TextOf(p, &length);
  if (text == nullptr || width <= 0) return;
  const int n = length < width ? length : width;
  if (n > 0) std::memcpy(column, text, static_cast<std::size_t>(n));
}

namespace {
int PutUTF8(char* column, int width, const PCFMessageIterator& p, UTF8Keep keep) {
  int length = 0;
  const char* text = TextOf(p, &length);
  if (text == nullptr || width <= 0) return 0;
  // Replies arrive in the queue manager's own code page.
  const VYD_Originnode_Data* origin = VYD_FindOriginNode(nullptr);
  const int ccsid = origin != nullptr ? origin->CCSID() : 0;
  int whole = 0;
  PutUTF8Column(column, width, text, length, ccsid, UTF8Pad::kBlanks, keep, &whole);
  // A result above `width` tells the caller that the text was cut: 70 for a 64-byte column means
  // at least 6 bytes did not fit.
  return whole;
}
}  // namespace

int PutUTF8Text(char* column, int width, const PCFMessageIterator& p) {
  return PutUTF8(column, width, p, UTF8Keep::kBeginning);
}

int PutUTF8TextTail(char* column, int width, const PCFMessageIterator& p) {
  return PutUTF8(column, width, p, UTF8Keep::kEnd);
}

void PutHex(char* column, int width, const PCFMessageIterator& p) {
  int length = 0;
  const char* bytes = TextOf(p, &length);
  if (bytes == nullptr || width < 2 || length <= 0) return;
  // Only whole bytes are written: with width 5 and 10 bytes, count is 2 and four digits go out,
  // leaving the fifth position as it was.
  const int count = length < width / 2 ? length : width / 2;
  VYD_HexToChars(column, reinterpret_cast<const unsigned char*>(bytes), 2 * count, count, 1);
}

void KeepText(char* buffer, int limit, const PCFMessageIterator& p) {
  int length = 0;
  const char* text = TextOf(p, &length);
  // The cut comes before the trimming, so blanks exposed by the cut go too: "AB  CD" with limit 4
  // is kept as "AB". Trailing null characters are dropped like blanks.
  int n = text == nullptr ? 0 : (length < limit ? length : limit);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  if (n > 0) std::memcpy(buffer, text, static_cast<std::size_t>(n));
  buffer[n < 0 ? 0 : n] = '\0';
}

void PutPair(std::int32_t* first, std::int32_t* second, const PCFMessageIterator& p) {
  if (p.Type() == pcf::kIntegerList && p.Count() == 2) {
    *first = static_cast<std::int32_t>(p.ListValue(0));
    *second = static_cast<std::int32_t>(p.ListValue(1));
    return;
  }
  *first = -1;
  *second = -1;
}

std::int32_t FirstListValue(const PCFMessageIterator& p, std::int32_t otherwise) {
  if (p.Type() == pcf::kIntegerList && p.Count() >= 1) return static_cast<std::int32_t>(p.ListValue(0));
  // A plain integer is accepted as if it were a list of one.
  if (p.Type() == pcf::kInteger) return p.IntegerValue();
  return otherwise;
}

bool PutDateTime(char* column, const char* date, const char* time) {
  // A false return leaves the column untouched, so the caller has to fill it, with NoTimestamp for
  // example.
  if (date[0] == '\0' || time[0] == '\0') return false;
  VYD_FormatDateTime(column, VYD_DT_PCF, date, time);
  return true;
}

void Blank(char* column, int width) {
  if (width > 0) std::memset(column, ' ', static_cast<std::size_t>(width));
}

void NoTimestamp(char* column) { std::memset(column, '0', VYD_TIMESTAMP_LEN); }

char* WholeText(const PCFMessageIterator& p) {
  int length = 0;
  const char* text = TextOf(p, &length);
  if (text == nullptr || length < 0) return nullptr;
  char* copy = new (std::nothrow) char[static_cast<std::size_t>(length) + 1];
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, static_cast<std::size_t>(length));
  // A text of length 0 gives an empty string, not null. A byte string may hold null characters
  // inside, and C string functions stop at the first.
  copy[length] = '\0';
  return copy;
}

// Each limit leaves one byte of its buffer for the terminator. A matching id returns true even
// when the parameter was no text; the kept text is then empty and PutDateTime refuses it.
bool ReplyDateTime::Keep(std::int32_t id, std::int32_t dateId, std::int32_t timeId, const PCFMessageIterator& p) {
  if (id == dateId) {
    KeepText(date, 12, p);
    return true;
  }
  if (id == timeId) {
    KeepText(time, 8, p);
    return true;
  }
  return false;
}

// The reply stays the caller's to delete whichever way this answers; completion code 1 counts as
// usable.
bool UsableReply(PCFMessage* reply) {
  if (reply == nullptr) return false;
  if (reply->CompCode() == 2) {
    if (RAS1_FLAGS() & RAS1_ERROR) {
      RAS1_PRINTF("Completion Code: %d\n", reply->CompCode());
      RAS1_PRINTF("Reason Code: %d\n", reply->Reason());
    }
    return false;
  }
  if ((RAS1_FLAGS() & RAS1_DETAIL) && reply->Data() != nullptr)
    RAS1_DUMP(reply->Data(), reply->DataLength(), "PCF response message is:");
  return true;
}

namespace {
std::int64_t SteadyNanoseconds() {
  // The steady clock does not jump when the system time is set, so a difference is never negative.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

DemandStopwatch::DemandStopwatch() : startNanoseconds_(SteadyNanoseconds()) {}

DemandStopwatch::~DemandStopwatch() {
  // The flag is tested only here, so tracing switched on midway still reports the whole time.
  // 2500000000 nanoseconds print as 2.50.
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Request took %.2f seconds.\n", static_cast<double>(SteadyNanoseconds() - startNanoseconds_) / 1e9);
}
