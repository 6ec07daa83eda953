#include "requests/TakeActionText.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "foundation/UTF8Helpers.h"
#include "history/ActiontLogCollector.h"
#include "requests/AutomationRequest.h"

namespace {
constexpr int kToLocal = 1;
constexpr int kLocalCodePage = 0;
constexpr int kActionColumn = 1024;
}  // namespace

PreparedCommand VYD_PrepareCommandText(const char* command, int isUtf8) {
  PreparedCommand prepared;
  std::string text = command != nullptr ? command : "";
  text.erase(0, text.size() < 3 ? text.size() : 3);
  std::size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  text.erase(0, blanks);
  if (text.compare(0, 4, "RUX:") == 0) {
    text.erase(0, 4);
    prepared.rux = true;
  }
  prepared.original = text;
  bool tooLong = false;
  if (isUtf8 == 1) {
    // Room for the whole conversion, so that its length tells whether it fits.
    std::vector<char> converted(text.size() * 4 + kTakeActionTextMax + 1, '\0');
    ConvertStringToUTF8(kToLocal, converted.data(), static_cast<int>(converted.size()), text.data(),
                        static_cast<int>(text.size()), kLocalCodePage, 0);
    converted.back() = '\0';
    const std::size_t length = std::strlen(converted.data());
    tooLong = length > kTakeActionTextMax;
    if (!tooLong) prepared.text.assign(converted.data(), length);
    // Only a conversion that gives back the very text typed runs it: a
    // character the code page lacks, or a byte that is no UTF-8, would be
    // sent as a substitute, naming another object or another command.
    if (!tooLong && !text.empty()) {
      const std::string back =
          TextToUTF8(prepared.text.data(), static_cast<int>(prepared.text.size()), kLocalCodePage);
      if (back != text.c_str()) {
        prepared.text.clear();
        prepared.why = "command text not convertible to the local code page as typed, not sent";
      }
    }
  } else {
    tooLong = std::strlen(text.c_str()) > kTakeActionTextMax;
    prepared.text = text.substr(0, kTakeActionTextMax);
    prepared.text.resize(std::strlen(prepared.text.c_str()));  // ends at an embedded NUL as a C text would
  }
  if (tooLong) prepared.why = VYD_CommandTooLongWhy(kTakeActionTextMax);
  if (prepared.why.empty()) prepared.why = VYD_EmptyCommandRefusal(prepared.text.c_str());
  return prepared;
}

std::string VYD_EmptyCommandRefusal(const char* text) {
  // Sent, an empty text would reach the queue manager as a command of its
  // own and the action log would show an action nobody asked for.
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c)
    if (*c != ' ') return {};
  return "no command text given, nothing sent";
}

std::string VYD_CommandTooLongWhy(std::size_t limit) {
  return "command text longer than " + std::to_string(limit) + " bytes, not sent";
}

std::string VYD_CommandValueRefusal(const char* value, int length, std::size_t limit) {
  if (value == nullptr || length <= 0) return {};
  const std::size_t used = VYDRequestTextLength(value, static_cast<std::size_t>(length));
  if (used == SIZE_MAX) return "command text holds a zero byte before its end, not sent";
  return used > limit ? VYD_CommandTooLongWhy(limit) : std::string();
}

void VYD_ActionText(char* column, const char* text, bool isUtf8) {
  const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
  // A UTF-8 command is taken through the same conversion, so a byte that is
  // no UTF-8 never reaches the column as it came.
  PutUTF8Column(column, kActionColumn, text, length, isUtf8 ? 1208 : kLocalCodePage, UTF8Pad::kZeros);
}

void VYD_RecordCommand(const char* userId, const char* command, bool isUtf8, int result) {
  ActiontLogCollector* collector = ActiontLogCollector::getInstance();
  if (collector == nullptr) return;
  const TakeActionFacts facts = VYD_TakeActionFacts();
  VYD_ActionRecord record;
  VYD_InitActionRecord(&record, facts.originNode, facts.managerName, facts.hostName);
  VYD_SetActionField(record.userid, sizeof record.userid, userId);
  record.acttype = kActionCommand;
  VYD_ActionText(record.actcmd, command, isUtf8);
  record.zbrsncode = result;
  collector->emitSample(&record);
}

void VYD_LogRefusedCommand(const char* command, const char* requester, const std::string& why, int result) {
  if (g_log == nullptr) return;
  const TakeActionFacts facts = VYD_TakeActionFacts();
  // The log escapes what the requester typed; the texts go in as given.
  const std::string reason =
      "Command refused for user [" + std::string(requester != nullptr ? requester : "") + "]: " + why + ".";
  g_log->LogMessage(88, facts.managerName);
  g_log->LogMessage(89, command != nullptr ? command : "");
  g_log->LogMessage(91, reason.c_str());
  g_log->LogMessage(92, 0, 2, result);
}
