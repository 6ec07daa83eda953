#include "tables/agents/vyd_qmtpcpub_agent.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetTopicInfo.h"

RAS1_UNIT("vyd_qmtpcpub_agent");

void vyd_qmtpcpub_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmtpcpub_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "UTOPICSTR")) {
      topic_.TakeTopic(info, &groups);
    } else if (IsFilterOn(info, "TOPICID")) {
      topicId_.TakeEqual(info, &groups);
    }
  }
  topic_.Finish();
  topicId_.Finish();
}

void vyd_qmtpcpub_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmtpcpub_agent::TakeSampleDestructor"); }

void vyd_qmtpcpub_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmtpcpub_agent::TakeSample");
  SampleTimer timer;
  // A topic string too long to carry names no topic.
  if (origin_ != nullptr && !topic_.Refused()) {
    vyd_qmtpcpub_row row;
    std::memset(&row, 0, sizeof row);
    row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
    PadColumn(row.topicid, sizeof row.topicid, topicId_.value);
    // Without a topic the first level of the tree; topics named in a way
    // that cannot narrow the inquiry, every topic (rows show their own).
    const char* asked = topic_.IsSet() || topicId_.IsSet() ? topic_.value : topic_.TreeToAsk();
    // An id that names no known topic asks for nothing; a topic string
    // left empty would answer every publisher.
    const std::optional<std::string> topic = TopicToAsk(topicId_.value, asked);
    if (topic && !topic->empty()) {
      // A request for a named topic shows that name in every row.
      const bool named = topic_.IsSet() && topic_.value[0] != '+';
      DemandRequest* request = nullptr;
      while (VYD_GetTopicStatusInfo3(&row, &request, topic->c_str(), origin_->QMgrName(), statusType_) != 0) {
        if (named) PadUtf8Column(row.utopicstr, sizeof row.utopicstr, topic_.value);
        AddData(reinterpret_cast<char*>(&row), 1);
      }
    }
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("vyd85agt takesample costs %.2f seconds\n", timer.Seconds());
}
