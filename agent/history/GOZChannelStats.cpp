/*
 * Turns the running counters of a channel's status replies into per-sample differences and answers
 * three kinds of query from the stored samples. AddSample refreshes the prepared record, then
 * either has CalcDeltas convert a new sample before appending it or, without a status, marks the
 * channel stopped and reads its transmission queue depth. The queries copy the prepared record and
 * chain freshly allocated rows to it: the newest sample, a summary followed by recent samples, or
 * one history row. CalcDeltas depends on the values saved from the previous sample, so samples
 * must arrive in time order.
 */
#include "history/GOZChannelStats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelResource.h"
#include "engine/MonitoredManagerFacts.h"
#include "engine/ZBManagerResource.h"
#include "foundation/CounterArithmetic.h"
#include "foundation/TextHelpers.h"
#include "history/GOZChannelStatsQueue.h"
#include "history/GOZSTHChannelSample.h"
#include "history/GOZStatsSettings.h"
#include "vog/goz.h"

namespace {

constexpr std::int32_t kChannelName = 3501;
const char kZeroTime[] = "0000000000000000";

// The seven traffic counters of a row, in the order the entry saves them.
void Counters(VYD_ChanStats& row, std::int64_t* (&out)[7]) {
  out[0] = &row.currentMessages;
  out[1] = &row.batches;
  out[2] = &row.buffersReceived;
  out[3] = &row.buffersSent;
  out[4] = &row.bytesReceived;
  out[5] = &row.bytesSent;
  out[6] = &row.messages;
}

// The row is not const because Counters hands out writable pointers; nothing is changed here.
bool CarriesTraffic(VYD_ChanStats& row) {
  std::int64_t* counters[7];
  Counters(row, counters);
  for (const std::int64_t* counter : counters)
    if (*counter != 0) return true;
  return false;
}

void ZeroCounters(VYD_ChanStats& row) {
  std::int64_t* counters[7];
  Counters(row, counters);
  for (std::int64_t* counter : counters) *counter = 0;
}

VYD_ChanStats* NewRow(const VYD_ChanStats& values) {
  auto* row = new VYD_ChanStats;
  if (row == nullptr) {
    GOZStatsNoStorage("VYD_ChanStats");
    return nullptr;
  }
  row->CopyValues(values);
  return row;
}

// The channel's name as the entries are keyed: the reply's, else the one
// the resource was made with.
void ChannelKey(ChannelResource& channel, char* name49) {
  channel.CurrentSample().ResourceName(name49, 49);
  if (name49[0] == '\0') std::snprintf(name49, 49, "%s", channel.ChannelName());
}

}  // namespace

GOZChannelStats::GOZChannelStats(ChannelResource& channel, GOZChannelStatsQueue& list)
    : GOZStats(channel, list.Settings()),
      list_(list),
      manager_(channel.Manager()),
      connectionName_{},
      jobName_{},
      savedStartTime_{},
      savedStartDate_{} {
  char name[49];
  ChannelKey(channel, name);
  SetName(name);
  // Record names are fixed-width and blank-padded without a terminator: "ABC" becomes those three
  // letters and 17 blanks.
  std::memset(record_.channelName, ' ', sizeof record_.channelName);
  std::memcpy(record_.channelName, Name(), std::min<std::size_t>(20, std::strlen(Name())));
  std::memset(record_.connectionName, ' ', sizeof record_.connectionName);
  record_.current = 1;
  record_.running = 2;
  record_.channelType = channel.SubType();
  if (record_.channelType == kChannelTypeClusQmgr) {
    std::int32_t kind = 0;
    // A reply without parameter 1084 also gives 9, the type for which AddSample looks at the
    // cluster transmission queue.
    record_.channelType = channel.CurrentSample().Find2(1084, &kind) && kind == 3 ? 8 : 9;
  }
}

GOZChannelStats::~GOZChannelStats() = default;

void GOZChannelStats::SetConnectionName(const char* name) {
  std::snprintf(connectionName_, sizeof connectionName_, "%s", name != nullptr ? name : "");
  KeepConnectionKeyLength();
}

