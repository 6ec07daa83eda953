// One group of a message-statistics request's conditions: which queue to
// report on, how to group its messages, the latency threshold and whether
// to collect now or report the kept history.
#pragma once

#include <cstdint>

class VYD_IndexFilters {
 public:
  // Latency threshold when the request names neither a latency nor an age:
  // 120 seconds, in hundredths.
  static constexpr std::int32_t kDefaultLatency = 12000;

  VYD_IndexFilters() = default;

  // The filter's latency when set, else the old-message age when set, else
  // the default.
  std::int32_t EffectiveLatency() const;

  char queueName[49] = {0};            // empty = no single queue
  std::int32_t groupingMechanism = 0;  // 0 whole queue, 1 correlation id, 2 putting application, 3 group id
  std::int32_t latency = 0;            // hundredths of a second
  std::int32_t oldMessageAge = 0;      // a lower bound on MSGOLD
  std::int32_t requestType = 0;        // 0 collect now; else report from the history
};
