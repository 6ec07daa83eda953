#include "requests/DemandInquiry.h"

#include <cstring>
#include <new>

#include "engine/DemandCommand.h"
#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "foundation/Log.h"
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

void CopyManagerName(char* buffer, const char* qmgr) {
  std::size_t n = 0;
  if (qmgr != nullptr)
    while (n < 48 && qmgr[n] != '\0' && qmgr[n] != ' ') ++n;
  if (n > 0) std::memcpy(buffer, qmgr, n);
  buffer[n] = '\0';
}

void CopyObjectName(char* buffer, const char* name) {
  std::size_t n = name != nullptr ? strnlen(name, 48) : 0;
  if (n > 0) std::memcpy(buffer, name, n);
  buffer[n] = '\0';
}

DemandRequest* RunDemandRequest(DemandCommand* command, const DemandInquiryTexts& texts, DemandFailureRule rule,
                                const char* object, const char* qmgr) {
  if (command == nullptr) {
    if (g_log) g_log->LogMessage(3, "DemandCommand");
    LogFailure(texts.message, kNoStorage, 0, 0, object, qmgr);
    return nullptr;
  }
  auto* request = new DemandRequest(command);
  if (request == nullptr) {
    if (g_log) g_log->LogMessage(3, "DemandRequest");
    LogFailure(texts.message, kNoStorage, 0, 0, object, qmgr);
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
  if (rule != DemandFailureRule::kQueue || !damaged)
    LogFailure(texts.message, request->ReturnCode(), request->CompletionCode(), request->Reason(), object, qmgr);
  // The good replies of a mask inquiry in which one object is damaged are
  // still wanted.
  if (damaged && rule != DemandFailureRule::kAlways) return request;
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

void KeepText(char* buffer, int limit, const PCFMessageIterator& p) {
  int length = 0;
  const char* text = TextOf(p, &length);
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
  if (p.Type() == pcf::kInteger) return p.IntegerValue();
  return otherwise;
}

bool PutDateTime(char* column, const char* date, const char* time) {
  if (date[0] == '\0' || time[0] == '\0') return false;
  VYD_FormatDateTime(column, VYD_DT_PCF, date, time);
  return true;
}

void Blank(char* column, int width) {
  if (width > 0) std::memset(column, ' ', static_cast<std::size_t>(width));
}

void NoTimestamp(char* column) { std::memset(column, '0', VYD_TIMESTAMP_LEN); }