// ConnectionKey cuts the name at this length, so every change to connectionName_ has to be
// followed by this call.
void GOZChannelStats::KeepConnectionKeyLength() {
  connectionKeyLength_ = static_cast<std::uint16_t>(VYDTrimmed(connectionName_).size());
}

void GOZChannelStats::SetJobName(const char* name) {
  std::snprintf(jobName_, sizeof jobName_, "%s", name != nullptr ? name : "");
}

void GOZChannelStats::GetJobName(ChannelConnectionResource& status, char* buffer) {
  const char* text = nullptr;
  const std::int32_t length = status.CurrentSample().Find3(3530, &text);
  if (text == nullptr) return;
  // A negative length is raised to 0 before the cast, as it would otherwise become a huge unsigned
  // value and copy 28 bytes.
  std::memcpy(buffer, text, std::min<std::size_t>(28, static_cast<std::size_t>(std::max(length, 0))));
  buffer[28] = '\0';
}

// Only the change from running to stopped adds a sample; further calls find running at 2 and
// append nothing. If the sample cannot be made, running stays 1, so the next call tries again.
void GOZChannelStats::SetStopped() {
  if (SampleCount() > 0 && record_.running == 1) {
    auto* newest = static_cast<GOZSTHChannelSample*>(NewestSample());
    auto* stopped = NewSample<GOZSTHChannelSample>(settings_, *newest);
    if (stopped == nullptr) {
      GOZStatsNoStorage("GOZSTHChannelSample");
      return;
    }
    AppendSample(stopped);
    newSinceHistory_ = 1;
  }
  record_.running = 2;
}

void GOZChannelStats::AddSample(ChannelResource& channel, ChannelConnectionResource* status, bool refreshKeys) {
  // The queue's receiver pass stops entries whose last cycle is behind the current one, so this
  // stamp is what counts the instance as seen.
  lastCycle_ = channel.CycleStamp();
  if (manager_ == nullptr) manager_ = channel.Manager();
  Sample& definition = channel.CurrentSample();
  if (refreshKeys) {
    std::memset(record_.channelName, ' ', sizeof record_.channelName);
    std::memcpy(record_.channelName, Name(), std::min<std::size_t>(20, std::strlen(Name())));
    std::memset(record_.connectionName, ' ', sizeof record_.connectionName);
    // GetJobName copies no more than the reply holds, so the blanks must be there first: a
    // 10-character job name is left with 18 blanks behind it.
    std::memset(jobName_, ' ', 28);
    jobName_[28] = '\0';
  }
  record_.current = 1;
  record_.transportType = definition.Find1(kChannelName, 1501);
  record_.shortRetryCount = definition.Find1(kChannelName, 1505);
  record_.shortTimer = definition.Find1(kChannelName, 1504);
  record_.longRetryCount = definition.Find1(kChannelName, 1507);
  record_.longTimer = definition.Find1(kChannelName, 1506);

  if (status != nullptr) {
    if (refreshKeys) {
      // The name is padded to the full 264 bytes because the record takes exactly that many below.
      // The padding does not alter the key, which ignores trailing blanks.
      std::memset(connectionName_, ' ', 264);
      connectionName_[264] = '\0';
      const char* conn = status->Name();
      std::memcpy(connectionName_, conn, std::min<std::size_t>(264, std::strlen(conn)));
      KeepConnectionKeyLength();
      std::memcpy(record_.connectionName, connectionName_, 264);
      GetJobName(*status, jobName_);
    }
    auto* sample = NewSample<GOZSTHChannelSample>(settings_, *status, manager_);
    if (sample == nullptr) {
      GOZStatsNoStorage("GOZSTHChannelSample");
      return;
    }
    record_.running = 1;
    CalcDeltas(*sample);
    AppendSample(sample);
    newSinceHistory_ = 1;
    return;
  }

  SetStopped();
  char xmitq[48];
  std::memset(xmitq, ' ', sizeof xmitq);
  const char* text = nullptr;
  std::int32_t length = definition.Find3(3505, &text);
  if (text != nullptr && length > 0) std::memcpy(xmitq, text, std::min<std::size_t>(48, static_cast<std::size_t>(length)));
  if (refreshKeys) {
    length = definition.Find3(3506, &text);
    if (text != nullptr && length > 0)
      std::memcpy(record_.connectionName, text, std::min<std::size_t>(264, static_cast<std::size_t>(length)));
  }
  // Type 9 uses the cluster queue whatever parameter 3505 gave. The field is blanked again so that
  // no tail of a longer name remains, and the terminator is left out of the copy.
  if (record_.channelType == 9) {
    static const char kClusterXmitq[] = "SYSTEM.CLUSTER.TRANSMIT.QUEUE";
    std::memset(xmitq, ' ', sizeof xmitq);
    std::memcpy(xmitq, kClusterXmitq, sizeof kClusterXmitq - 1);
  }
  record_.xmitQueueDepth = GOZMonitoredQueueDepth(manager_, xmitq);
}

