// One channel statistics sample: the sample base and one VYD_ChanStats row.
#ifndef HISTORY_GOZSTHCHANNELSAMPLE_H
#define HISTORY_GOZSTHCHANNELSAMPLE_H

#include <cstdint>

#include "history/GOZSTHSample.h"
#include "history/VYD_ChanStats.h"

class ChannelConnectionResource;
class ZBManagerResource;

class GOZSTHChannelSample : public GOZSTHSample {
 public:
  // From a channel instance's status reply: every parameter the reply
  // carries, defaults for the others, and the depth of the monitored
  // transmission queue it names (0 when not monitored). The counters are
  // raw; the entry turns them into differences.
  GOZSTHChannelSample(const GOZStatsSettings& settings, ChannelConnectionResource& status,
                      ZBManagerResource* manager);
  // A stopped sample: the values of `newest` with a new timestamp,
  // interval 0, channel status 101 and the seven counters 0.
  GOZSTHChannelSample(const GOZStatsSettings& settings, const GOZSTHChannelSample& newest);
  ~GOZSTHChannelSample() override;

  VYD_ChanStats& Row() { return row_; }
  const VYD_ChanStats& Row() const { return row_; }

 private:
  VYD_ChanStats row_;
};

// Current depth of the monitored queue named by the first 48 characters of
// `name48` (blank-padded); 0 when the name is blank or not monitored.
std::int32_t GOZMonitoredQueueDepth(ZBManagerResource* manager, const char* name48);

#endif  // HISTORY_GOZSTHCHANNELSAMPLE_H
