// Reader of "SYSTEM.ADMIN.STATISTICS.QUEUE": turns each message of a known
// command (164 ZB API statistics, 165 queue statistics,
// 166 channel statistics) into a record of the
// container's list for it.
#ifndef HISTORY_GOZSTATISTICSPROCESSOR_H
#define HISTORY_GOZSTATISTICSPROCESSOR_H

#include "history/GOZAccountStatisticsBaseProcessor.h"

class GOZStatisticsContainer;

class GOZStatisticsProcessor : public GOZAccountStatisticsBaseProcessor {
 public:
  static constexpr const char* kQueueName = "SYSTEM.ADMIN.STATISTICS.QUEUE";
  // `container` (not owned) is the manager resource's and outlives the
  // reader.
  GOZStatisticsProcessor(ZBInterface* connection, std::int32_t openOptions, ZBManagerResource* owner,
                         GOZStatisticsContainer* container);
  bool Collect(PCFMessage* message) override;

 protected:
  GOZASSeenMessages* SeenMessages() override;
  std::size_t PruneDuringPass() override;
  std::size_t HeldBytes() override;
  std::size_t PruneBytes() override;

 private:
  GOZStatisticsContainer* container_;  // not owned
};

#endif  // HISTORY_GOZSTATISTICSPROCESSOR_H
