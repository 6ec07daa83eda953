// Inquire Subscription (176) of one subscription id or (generic) name, all
// attributes, narrowed by type, topic string, destination and one filter
// from a filter text.
#ifndef REQUESTS_DISPLAYSUBDEMANDCMD_H
#define REQUESTS_DISPLAYSUBDEMANDCMD_H

#include <string>

#include "engine/DemandCommand.h"

class DisplaySubDemandCmd : public DemandCommand {
 public:
  // The texts are copied (null name: no name parameter; null others: empty).
  // `replyLimit` above 0 drops the replies beyond it; 0 or below keeps all.
  DisplaySubDemandCmd(const char* subName, const char* subId, std::int32_t subType, const char* topicString,
                      const char* destination, const char* destQmgr, const char* filter,
                      std::int32_t timeoutSeconds, std::int32_t replyLimit);
  ~DisplaySubDemandCmd() override;

  // Null, the queue manager not asked and the request ended as for an id
  // no subscription has, when the subscription id (or an id the filter text
  // compares) is not exactly 48 hexadecimal digits, or when the filter text
  // is refused for a value longer than its field.
  PCFMessage* PCFCommand() override;
  // "DISPLAY SUB SUBID(<id>) ALL", else "DISPLAY SUB(<name>) ALL", else "".
  char* GetCommandDescription() override;

  std::int32_t ReplyLimit() const { return maximumResponses_; }

 private:
  std::string subName_;
  bool hasName_;
  std::string subId_;
  std::int32_t subType_;  // 0: none sent
  std::string topicString_;
  std::string destination_;
  std::string destQmgr_;  // traced only
  std::string filter_;
};

#endif  // REQUESTS_DISPLAYSUBDEMANDCMD_H
