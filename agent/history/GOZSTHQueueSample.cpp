/*
 * Fills one queue row in its constructor from two sources. The base constructor fixes the sample
 * time first; present-state values then come from parameters of the queue's current reply, and the
 * traffic counters from the queue resource itself. Taking a sample therefore changes the queue,
 * whose counters are reset as the last step.
 */
#include "history/GOZSTHQueueSample.h"

#include <algorithm>
#include <cstring>

#include "engine/QueueResource.h"
#include "history/GOZStatsSettings.h"
#include "vog/goz.h"

namespace {

constexpr std::int32_t kQueueName = 2016;  // the name parameter of a queue reply

// Copies a string parameter with its own length, at most `width` bytes.
void CopyString(Sample& sample, std::int32_t parameter, char* field, std::size_t width) {
  const char* text = nullptr;
  std::int32_t length = sample.Find3(parameter, &text);
  if (text == nullptr || length <= 0) return;
  // No terminator is added, and bytes past a shorter text keep what the row held; 12 bytes of text
  // fill an 8-byte field with the first 8.
  std::memcpy(field, text, std::min<std::size_t>(width, static_cast<std::size_t>(length)));
}

}  // namespace

GOZSTHQueueSample::GOZSTHQueueSample(const GOZStatsSettings& settings, QueueResource& queue)
    : GOZSTHSample(settings) {
  GOZ_GenerateTimeStamp(row_.timestamp, static_cast<long>(SampleTime()));
  Sample& reply = queue.CurrentSample();
  row_.interval = 0;
  row_.inhibitPut = reply.Find1(kQueueName, 10);
  row_.inhibitGet = reply.Find1(kQueueName, 9);
  row_.currentDepth = reply.Find1(kQueueName, 3);
  row_.openInputCount = reply.Find1(kQueueName, 17);
  row_.openOutputCount = reply.Find1(kQueueName, 18);
  row_.triggerControl = reply.Find1(kQueueName, 24);
  row_.triggerType = reply.Find1(kQueueName, 28);
  row_.triggerDepth = reply.Find1(kQueueName, 29);
  row_.triggerMsgPriority = reply.Find1(kQueueName, 26);
  CopyString(reply, 2004, row_.creationDate, sizeof row_.creationDate);
  CopyString(reply, 2005, row_.creationTime, sizeof row_.creationTime);
  // Each sample carries what was counted since the previous one.
  row_.enqueueCount = queue.EnqueueCount();
  row_.dequeueCount = queue.DequeueCount();
  row_.highDepth = queue.HighDepth();
  // The reset follows the three reads; before them it would discard the counts meant for this row.
  queue.ResetQueueStatistics();
}

GOZSTHQueueSample::~GOZSTHQueueSample() = default;