void GOZChannelStats::CalcDeltas(GOZSTHChannelSample& sample) {
  VYD_ChanStats& row = sample.Row();
  const bool first = firstSample_ != 0;
  // Another start date or time means that the channel was started again and its counters began
  // anew.
  const bool restarted = std::strncmp(row.startDate, savedStartDate_, 10) != 0 ||
                         std::strncmp(row.startTime, savedStartTime_, 8) != 0;
  std::int32_t previous[7];
  // After a restart the baseline is 0: with 500 saved and 40 read, the growth is 40, not -460. On
  // the first sample the saved counters are still their initial zeros.
  for (int i = 0; i < 7; ++i) previous[i] = first || !restarted ? savedCounters_[i] : 0;
  const std::int32_t previousSequence = savedSequenceNumber_;

  std::int64_t* fields[7];
  Counters(row, fields);
  for (int i = 0; i < 7; ++i) {
    // The row holds the raw 32-bit counters of the reply until they become
    // differences here.
    const auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(*fields[i]));
    // Saved before the field is overwritten, so the next sample is compared with a raw counter and
    // not with a difference.
    savedCounters_[i] = raw;
    if (!first) {
      // A wrap past 2^32 still gives its growth, a counter that started over
      // gives what it counted since, never a huge or negative difference.
      *fields[i] = counters::CounterGrowth(previous[i], raw);
    } else if (manager_ != nullptr && manager_->CycleCount() == 1) {
      // The agent's first pass cannot tell traffic of this interval from
      // traffic before it.
      *fields[i] = previous[i];
    } else {
      *fields[i] = counters::CounterValue(raw);
    }
  }
  savedSequenceNumber_ = row.currentSeqNumber;

  // Messages sent between the last sample and the restart are gone from the counter but may still
  // show in the sequence number. If that went from 1000 to 1060 while the counter reads 40, the
  // row gets 60. A sequence number that was reset gives a negative growth and changes nothing.
  if (!first && restarted) {
    const std::int64_t grown = static_cast<std::int64_t>(row.currentSeqNumber) - previousSequence;
    if (grown > row.messages) row.messages = grown;
  }
  if (first || restarted) {
    std::memcpy(savedStartDate_, row.startDate, 10);
    savedStartDate_[10] = '\0';
    std::memcpy(savedStartTime_, row.startTime, 8);
    savedStartTime_[8] = '\0';
  }
  if (!first) {
    // A clock set back gives no interval rather than a negative one.
    row.interval = std::max<std::int64_t>(0, static_cast<std::int64_t>(sample.SampleTime() - lastSampleTime_) * 100);
  } else {
    // With no earlier sample to measure from, the configured interval stands in, then the
    // monitored manager's, then 60 seconds. Intervals are in hundredths of a second, so 60 becomes
    // 6000.
    std::int32_t seconds = settings_.sampleInterval;
    if (seconds <= 0) {
      MonitoredManagerFacts* monitored = manager_ != nullptr ? manager_->Facts() : nullptr;
      seconds = monitored != nullptr ? monitored->SampleInterval() : 60;
    }
    row.interval = static_cast<std::int64_t>(seconds) * 100;
    firstSample_ = 0;
  }
  lastSampleTime_ = sample.SampleTime();
}

