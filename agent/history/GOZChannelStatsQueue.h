// The manager resource's channel statistics list: one GOZChannelStats per
// sending channel and per instance of a receiving channel, ordered by
// channel name, then connection name (trailing blanks ignored), then job
// name. Fed once per collection pass from the channel-status entries the
// pass filed under each channel.
#ifndef HISTORY_GOZCHANNELSTATSQUEUE_H
#define HISTORY_GOZCHANNELSTATSQUEUE_H

#include <cstdint>

#include "history/GOZChannelStats.h"
#include "history/GOZStatsQueue.h"

class ChannelResource;
class ZBManagerResource;

class GOZChannelStatsQueue : public GOZStatsQueue {
 public:
  GOZChannelStatsQueue() = default;
  ~GOZChannelStatsQueue() override;

  // One collection pass of a monitored channel, under the manager
  // resource's lock. Consumes the channel's status entries (its connection
  // list is empty afterwards). `cycle` is the manager's cycle count of the
  // pass; the channel's manager (ChannelResource::Manager) must be set.
  void CollectHistory(ChannelResource& channel, std::int32_t channelType, std::int32_t cycle);
  // The instances of a receiving channel: one entry per status entry, then
  // the review that stops, supersedes and hides duplicate instances.
  void ProcessReceiver(ChannelResource& channel, GOZChannelStats& first);

  // The first entry of a channel, or nil.
  GOZChannelStats* find3(const char* channelName) {
    return static_cast<GOZChannelStats*>(GOZStatsQueue::find(channelName));
  }
  // The exact instance, searching from `first`: on a hit *position is its
  // position; on a miss the insert position is where it belongs (-1 when
  // it belongs after the channel's run reaches the end).
  GOZChannelStats* find2(const char* channelName, const char* connectionName, const char* jobName,
                         std::int32_t* position, std::int32_t first);
  // The first entry of the channel whose connection name (trailing blanks
  // ignored) equals `connectionName`, or the channel's first entry when it
  // is empty; nil when none.
  GOZChannelStats* find1(const char* channelName, const char* connectionName);
  GOZChannelStats* at(std::int32_t index) const {
    return static_cast<GOZChannelStats*>(GOZStatsQueue::at(index));
  }
  // Deletes the entry at `position`: 1, or 0 when outside the list.
  int Purge(std::int32_t position);

  // Removes and deletes the channel's monitored resource with the expiring
  // entry when no other instance of a receiving channel remains.
  void CleanupDefinitionQueue(GOZStats& entry, ZBManagerResource& manager) override;

 private:
  // Position of the channel's first entry, or where it would stand.
  std::int32_t RunStart(const char* channelName) const;
  // The same for a channel whose first entry is `first`.
  std::int32_t RunStart(const char* channelName, const GOZChannelStats& first);
};

#endif  // HISTORY_GOZCHANNELSTATSQUEUE_H
