// Inquire Topic Status (183) of one topic string, all attributes. The topic
// string sent is decided from the query text: a filter text's GEN, a topic
// named by its id in the topic-string cache, a pattern, or the command's
// own topic string.
#ifndef REQUESTS_DISPLAYTOPICSTATUSDEMANDCMD_H
#define REQUESTS_DISPLAYTOPICSTATUSDEMANDCMD_H

#include <optional>
#include <string>

#include "engine/DemandCommand.h"

class DisplayTopicStatusDemandCmd : public DemandCommand {
 public:
  // The texts are copied (null counts as absent); a topic string or query
  // longer than 10,240 characters names no topic (TopicStringToSend), and a
  // subscription id is kept to that length. `replyLimit` above 0 drops the replies beyond it; 0
  // or below keeps all.
  DisplayTopicStatusDemandCmd(const char* topicString, std::int32_t statusType, const char* query,
                              std::int32_t timeoutSeconds, std::int32_t replyLimit, const char* subId);
  ~DisplayTopicStatusDemandCmd() override;

  // Null, the queue manager not asked and the request ended as for an id
  // no subscription has, when the subscription id (or an id the query's
  // filter text compares) is not exactly 48 hexadecimal digits; and, ended
  // as for a topic the queue manager does not know, when the query names no
  // topic (TopicStringToSend).
  PCFMessage* PCFCommand() override;
  // "DISPLAY TPSTATUS(<topic string>) ALL" with the command's topic string.
  char* GetCommandDescription() override;

  // The topic string the command asks for, decided from the query text.
  // None when the query names a topic that cannot be found: an id ("+" or
  // "#" and 40 hexadecimal digits) the topic-string cache does not hold, or
  // "+" and the id of a topic too long to have a level below it, a pattern
  // too long to send, a topic string or query longer than 10,240
  // characters, or a filter text refused for a value longer than its field.
  // An empty or shortened topic string would be asked in its place, and
  // that names every topic or another one.
  std::optional<std::string> TopicStringToSend() const;
  std::int32_t ReplyLimit() const { return maximumResponses_; }

 private:
  std::string topicString_;
  std::int32_t statusType_;  // 0: none sent
  std::string query_;
  bool hasQuery_;
  std::string subId_;
};

#endif  // REQUESTS_DISPLAYTOPICSTATUSDEMANDCMD_H