void GOZChannelStats::GetChannelStatistics(ZBManagerResource& manager, VYD_GetChannelStatistics_Data& record) {
  record.CopyValues(record_);
  // Receiver instances also carry the cycle of their channel's definition, so a stopped instance
  // stays current while the definition is still being seen.
  if (!manager.SeenInLatestPass(lastCycle_) && !manager.SeenInLatestPass(definitionCycle_)) record.current = 0;
  if (auto* newest = static_cast<GOZSTHChannelSample*>(NewestSample())) record.rows = NewRow(newest->Row());
}

void GOZChannelStats::GetChannelStatsAll(ZBManagerResource& manager, VYD_GetChannelStatistics_Data& record) {
  if (SampleCount() == 0) return;
  GetChannelStatistics(manager, record);
  // The summary starts as a copy of the newest sample, so fields that are not summed keep its
  // values; time, interval and counters are cleared before adding.
  VYD_ChanStats* summary = record.rows;
  if (summary == nullptr) return;
  std::memcpy(summary->timestamp, kZeroTime, 16);
  summary->interval = 0;
  ZeroCounters(*summary);
  VYD_ChanStats* last = summary;
  std::int32_t listed = 0;
  // Runs from the newest sample back, at most aggrHist of them: with 5 samples and a limit of 3,
  // the chain is the summary, then samples 5, 4 and 3.
  for (std::size_t i = SampleCount(); i > 0 && listed < settings_.aggrHist; --i, ++listed) {
    VYD_ChanStats* row = NewRow(static_cast<GOZSTHChannelSample*>(SampleAt(i - 1))->Row());
    if (row == nullptr) return;
    last->next = row;
    last = row;
    CreateChannelSummary(*summary, *row);
  }
}

void GOZChannelStats::GetChannelStatsHistory(ZBManagerResource& manager, VYD_GetChannelStatistics_Data& record) {
  if (SampleCount() > 0) {
    GetChannelStatistics(manager, record);
    VYD_ChanStats* row = record.rows;
    // Leaving here marks no sample as taken and keeps newSinceHistory_, so the traffic remains for
    // a later call.
    if (row == nullptr) return;
    GOZ_GenerateTimeStamp(row->timestamp, static_cast<long>(settings_.Now()));
    row->interval = 0;
    ZeroCounters(*row);
    for (std::size_t i = SampleCount(); i > 0; --i) {
      auto* sample = static_cast<GOZSTHChannelSample*>(SampleAt(i - 1));
      // A sample counted by an earlier history call is skipped, so successive history rows do not
      // count the same traffic twice. Old samples are dropped after this loop, once their traffic
      // is in the row.
      if (sample->TakenByHistory() != 0) continue;
      sample->SetTakenByHistory();
      CreateChannelSummary(*row, sample->Row());
    }
    // Only a row that took nothing (no sample, or stopped samples alone) is
    // left out: traffic of samples taken after the clock was set back covers
    // no measurable time, yet belongs in the history all the same.
    if (row->interval == 0 && !CarriesTraffic(*row)) {
      VYD_FreeRows(record.rows);
      record.rows = nullptr;
    }
    while (SampleCount() > static_cast<std::uint32_t>(settings_.aggrHist)) RemoveOldestSample();
  }
  newSinceHistory_ = 0;
}

// The sums are 64-bit: capping is left to the columns that show them.
void GOZChannelStats::CreateChannelSummary(VYD_ChanStats& summary, const VYD_ChanStats& row) {
  // The fields are listed here separately from Counters, so a counter added there needs its own
  // line here too.
  summary.interval += row.interval;
  summary.currentMessages += row.currentMessages;
  summary.batches += row.batches;
  summary.buffersReceived += row.buffersReceived;
  summary.buffersSent += row.buffersSent;
  summary.bytesReceived += row.bytesReceived;
  summary.bytesSent += row.bytesSent;
  summary.messages += row.messages;
}
