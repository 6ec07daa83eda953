// One ZB API accounting record (PCF command 167): one connection's use of
// the queue manager's API over its accounting interval. Gives one
// "QMZBIACCT" row, seven "QMZBIMDET" rows and eight "QMZBICDET" rows.
#ifndef HISTORY_GOZZBIACCOUNTING_H
#define HISTORY_GOZZBIACCOUNTING_H

#include "history/GOZASApiCounts.h"
#include "history/GOZAccountStatisticsBase.h"

class GOZZBIAccounting : public GOZAccountStatisticsBase {
 public:
  ~GOZZBIAccounting() override = default;
  void Print() override;
  std::size_t Footprint() const override { return sizeof *this; }

  // The rows; `templateRow` is the agent's row with its identity columns
  // set (the caller's; only copied). 1.
  int GetData(wygoz* agent, const char* templateRow, int history);
  int GetMessageData(wygoz* agent, const char* templateRow, int history);
  int GetCallData(wygoz* agent, const char* templateRow, int history);

  std::int32_t SampleHandle() const { return sampleHandle_; }
  const char* ApplicationName() const { return appName_; }
  const GOZASApiCounts& Counts() const { return counts_; }

 protected:
  bool ParseParameter(PCFMessageIterator& it) override;
  void Parsed() override;

 private:
  std::int32_t sampleHandle_ = 0;
  char connectionId_[49] = {};
  std::int32_t sequence_ = -1;
  char appName_[29] = {};
  std::int32_t pid_ = -1;
  std::int32_t tid_ = -1;
  char userId_[13] = {};
  char connectDate_[13] = {};
  char connectTime_[9] = {};
  char connectionName_[265] = {};
  char channelName_[21] = {};
  char disconnectDate_[13] = {};
  char disconnectTime_[9] = {};
  std::int32_t disconnectType_ = -1;
  GOZASApiCounts counts_;
};

#endif  // HISTORY_GOZZBIACCOUNTING_H
