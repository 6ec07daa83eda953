// What the message-statistics collector calls back on: the agent of the
// message-statistics table, which turns each sample into a row. The table
// layer implements it; the sample stays the caller's.
#ifndef HISTORY_MESSAGESTATISTICSAGENT_H
#define HISTORY_MESSAGESTATISTICSAGENT_H

class VYD_MessageStatisticsSample;

class MessageStatisticsAgent {
 public:
  virtual ~MessageStatisticsAgent() = default;
  virtual void returnSample(const VYD_MessageStatisticsSample& sample) = 0;
};

#endif  // HISTORY_MESSAGESTATISTICSAGENT_H
