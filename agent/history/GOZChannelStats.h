// The statistics entry of one sending channel or of one instance of a
// receiving channel (receiver, server-connection, cluster-receiver), told
// apart by connection name and job name. Holds the raw counters of the
// previous sample to turn each new sample's counters into differences, and
// the prepared statistics record the data functions copy out.
#ifndef HISTORY_GOZCHANNELSTATS_H
#define HISTORY_GOZCHANNELSTATS_H

#include <cstdint>
#include <string_view>

#include "history/GOZStats.h"
#include "history/VYD_GetChannelStatistics_Data.h"

class ChannelConnectionResource;
class ChannelResource;
class GOZChannelStatsQueue;
class GOZSTHChannelSample;
class ZBManagerResource;

class GOZChannelStats : public GOZStats {
 public:
  // Record: channel name, channel type (a cluster queue-manager entry, type
  // 254, becomes 8 when its reply's 1084 is 3, else 9), running 2, current
  // 1. `list` owns the entry and must outlive it.
  GOZChannelStats(ChannelResource& channel, GOZChannelStatsQueue& list);
  ~GOZChannelStats() override;

  // Appends one stopped sample when the instance was running, and marks the
  // record not running.
  void SetStopped() override;

  // One sample of the instance: with a status the sample of that reply (its
  // counters as differences), without one the definition values only.
  // `refreshKeys` renews the record's channel and connection names (and the
  // job name from the status).
  void AddSample(ChannelResource& channel, ChannelConnectionResource* status, bool refreshKeys);
  // Turns the raw counters of `sample` into their growth since the previous
  // sample (restart, first-sample and sequence-number rules; a counter that
  // falls has wrapped or started over, never grown negative) and sets its
  // interval. Run before the sample is appended.
  void CalcDeltas(GOZSTHChannelSample& sample);
  // Copies the status reply's job name (3530) into `buffer` (29 bytes,
  // terminated after 28); unchanged without one.
  static void GetJobName(ChannelConnectionResource& status, char* buffer);

  // The three answers of the statistics data functions (see
  // GOZQueueStats), called with the manager resource's lock held.
  void GetChannelStatistics(ZBManagerResource& manager, VYD_GetChannelStatistics_Data& record);
  void GetChannelStatsAll(ZBManagerResource& manager, VYD_GetChannelStatistics_Data& record);
  void GetChannelStatsHistory(ZBManagerResource& manager, VYD_GetChannelStatistics_Data& record);
  // Adds the interval and the seven counters of `row` to `summary`.
  static void CreateChannelSummary(VYD_ChanStats& summary, const VYD_ChanStats& row);

  const char* ConnectionName() const { return connectionName_; }
  // The connection name without its trailing blanks, as instances compare.
  std::string_view ConnectionKey() const { return std::string_view(connectionName_, connectionKeyLength_); }
  void SetConnectionName(const char* name);
  const char* JobName() const { return jobName_; }
  void SetJobName(const char* name);
  int Visible() const { return visible_; }
  void SetVisible(int v) { visible_ = v; }
  std::int32_t DefinitionCycle() const { return definitionCycle_; }
  void SetDefinitionCycle(std::int32_t cycle) { definitionCycle_ = cycle; }
  // 1 while the instance has status.
  bool Running() const { return record_.running == 1; }
  const VYD_GetChannelStatistics_Data& Record() const { return record_; }

 private:
  // Keeps connectionKeyLength_ true after connectionName_ changed.
  void KeepConnectionKeyLength();
  // Puts the stopped-channel values of the definition into the record.
  void SetDefinitionOnlyValues(ChannelResource& channel, bool refreshKeys);

  GOZChannelStatsQueue& list_;             // owning list
  ZBManagerResource* manager_;             // the channel's manager, not owned
  char connectionName_[265];               // instance key; empty until tied
  // Its length without trailing blanks: the name is padded to 264, and the
  // lookup of an instance compares it for every status.
  std::uint16_t connectionKeyLength_ = 0;
  char jobName_[29];                       // instance key; may be empty
  char savedStartTime_[9];                 // start time of the previous sample
  char savedStartDate_[11];                // start date (10 characters) of the previous sample
  std::int32_t savedCounters_[7] = {};     // raw counters of the previous sample
  std::int32_t savedSequenceNumber_ = 0;   // current sequence number of the previous sample
  int visible_ = 1;                        // 0: hidden duplicate stopped instance
  std::int32_t definitionCycle_ = 0;       // channel's last-update cycle at the last receiver pass
  VYD_GetChannelStatistics_Data record_;   // prepared record, no chains
};

#endif  // HISTORY_GOZCHANNELSTATS_H
