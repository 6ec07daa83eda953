/*
 * Builds an inquire-subscription message from the texts kept by the constructor and from one
 * optional filter text. PCFCommand checks the id, opens the message, parses the filter, then adds
 * the selection, the narrowing filters and the attribute list. A subscription id takes precedence
 * over a name, and a filter's name replaces the constructor's. Any text that cannot be asked for
 * ends the request through EndUnasked instead of widening or shifting the selection.
 */
#include "requests/DisplaySubDemandCmd.h"

#include <cstring>

#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/VYD_JMSFilter.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplaySubDemandCmd");

namespace {

constexpr std::int32_t kNoSubscription = 2428;  // reason of an id no subscription has

// A std::string must not be built from a null pointer, so null becomes empty; for the name,
// hasName_ still tells the two apart.
std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

DisplaySubDemandCmd::DisplaySubDemandCmd(const char* subName, const char* subId, std::int32_t subType,
                                         const char* topicString, const char* destination, const char* destQmgr,
                                         const char* filter, std::int32_t timeoutSeconds, std::int32_t replyLimit)
    : DemandCommand(timeoutSeconds),
      subName_(TextOrEmpty(subName)),
      hasName_(subName != nullptr),
      subId_(TextOrEmpty(subId)),
      subType_(subType),
      topicString_(TextOrEmpty(topicString)),
      destination_(TextOrEmpty(destination)),
      destQmgr_(TextOrEmpty(destQmgr)),
      filter_(TextOrEmpty(filter)) {
  // A limit of 0 comes from a filter that names none: it must not keep every
  // reply away.
  maximumResponses_ = replyLimit > 0 ? replyLimit : -1;
}

DisplaySubDemandCmd::~DisplaySubDemandCmd() = default;

PCFMessage* DisplaySubDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display subscription command generated for subname=%s, subid=%s, type=%d, subTopicStr=%s, "
                "subDest=%s, subDestQmgr=%s.\n",
                subName_.c_str(), subId_.c_str(), subType_, topicString_.c_str(), destination_.c_str(),
                destQmgr_.c_str());
  // An empty id is fine and means selection by name. No message exists yet, hence the nullptr; the
  // refusals further down hand over the one already begun.
  if (!subId_.empty() && !VYD_IsHexText(subId_.c_str(), 48)) return EndUnasked(nullptr, kNoSubscription);
  PCFMessage* message = NewInquiry(176);  // inquire subscription
  if (message == nullptr) return nullptr;

  VYD_JMSFilter filter;
  // Local copies take the filter's values, so the members stay as constructed: a second call
  // starts from the same state, and the command text keeps showing the constructor's name.
  std::string name = subName_;
  bool hasName = hasName_;
  std::int32_t key = 0;
  std::int32_t op = 0;
  std::int32_t number = 0;
  char value[VYD_JMSFilter::kValCapacity + 1] = "";
  const int parsed = filter.parse(filter_.c_str());
  // A filter text refused for a value too long to carry names no
  // subscription that can be asked for: its name or comparison cut short
  // would select others.
  if (parsed < 0) return EndUnasked(message, kNoSubscription);
  if (parsed == 1) {
    name = filter.getGen();
    hasName = true;
    key = filter.getKeyId();
    op = filter.getOperator();
    filter.getValue(value, &number);
  }
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("FILTER: subName='%s', nKeywords=%d, nOperator=%d, nValueInt=%d, pValueStr='%s'\n", name.c_str(),
                key, op, number, value);

  // With an id, no name is sent, not even the filter's. Without one, an empty name that was given
  // is still sent, while a null name with no filter sends neither parameter.
  if (!subId_.empty()) {
    unsigned char id[24];
    // The check at the top guarantees 48 digits here, which fill the 24 bytes exactly.
    VYD_CharsToHex(id, subId_.c_str(), 24, 48);
    message->NewCFBSParameter(7016, id, 24);  // subscription id
  } else if (hasName) {
    message->NewParameter3(3152, name.c_str(), static_cast<std::int32_t>(name.size()), 1208);  // subscription name
  }
  // The filter's own type comparison takes the place of the type.
  if (subType_ != 0 && key != 1289) message->NewParameter1(1289, subType_);
  if (!topicString_.empty())
    message->NewFilter(2094, topicString_.c_str(), static_cast<std::int32_t>(topicString_.size()), 2, 1208);
  if (!destination_.empty())
    message->NewFilter(3154, destination_.c_str(), static_cast<std::int32_t>(destination_.size()), 2, 0);
  // key stays 0 unless a filter was parsed, so nothing is appended without one. If the comparison
  // cannot be added, the request ends, because asking without it would select more subscriptions
  // than the filter allows.
  if (key > 0 && VYD_AppendJMSFilter(message, filter, JMSFilterCommand::kSubscription) < 0)
    return EndUnasked(message, kNoSubscription);
  const std::int32_t all = 1009;
  message->NewParameterList1(1287, 1, &all);  // subscription attributes: all
  if ((RAS1_FLAGS() & RAS1_DETAIL) && message->Data() != nullptr)
    RAS1_DUMP(message->Data(), message->DataLength(), "PCF command is:");
  return FinishInquiry(message);
}

char* DisplaySubDemandCmd::GetCommandDescription() {
  // Follows the same precedence as PCFCommand: the id, when there is one, hides the name.
  if (!subId_.empty()) return Describe("DISPLAY SUB SUBID(", subId_.c_str(), ") ALL");
  return Describe("DISPLAY SUB(", subName_.c_str(), ") ALL");
}
