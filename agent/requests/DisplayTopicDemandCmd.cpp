#include "requests/DisplayTopicDemandCmd.h"

#include <cstring>

#include "engine/DemandRequest.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/VYD_JMSFilter.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayTopicDemandCmd");

namespace {

constexpr std::size_t kTopicNameLength = 48;
constexpr std::int32_t kUnknownObjectName = 2085;  // reason of a name no topic object has

}  // namespace

DisplayTopicDemandCmd::DisplayTopicDemandCmd(const char* topicName, const char* topicString, const char* filter,
                                             std::int32_t timeoutSeconds, std::int32_t replyLimit)
    : DemandCommand(timeoutSeconds),
      topicName_(topicName != nullptr ? topicName : ""),
      hasName_(topicName != nullptr),
      topicString_(topicString != nullptr ? topicString : ""),
      filter_(filter != nullptr ? filter : "") {
  // A limit of 0 comes from a filter that names none: it must not keep every
  // reply away.
  maximumResponses_ = replyLimit > 0 ? replyLimit : -1;
}

DisplayTopicDemandCmd::~DisplayTopicDemandCmd() = default;

PCFMessage* DisplayTopicDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display topic command generated for topicname=%s, topicstr=%s\n", topicName_.c_str(),
                topicString_.c_str());
  PCFMessage* message = NewInquiry(174);  // inquire topic
  if (message == nullptr) return nullptr;

  VYD_JMSFilter filter;
  std::string name = topicName_;
  bool hasName = hasName_;
  const int parsed = filter.parse(filter_.c_str());
  const bool filtered = parsed == 1;
  if (filtered) {
    name = filter.getGen();
    hasName = true;
    if (RAS1_FLAGS() & RAS1_ERROR) {
      char value[VYD_JMSFilter::kValCapacity + 1] = "";
      std::int32_t number = 0;
      filter.getValue(value, &number);
      RAS1_PRINTF("FILTER: topicName='%s', nKeywords=%d, nOperator=%d, nValueInt=%d, pValueStr='%s'\n",
                  name.c_str(), filter.getKeyId(), filter.getOperator(), number, value);
    }
  }
  // A topic name has at most 48 characters (trailing blanks are padding): a
  // longer one names no topic object, and cut to 48 it would name another
  // one. Nor can a filter text refused for a value too long to carry be
  // asked without selecting other topics. The queue manager is not asked;
  // the request ends as it ends for a name it does not know.
  const std::size_t last = name.find_last_not_of(' ');
  const std::size_t used = last == std::string::npos ? 0 : last + 1;
  if (name.size() > kTopicNameLength) name.resize(used > kTopicNameLength ? used : kTopicNameLength);
  if (parsed < 0 || (hasName && name.size() > kTopicNameLength)) return EndUnasked(message, kUnknownObjectName);

  if (hasName) message->NewParameter2(2092, name.c_str());  // topic name
  message->NewParameter1(1083, 0);                          // cluster information
  if (!topicString_.empty())
    message->NewFilter(2094, topicString_.c_str(), static_cast<std::int32_t>(topicString_.size()), 2, 1208);
  if (filtered) VYD_AppendJMSFilter(message, filter, JMSFilterCommand::kTopic);
  const std::int32_t all = 1009;
  message->NewParameterList1(1269, 1, &all);  // topic attributes: all
  if ((RAS1_FLAGS() & RAS1_DETAIL) && message->Data() != nullptr)
    RAS1_DUMP(message->Data(), message->DataLength(), "PCF command is:");
  return FinishInquiry(message);
}

char* DisplayTopicDemandCmd::GetCommandDescription() {
  return NewText(("DISPLAY TOPIC(" + topicName_ + ") ALL").c_str());
}
