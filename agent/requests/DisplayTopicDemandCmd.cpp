#include "requests/DisplayTopicDemandCmd.h"

#include <cstring>

#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/VYD_JMSFilter.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayTopicDemandCmd");

namespace {

constexpr std::size_t kTopicNameLength = 48;

std::string TopicName(const char* text) {
  return text != nullptr ? std::string(text, strnlen(text, kTopicNameLength)) : std::string();
}

}  // namespace

DisplayTopicDemandCmd::DisplayTopicDemandCmd(const char* topicName, const char* topicString, const char* filter,
                                             std::int32_t timeoutSeconds, std::int32_t replyLimit)
    : DemandCommand(timeoutSeconds),
      topicName_(TopicName(topicName)),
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
  const bool filtered = filter.parse(filter_.c_str()) == 1;
  if (filtered) {
    // A topic name has 48 characters; a longer GEN is cut to them.
    name = TopicName(filter.getGen());
    hasName = true;
    if (RAS1_FLAGS() & RAS1_ERROR) {
      char value[VYD_JMSFilter::kValCapacity + 1] = "";
      std::int32_t number = 0;
      filter.getValue(value, &number);
      RAS1_PRINTF("FILTER: topicName='%s', nKeywords=%d, nOperator=%d, nValueInt=%d, pValueStr='%s'\n",
                  name.c_str(), filter.getKeyId(), filter.getOperator(), number, value);
    }
  }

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
