// What the message-statistics collector calls back on: the agent of the
// message-statistics table, which turns each sample into a row. The table
// layer implements it; the sample stays the caller's.
#ifndef HISTORY_MESSAGESTATISTICSAGENT_H
#define HISTORY_MESSAGESTATISTICSAGENT_H

#include <cstddef>

class VYD_MessageStatisticsSample;

class MessageStatisticsAgent {
 public:
  virtual ~MessageStatisticsAgent() = default;
  virtual void returnSample(const VYD_MessageStatisticsSample& sample) = 0;
  // How many group samples of the next collection the agent still takes one
  // by one (its answer has room for them); the collector folds the groups
  // past them into one further sample.
  virtual std::size_t GroupRoom() const { return static_cast<std::size_t>(-1); }
};

#endif  // HISTORY_MESSAGESTATISTICSAGENT_H
