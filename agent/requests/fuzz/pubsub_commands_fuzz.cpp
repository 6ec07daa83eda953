// Fuzz target over the texts a situation hands to the subscription and topic
// inquiries: the same input serves as filter text, topic-status query (a
// filter, a pattern, or "+"/"#" and a cached topic's id), name, topic string
// and subscription id of each demand command. Every command must come out
// well formed, its topic string within 10,240 characters, and its
// description terminated. A command may decline to be sent only when the
// text, as its subscription id or as a filter comparing ids, is no id; as a
// filter text, is refused for a value longer than its field; as the topic
// command's name (or the GEN that replaces it), is longer than a topic name;
// or, as a topic-status query, names a topic that cannot be found.
//
// Input: the text (a terminator is added).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "requests/DisplayPubSubStatusDemandCmd.h"
#include "requests/DisplaySubDemandCmd.h"
#include "requests/DisplaySubStatusDemandCmd.h"
#include "requests/DisplayTopicDemandCmd.h"
#include "requests/DisplayTopicStatusDemandCmd.h"
#include "requests/VYD_JMSFilter.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "zbaccess/PCFMessage.h"

namespace {

void Check(DemandCommand& command, bool mayDecline = false) {
  std::unique_ptr<PCFMessage> message(command.PCFCommand());
  if (message == nullptr ? !mayDecline : !message->IsWellFormed()) std::abort();
  std::unique_ptr<char[]> description(command.GetCommandDescription());
  if (description == nullptr) std::abort();
  (void)std::strlen(description.get());
}

// Whether the text is a filter text comparing subscription or connection ids.
bool ComparesIds(const char* text) {
  VYD_JMSFilter filter;
  if (filter.parse(text) != 1) return false;
  const std::int32_t key = filter.getKeyId();
  return key == 7016 || key == 7006;
}

// Whether the text is a filter text refused for a value longer than its
// field.
bool Refused(const char* text) {
  VYD_JMSFilter filter;
  return filter.parse(text) < 0;
}

// Whether the topic command's name, the text or the GEN of it as a filter,
// is longer than 48 characters before its trailing blanks.
bool TopicNameTooLong(const char* text) {
  VYD_JMSFilter filter;
  std::string name = filter.parse(text) == 1 ? filter.getGen() : text;
  const std::size_t last = name.find_last_not_of(' ');
  return last != std::string::npos && last + 1 > 48;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  if (size > (1u << 16)) return 0;
  // One cached topic, so that "+" or "#" and its id find something.
  static VYD_TopicStringCollection cache;
  static const bool seeded = [] {
    char id[41];
    cache.insert(VYD_TopicString::CopyTopicString("sports", 6), id, sizeof id);
    return true;
  }();
  (void)seeded;
  g_topicStrings = &cache;

  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  const bool noId = t[0] != '\0' && !VYD_IsHexText(t, 48);
  const bool idFilter = ComparesIds(t);
  const bool refused = Refused(t);
  DisplaySubDemandCmd subscription(t, t, -1, t, t, t, t, 60, 5);
  Check(subscription, noId || idFilter || refused);
  DisplaySubDemandCmd byName(t, "", 0, "", "", "", t, 60, 0);
  Check(byName, idFilter || refused);
  DisplaySubStatusDemandCmd status(t, t, 60);
  Check(status, noId);
  DisplayPubSubStatusDemandCmd pubsub(static_cast<std::int32_t>(size), 60);
  Check(pubsub);
  DisplayTopicDemandCmd topic(t, t, t, 60, -1);
  Check(topic, refused || TopicNameTooLong(t));
  DisplayTopicStatusDemandCmd topicStatus(t, 1295, t, 60, -1, t);
  const std::optional<std::string> sent = topicStatus.TopicStringToSend();
  if (sent && sent->size() > 10240) std::abort();
  Check(topicStatus, noId || idFilter || !sent);
  g_topicStrings = nullptr;
  return 0;
}
