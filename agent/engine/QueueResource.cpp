/*
 * Keeps the names, types and running statistics of one queue. The constructor builds the key from
 * the name parts and zeroes the counters, and ApplyQueueStatistics then folds replies into them
 * until the next reset. QueueIdentity is separate: it is taken from a reply and compared with an
 * earlier one to tell whether a different queue is now meant.
 */
#include "engine/QueueResource.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/ResourceText.h"
#include "engine/Sample.h"
#include "foundation/CounterArithmetic.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

namespace {

constexpr std::size_t kQueueKeyLength = 48;
constexpr std::size_t kClusterKeyLength = 144;
constexpr std::int32_t kHighDepthParm = 36;
constexpr std::int32_t kMsgEnqCountParm = 37;
constexpr std::int32_t kMsgDeqCountParm = 38;


}  // namespace

// Joins two text parameters into one comparable string, without blanks and nulls, so that padding
// cannot make equal values differ: "AB  " and "12 3" become "AB123". A parameter that is not found
// adds nothing. At most 12 + 8 characters are stored, so created needs room for 21 with the
// terminator.
QueueIdentity QueueIdentity::Of(Sample& reply) {
  QueueIdentity identity;
  identity.type = reply.QueueType();
  identity.definitionType = reply.QueueDefType();
  std::size_t used = 0;
  for (const auto& [parameter, width] : {std::pair<std::int32_t, std::size_t>{2004, 12}, {2005, 8}}) {
    const char* text = nullptr;
    const std::int32_t length = reply.Find3(parameter, &text);
    for (std::int32_t i = 0; text != nullptr && i < length && static_cast<std::size_t>(i) < width; ++i)
      if (text[i] != ' ' && text[i] != '\0') identity.created[used++] = text[i];
  }
  identity.created[used] = '\0';
  return identity;
}

// Compares only what both sides know: a type or definition type of 0 and an empty created text
// count as unknown and prove no difference. Types 1 and 3 differ, while 1 and 0 leave the decision
// to the later tests.
bool QueueIdentity::IsAnotherThan(const QueueIdentity& before) const {
  if (type != 0 && before.type != 0 && type != before.type) return true;
  // A model queue's definition type is what it makes, and may be altered.
  constexpr std::int32_t kModelQueue = 2;
  if (type != kModelQueue && before.type != kModelQueue && definitionType != 0 && before.definitionType != 0 &&
      definitionType != before.definitionType)
    return true;
  return created[0] != '\0' && before.created[0] != '\0' && std::strcmp(created, before.created) != 0;
}

QueueResource::QueueResource(const char* queueName, std::int32_t queueType, std::int32_t definitionType,
                             const char* clusterName, const char* clusQmgrName, ZBManagerResource* manager,
                             std::int32_t statisticsFlag)
    : MonitoredResource(manager),
      queueName_{},
      queueType_(queueType),
      definitionType_(definitionType),
      clusterName_{},
      clusQmgrName_{},
      statisticsFlag_(statisticsFlag) {
  // The queue name starts the key, and the cluster name and cluster queue manager name follow at
  // one and two name widths. The last two are placed only when not empty, so a queue without them
  // has a key made from its name alone.
  SetQueueName(queueName);
  SetClusterName(clusterName);
  SetClusQmgrName(clusQmgrName);
  ResetQueueStatistics();
}

QueueResource::~QueueResource() = default;

void QueueResource::InsertResourceId(PCFMessage* message) {
  if (message != nullptr) message->NewParameter2(2016, queueName_);
}

void QueueResource::SetQueueName(const char* name) {
  resource_text::CopyName(queueName_, name, kNameWidth);
  resource_text::PlaceInKey(key_, 0, kNameWidth, queueName_, kQueueKeyLength);
}

void QueueResource::SetClusterName(const char* name) {
  resource_text::CopyName(clusterName_, name, kNameWidth);
  if (clusterName_[0] != '\0') {
    resource_text::PlaceInKey(key_, kNameWidth, kNameWidth, clusterName_, kClusterKeyLength);
  }
}

void QueueResource::SetClusQmgrName(const char* name) {
  resource_text::CopyName(clusQmgrName_, name, kNameWidth);
  if (clusQmgrName_[0] != '\0') {
    resource_text::PlaceInKey(key_, 2 * kNameWidth, kNameWidth, clusQmgrName_, kClusterKeyLength);
  }
}

void QueueResource::ResetQueueStatistics() {
  enqueueCount_ = 0;
  dequeueCount_ = 0;
  highDepth_ = 0;
}

// Does nothing for a queue whose statistics flag is 0. Otherwise the reply is added to what
// earlier replies left, so the totals cover the time since the last ResetQueueStatistics.
void QueueResource::ApplyQueueStatistics(PCFMessage* message) {
  if (statisticsFlag_ == 0 || message == nullptr) return;
  PCFMessageIterator cursor(message);
  // The header's count bounds the walk; the cursor stops at malformed data.
  for (std::int32_t i = 0; i < message->NumberParameters() && !cursor.AtEnd(); ++i, cursor.Next()) {
    // The type is checked first, so IntegerValue is read only from integer parameters.
    if (cursor.Type() != pcf::kInteger) continue;
    std::int32_t value = cursor.IntegerValue();
    switch (cursor.Parameter()) {
      case kHighDepthParm:
        // The depth is a peak, so it takes the maximum where the counts add up. Replies with depth
        // 5 and count 10, then depth 3 and count 4, leave a peak of 5 and a count of 14.
        if (value > highDepth_) highDepth_ = value;
        break;
      // A count past 2^31 arrives negative and -1 is none: neither may take
      // from what was counted before.
      case kMsgEnqCountParm:
        enqueueCount_ += counters::CounterValue(value);
        break;
      case kMsgDeqCountParm:
        dequeueCount_ += counters::CounterValue(value);
        break;
      default:
        break;
    }
  }
}
