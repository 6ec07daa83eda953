#include "tables/agents/vyd_qmattr_agent.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/UTF8Helpers.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetSubInfo.h"
#include "requests/VYD_GetTopicInfo.h"

RAS1_UNIT("vyd_qmattr_agent");

namespace {

constexpr std::size_t kPiece = 128;

}  // namespace

void vyd_qmattr_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmattr_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  // The attribute type, owner and topic name choose which inquiry answers:
  // they are the table's keys, read whatever group they stand in.
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (IsFilterOn(info, "ATTR_TYPE")) {
      if (info->compareCode == IntfOper_EQ) FilterInteger(info, &attrType_);
    } else if (IsFilterOn(info, "ATTRUID")) {
      ownerId_.TakeEqual(info, nullptr);
    } else if (IsFilterOn(info, "TPCNAME")) {
      topicName_.TakeEqual(info, nullptr);
    } else if (IsFilterOn(info, "UTOPICSTR")) {
      if (IsEqualWithValue(info)) {
        ++topic_.count;
        if (!IsPrefixFunction(info)) topic_.Copy(info);
      }
    }
  }
  ownerId_.Finish();
  topicName_.Finish();
  topic_.Finish();
}

void vyd_qmattr_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmattr_agent::TakeSampleDestructor"); }

void vyd_qmattr_agent::fitIntoColumn(const char* value, vyd_qmattr_row& row, std::int32_t code) {
  if (value == nullptr) return;
  const std::size_t length = std::strlen(value);
  // One piece at least (an empty value shows as one blank row); each piece
  // ends with a whole character, and only a character that the value's end
  // cuts short is taken as it is.
  std::size_t offset = 0;
  do {
    std::size_t n = static_cast<std::size_t>(UTF8HeadLength(value + offset, static_cast<int>(length - offset), kPiece));
    if (n == 0) n = length - offset < kPiece ? length - offset : kPiece;
    std::memset(row.uattr_val, ' ', sizeof row.uattr_val);
    std::memcpy(row.uattr_val, value + offset, n);
    row.attr_name = offset == 0 ? code : 0;
    AddData(reinterpret_cast<char*>(&row), 1);
    offset += n;
  } while (offset < length);
}

void vyd_qmattr_agent::fitManagerText(const char* value, vyd_qmattr_row& row, std::int32_t code) {
  if (value == nullptr) return;
  const std::string utf8 = TextToUTF8(value, static_cast<int>(std::strlen(value)), origin_->CCSID());
  fitIntoColumn(utf8.c_str(), row, code);
}

void vyd_qmattr_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmattr_agent::TakeSample");
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Filters are: attribute id is [%s], topic name is [%s], topic string is [%s].", ownerId_.value,
                topicName_.value, topic_.value);
  // A topic string too long to carry names no topic.
  if (origin_ == nullptr || topic_.Refused()) return;
  if (attrType_ == 0 && !topicName_.IsSet()) {
    if (g_log != nullptr) g_log->LogMessage(61, "vyd_qmattr_agent");
    return;
  }
  vyd_qmattr_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  PadColumn(row.attruid, sizeof row.attruid, ownerId_.value);
  PadColumn(row.tpcname, sizeof row.tpcname, topicName_.value);
  PadUtf8Column(row.utopicstr, sizeof row.utopicstr, topic_.value);
  row.attr_type = attrType_;
  if (attrType_ == 1 || topicName_.IsSet())
    SampleTopic(row);
  else if (attrType_ == 2)
    SampleSubscription(row);
}

void vyd_qmattr_agent::SampleTopic(vyd_qmattr_row& row) {
  std::vector<char> topic(kPubSubTopicCapacity + 1, '\0');
  if (StartsWithText(ownerId_.value)) {
    // An id that names no known topic shows nothing, not the topic object or
    // string beside it under that id.
    const std::optional<std::string> named = TopicToAsk(ownerId_.value, nullptr);
    if (!named) return;
    std::strncpy(topic.data(), named->c_str(), kPubSubTopicCapacity);
  } else if (StartsWithText(topicName_.value) && std::strcmp(topic_.value, "/") != 0) {
    // The first topic object of that name gives the string; the inquiry is
    // read to its end all the same.
    std::vector<char> later(topic.size(), '\0');
    bool found = false;
    DemandRequest* request = nullptr;
    while (VYD_GetTopicDetail(found ? later.data() : topic.data(), static_cast<std::int32_t>(topic.size()), &request,
                              topicName_.value, origin_->QMgrName()) != 0)
      found = true;
    if (!found) return;
  } else {
    // The filter's value is the framework's, in UTF-8 already.
    std::strncpy(topic.data(), topic_.value, kPubSubTopicCapacity);
    fitIntoColumn(topic.data(), row, 1);
    return;
  }
  fitManagerText(topic.data(), row, 1);
}

void vyd_qmattr_agent::SampleSubscription(vyd_qmattr_row& row) {
  VYD_SubDetail detail{nullptr, nullptr, nullptr, nullptr};
  DemandRequest* request = nullptr;
  while (VYD_GetSubDetail(&detail, &request, ownerId_.value, origin_->QMgrName()) != 0) {
    fitManagerText(detail.topicString, row, 1);
    fitManagerText(detail.subName, row, 2);
    fitManagerText(detail.userData, row, 3);
    fitManagerText(detail.selector, row, 4);
    for (char** text : {&detail.subName, &detail.topicString, &detail.selector, &detail.userData}) {
      delete[] *text;
      *text = nullptr;
    }
  }
}
