#include "history/GOZQueueStats.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"
#include "history/GOZQueueStatsQueue.h"
#include "history/GOZSTHQueueSample.h"
#include "history/GOZStatsSettings.h"
#include "vog/goz.h"

namespace {

constexpr std::int32_t kQueueName = 2016;
constexpr std::int32_t kAliasQueue = 3;
const char kZeroTime[] = "0000000000000000";

// A string parameter over a blank-filled field, at most `width` bytes.
void BlankAndCopy(Sample& reply, std::int32_t parameter, char* field, std::size_t width) {
  std::memset(field, ' ', width);
  const char* text = nullptr;
  std::int32_t length = reply.Find3(parameter, &text);
  if (text != nullptr && length > 0)
    std::memcpy(field, text, std::min<std::size_t>(width, static_cast<std::size_t>(length)));
}

// The alias's base queue (2002) without trailing blanks, when the reply has it.
bool ReadBaseQueue(Sample& reply, char* baseQueueName) {
  const char* text = nullptr;
  std::int32_t length = reply.Find3(2002, &text);
  if (text == nullptr) return false;
  GOZ_CopyUnpad(baseQueueName, text, std::min<std::int32_t>(length, 48));
  return true;
}

// What an alias's definition type says of its target: 999 when the reply
// names a target that is no queue (a topic), 0 when it resolves to a queue.
// An alias can be pointed at another kind of object at any time, so each
// sample of it says it afresh.
std::int32_t AliasDefinitionType(Sample& reply) {
  std::int32_t baseType = 0;
  return reply.Find2(193, &baseType) && baseType != 1 ? 999 : 0;
}

// `name` blank-padded to the 48 characters a queue key starts with.
void Padded48(const char* name, char* out) {
  std::memset(out, ' ', 48);
  std::memcpy(out, name, std::min<std::size_t>(48, std::strlen(name)));
  out[48] = '\0';
}

QueueResource* MonitoredQueue(ZBManagerResource& manager, const char* name) {
  char padded[49];
  Padded48(name, padded);
  return static_cast<QueueResource*>(manager.Queues().Find(padded, 48, 0));
}

VYD_QueueStats* NewRow(const VYD_QueueStats* values) {
  auto* row = new VYD_QueueStats;
  if (row == nullptr) {
    GOZStatsNoStorage("VYD_QueueStats");
    return nullptr;
  }
  if (values != nullptr) row->CopyValues(*values);
  return row;
}

}  // namespace

GOZQueueStats::GOZQueueStats(QueueResource& queue, GOZQueueStatsQueue& list)
    : GOZStats(queue, list.Settings()), list_(list), newestPutTime_{}, newestGetTime_{}, baseQueueName_{},
      identity_{} {
  Sample& reply = queue.CurrentSample();
  identity_ = QueueIdentity::Of(reply);
  if (identity_.type == 0) identity_.type = queue.SubType();
  if (identity_.definitionType == 0) identity_.definitionType = queue.DefinitionType();
  record_.queueType = reply.QueueType();
  if (record_.queueType == 0) record_.queueType = queue.SubType();
  if (record_.queueType == kAliasQueue) {
    ReadBaseQueue(reply, baseQueueName_);
    record_.definitionType = AliasDefinitionType(reply);
  }
  std::memset(record_.queueName, ' ', sizeof record_.queueName);
  std::memcpy(record_.queueName, Name(), std::strlen(Name()));
  record_.current = 1;
  std::memset(record_.storageClass, ' ', sizeof record_.storageClass);
  std::memset(record_.qsgName, ' ', sizeof record_.qsgName);
  std::memset(record_.structureName, ' ', sizeof record_.structureName);
  record_.qsgDisposition = -2;
}

GOZQueueStats::~GOZQueueStats() = default;

bool GOZQueueStats::IsDefinedAgain(QueueResource& queue) const {
  return QueueIdentity::Of(queue.CurrentSample()).IsAnotherThan(identity_);
}

void GOZQueueStats::AddSample(QueueResource& queue, ZBManagerResource& manager) {
  lastCycle_ = queue.CycleStamp();
  if (lastCycle_ != manager.CycleCount()) return;
  Sample& reply = queue.CurrentSample();
  if (record_.queueType == kAliasQueue) {
    // An alias only follows what it resolves to; its numbers are the base's.
    ReadBaseQueue(reply, baseQueueName_);
    record_.definitionType = AliasDefinitionType(reply);
    return;
  }
  record_.definitionType = reply.Find1(kQueueName, 7);
  record_.maxDepth = reply.Find1(kQueueName, 15);
  record_.retentionInterval = reply.Find1(kQueueName, 21);
  record_.usage = reply.Find1(kQueueName, 12);
  record_.depthHighLimit = reply.Find1(kQueueName, 40);
  BlankAndCopy(reply, 2012, record_.processName, sizeof record_.processName);
  BlankAndCopy(reply, 2008, record_.initQueueName, sizeof record_.initQueueName);
  BlankAndCopy(reply, 2013, record_.description, sizeof record_.description);

  auto* sample = NewSample<GOZSTHQueueSample>(settings_, queue);
  if (sample == nullptr) {
    GOZStatsNoStorage("GOZSTHQueueSample");
    return;
  }
  VYD_QueueStats& row = sample->Row();
  if (firstSample_ == 0) {
    // A clock set back gives no interval rather than a negative one.
    row.interval = std::max<std::int64_t>(0, static_cast<std::int64_t>(sample->SampleTime() - lastSampleTime_) * 100);
  } else {
    firstSample_ = 0;
  }
  lastSampleTime_ = sample->SampleTime();
  std::memcpy(row.lastPutTime, kZeroTime, 16);
  std::memcpy(row.lastGetTime, kZeroTime, 16);
  if (queue.GetStatisticsFlag() != 0) {
    // Samples only ever join at the newest end, so the copies hold the
    // newest sample's times whenever there is a sample.
    const bool newest = SampleCount() > 0;
    if (row.enqueueCount > 0)
      std::memcpy(row.lastPutTime, row.timestamp, 16);
    else if (newest)
      std::memcpy(row.lastPutTime, newestPutTime_, 16);
    if (row.dequeueCount > 0)
      std::memcpy(row.lastGetTime, row.timestamp, 16);
    else if (newest)
      std::memcpy(row.lastGetTime, newestGetTime_, 16);
  }
  std::memcpy(newestPutTime_, row.lastPutTime, 16);
  std::memcpy(newestGetTime_, row.lastGetTime, 16);
  AppendSample(sample);
  newSinceHistory_ = 1;
}

