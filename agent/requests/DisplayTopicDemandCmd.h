// Inquire Topic (174) of one topic name or generic name, all attributes,
// narrowed by topic string and one filter from a filter text.
#ifndef REQUESTS_DISPLAYTOPICDEMANDCMD_H
#define REQUESTS_DISPLAYTOPICDEMANDCMD_H

#include <string>

#include "engine/DemandCommand.h"

class DisplayTopicDemandCmd : public DemandCommand {
 public:
  // The texts are copied; the topic name (and a filter's GEN that replaces
  // it) is cut at 48 characters. A null name sends no name parameter.
  // `replyLimit` above 0 drops the replies beyond it; 0 or below keeps all.
  DisplayTopicDemandCmd(const char* topicName, const char* topicString, const char* filter,
                        std::int32_t timeoutSeconds, std::int32_t replyLimit);
  ~DisplayTopicDemandCmd() override;

  PCFMessage* PCFCommand() override;
  // "DISPLAY TOPIC(<name>) ALL", also with an empty name.
  char* GetCommandDescription() override;

  std::int32_t ReplyLimit() const { return maximumResponses_; }

 private:
  std::string topicName_;
  bool hasName_;
  std::string topicString_;
  std::string filter_;
};

#endif  // REQUESTS_DISPLAYTOPICDEMANDCMD_H
