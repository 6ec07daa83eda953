#include "requests/DisplayTopicStatusDemandCmd.h"

#include <cstring>
#include <vector>

#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "requests/VYD_JMSFilter.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayTopicStatusDemandCmd");

namespace {

// The longest topic string the command carries.
constexpr std::size_t kTopicCapacity = 10240;
constexpr std::int32_t kNoSubscription = 2428;  // reason of an id no subscription has
constexpr std::int32_t kNoTopic = 2425;         // reason of a topic string the queue manager does not know

std::string Capped(const char* text) {
  return text != nullptr ? std::string(text, strnlen(text, kTopicCapacity)) : std::string();
}

// The text, or its first 10,241 characters: enough to tell that it is too
// long to name a topic, which a text cut to the capacity would hide.
std::string Held(const char* text) {
  return text != nullptr ? std::string(text, strnlen(text, kTopicCapacity + 1)) : std::string();
}

bool IsWildcard(char c) { return c == '+' || c == '#'; }

}  // namespace

DisplayTopicStatusDemandCmd::DisplayTopicStatusDemandCmd(const char* topicString, std::int32_t statusType,
                                                         const char* query, std::int32_t timeoutSeconds,
                                                         std::int32_t replyLimit, const char* subId)
    : DemandCommand(timeoutSeconds),
      topicString_(Held(topicString)),
      statusType_(statusType),
      query_(Held(query)),
      hasQuery_(query != nullptr),
      // Kept whole: cut to the 48 digits of an id, a longer text would pass
      // for the id it begins with.
      subId_(Capped(subId)) {
  // A limit of 0 comes from a filter that names none: it must not keep every
  // reply away.
  maximumResponses_ = replyLimit > 0 ? replyLimit : -1;
}

DisplayTopicStatusDemandCmd::~DisplayTopicStatusDemandCmd() = default;

std::optional<std::string> DisplayTopicStatusDemandCmd::TopicStringToSend() const {
  // A topic string or query longer than any topic string names no topic:
  // cut, it would name the topic it begins with, or lose a filter's lines.
  if (!hasQuery_ || query_.empty() || query_[0] == ' ') {
    if (topicString_.size() > kTopicCapacity) return std::nullopt;
    return topicString_;
  }
  if (query_.size() > kTopicCapacity) return std::nullopt;
  VYD_JMSFilter filter;
  // A filter text refused for a value too long to carry: its GEN or its
  // comparison cut short would select other topics.
  const int parsed = filter.parse(query_.c_str());
  if (parsed < 0) return std::nullopt;
  if (parsed == 1) return std::string(filter.getGen());
  const std::size_t length = query_.size();
  if (length >= 2 && query_[length - 2] != '/' && IsWildcard(query_[length - 1])) {
    // "sports+" asks for every topic one level below "sports".
    if (length + 2 > kTopicCapacity + 1) return std::nullopt;
    return query_.substr(0, length - 1) + "/" + query_[length - 1];
  }
  if (length == 1 + VYD_TopicString::kIdTextLength && IsWildcard(query_[0]) &&
      VYD_IsHexText(query_.c_str() + 1, VYD_TopicString::kIdTextLength)) {
    // A topic named by the id under which its whole string was cached; an
    // id no longer cached names no topic.
    VYD_TopicStringCollection* cache = g_topicStrings;
    if (cache == nullptr) return std::nullopt;
    std::vector<char> buffer(kTopicCapacity + 1);
    std::size_t full = 0;
    if (cache->getTopicstrByUUID(query_.c_str() + 1, buffer.data(), buffer.size(), &full) != 1) return std::nullopt;
    // Cut to the buffer, a longer string would name the topic it begins with.
    if (full > kTopicCapacity) return std::nullopt;
    std::string topic(buffer.data());
    if (full + 2 < kTopicCapacity + 1) {
      topic += std::string("/") + query_[0];
    } else if (query_[0] == '+') {
      // No topic below one this long fits in a topic string; asked as it
      // stands, the topic itself would answer for the level below it.
      // ("#" covers the topic itself, so asking for it is the answer.)
      return std::nullopt;
    }
    return topic;
  }
  return query_;
}

PCFMessage* DisplayTopicStatusDemandCmd::PCFCommand() {
  const std::optional<std::string> named = TopicStringToSend();
  if (!named) {
    // The queue manager is not asked: the request ends as it ends for a
    // topic string it does not know.
    return EndUnasked(nullptr, kNoTopic);
  }
  const std::string& topic = *named;
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Processing inquire topic status request topicstr=%s\n", topic.c_str());
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display topic status command generated for topicstring=%s, type=%d, subID=%s, queryString=%s\n",
                topic.c_str(), statusType_, subId_.c_str(), query_.c_str());
  PCFMessage* message = NewInquiry(183);  // inquire topic status
  if (message == nullptr) return nullptr;
  // A subscription id text that is no id, in the command or in its filter,
  // names no subscriber; read anyway it would name another one. The queue
  // manager is not asked, and the request ends as it ends for an id no
  // subscription has.
  if (!subId_.empty() && !VYD_IsHexText(subId_.c_str(), 48)) return EndUnasked(message, kNoSubscription);

  VYD_JMSFilter filter;
  const bool filtered = hasQuery_ && filter.parse(query_.c_str()) == 1;
  if (filtered && (RAS1_FLAGS() & RAS1_DETAIL)) {
    char value[VYD_JMSFilter::kValCapacity + 1] = "";
    std::int32_t number = 0;
    filter.getValue(value, &number);
    RAS1_PRINTF("FILTER: topicString='%s', nKeywords=%d, nOperator=%d, nValueInt=%d, pValueStr='%s'\n",
                topic.c_str(), filter.getKeyId(), filter.getOperator(), number, value);
  }

  // Sent even when empty.
  message->NewParameter3(2094, topic.c_str(), static_cast<std::int32_t>(topic.size()), 1208);
  if (statusType_ != 0) message->NewParameter1(1302, statusType_);
  if (!subId_.empty()) {
    unsigned char id[24];
    VYD_CharsToHex(id, subId_.c_str(), 24, 48);
    message->NewCFBSFilter(7016, id, 24, 2);  // subscription id equal
  }
  if (filtered && VYD_AppendJMSFilter(message, filter, JMSFilterCommand::kTopicStatus) < 0) return EndUnasked(message, kNoSubscription);
  const std::int32_t all = 1009;
  message->NewParameterList1(1301, 1, &all);  // topic status attributes: all
  if ((RAS1_FLAGS() & RAS1_DETAIL) && message->Data() != nullptr)
    RAS1_DUMP(message->Data(), message->DataLength(), "PCF command is:");
  return FinishInquiry(message);
}

char* DisplayTopicStatusDemandCmd::GetCommandDescription() {
  return NewText(("DISPLAY TPSTATUS(" + topicString_ + ") ALL").c_str());
}