void GOZQueueStats::GetQueueStatistics(ZBManagerResource& manager, VYD_GetQueueStatistics_Data& record) {
  GOZQueueStats* rowSource = this;
  const bool alias = IsVirtualResource();
  if (alias) {
    GOZQueueStats* base = baseQueueName_[0] != '\0' ? list_.find(baseQueueName_) : nullptr;
    if (base != nullptr && !base->IsVirtualResource()) {
      record.CopyValues(base->record_);
      std::memcpy(record.queueName, record_.queueName, sizeof record.queueName);
      record.queueType = kAliasQueue;
      rowSource = base;
    } else {
      record.CopyValues(record_);
      if (MonitoredQueue(manager, baseQueueName_) != nullptr) return;
      // Resolves to nothing the agent watches: say so in the definition type.
      if (record.definitionType != 999) record.definitionType = 9999;
      record.rows = NewRow(nullptr);
      if (record.rows == nullptr) return;
    }
  } else {
    record.CopyValues(record_);
    if (!manager.SeenInLatestPass(lastCycle_)) record.current = 0;
  }
  if (auto* newest = static_cast<GOZSTHQueueSample*>(rowSource->NewestSample())) {
    VYD_QueueStats* row = NewRow(&newest->Row());
    if (row == nullptr) return;
    VYD_FreeRows(record.rows);
    record.rows = row;
  }
  if (alias && record.rows != nullptr) {
    // The alias's own put and get inhibition, not its base queue's.
    char name[49];
    std::memcpy(name, record_.queueName, 48);
    name[48] = '\0';
    if (QueueResource* own = MonitoredQueue(manager, name)) {
      record.rows->inhibitPut = own->CurrentSample().Find1(kQueueName, 10);
      record.rows->inhibitGet = own->CurrentSample().Find1(kQueueName, 9);
    }
  }
}

void GOZQueueStats::GetQueueStatsAll(ZBManagerResource& manager, VYD_GetQueueStatistics_Data& record) {
  if (IsVirtualResource() || SampleCount() == 0) return;
  GetQueueStatistics(manager, record);
  VYD_QueueStats* summary = record.rows;
  if (summary == nullptr) return;
  std::memcpy(summary->timestamp, kZeroTime, 16);
  VYD_QueueStats* last = summary;
  const std::int32_t limit = settings_.aggrHist;
  std::int32_t listed = 0;
  for (std::size_t i = SampleCount(); i > 0 && listed < limit; --i, ++listed) {
    VYD_QueueStats* row = NewRow(&static_cast<GOZSTHQueueSample*>(SampleAt(i - 1))->Row());
    if (row == nullptr) return;
    last->next = row;
    last = row;
    // The newest row is the summary's starting point already.
    if (listed > 0) CreateQueueSummary(*summary, *row);
  }
}

void GOZQueueStats::GetQueueStatsHistory(ZBManagerResource& manager, VYD_GetQueueStatistics_Data& record) {
  if (IsVirtualResource()) return;
  if (SampleCount() > 0) {
    GetQueueStatistics(manager, record);
    VYD_QueueStats* row = record.rows;
    if (row == nullptr) return;
    GOZ_GenerateTimeStamp(row->timestamp, static_cast<long>(settings_.Now()));
    row->interval = 0;
    row->highDepth = 0;
    row->enqueueCount = 0;
    row->dequeueCount = 0;
    for (std::size_t i = SampleCount(); i > 0; --i) {
      auto* sample = static_cast<GOZSTHQueueSample*>(SampleAt(i - 1));
      if (sample->TakenByHistory() != 0) continue;
      sample->SetTakenByHistory();
      CreateQueueSummary(*row, sample->Row());
    }
    while (SampleCount() > static_cast<std::uint32_t>(settings_.aggrHist)) RemoveOldestSample();
    // Only a row that took nothing is left out: samples taken after the
    // clock was set back (or two in one second) cover no measurable time,
    // yet the messages they counted belong in the history all the same.
    if (row->interval == 0 && row->enqueueCount == 0 && row->dequeueCount == 0) {
      VYD_FreeRows(record.rows);
      record.rows = nullptr;
    }
  }
  newSinceHistory_ = 0;
}

// The sums are 64-bit: capping is left to the columns that show them.
void GOZQueueStats::CreateQueueSummary(VYD_QueueStats& summary, const VYD_QueueStats& row) {
  summary.interval += row.interval;
  summary.highDepth = std::max(summary.highDepth, row.highDepth);
  summary.enqueueCount += row.enqueueCount;
  summary.dequeueCount += row.dequeueCount;
}
