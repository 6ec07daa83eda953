// Inquire Topic (174) of one topic name or generic name, all attributes,
// narrowed by topic string and one filter from a filter text.
#ifndef REQUESTS_DISPLAYTOPICDEMANDCMD_H
#define REQUESTS_DISPLAYTOPICDEMANDCMD_H

#include <string>

#include "engine/DemandCommand.h"

class DisplayTopicDemandCmd : public DemandCommand {
 public:
  // The texts are copied whole. A topic name (or a filter's GEN that
  // replaces it) longer than 48 characters names no topic: PCFCommand then
  // sends nothing and ends the request as for an unknown name, as it does
  // for a filter text that is refused. A null name sends no name parameter.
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
