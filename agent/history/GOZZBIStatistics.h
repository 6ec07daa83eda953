// One ZB API statistics record (PCF command 164): the queue manager's API
// use over one statistics interval. Gives one "QMZBISTAT" row, seven
// "QMZBIMDET" rows and eight "QMZBICDET" rows.
#ifndef HISTORY_GOZZBISTATISTICS_H
#define HISTORY_GOZZBISTATISTICS_H

#include "history/GOZASApiCounts.h"
#include "history/GOZAccountStatisticsBase.h"

class GOZZBIStatistics : public GOZAccountStatisticsBase {
 public:
  ~GOZZBIStatistics() override = default;
  void Print() override;
  std::size_t Footprint() const override { return sizeof *this; }

  // As the accounting record's; 1.
  int GetData(wygoz* agent, const char* templateRow, int history);
  int GetMessageData(wygoz* agent, const char* templateRow, int history);
  int GetCallData(wygoz* agent, const char* templateRow, int history);

  std::int32_t SampleHandle() const { return sampleHandle_; }
  const GOZASApiCounts& Counts() const { return counts_; }
  std::int32_t Connections() const { return connections_; }

 protected:
  bool ParseParameter(PCFMessageIterator& it) override;
  void Parsed() override;

 private:
  std::int32_t sampleHandle_ = 0;
  std::int32_t connections_ = -1;
  std::int32_t connectionFailures_ = -1;
  std::int32_t connectionsHigh_ = -1;
  std::int32_t disconnects_[3] = {};  // normal, implicit, by the queue manager
  std::int32_t expired_ = 0;
  std::int32_t purges_ = 0;
  GOZASApiCounts counts_;
};

#endif  // HISTORY_GOZZBISTATISTICS_H
