// Reader of "SYSTEM.ADMIN.ACCOUNTING.QUEUE": turns each message of a known
// command (167 ZB API accounting, 168 queue accounting) into a record of the
// container's list for it.
#ifndef HISTORY_GOZACCOUNTINGPROCESSOR_H
#define HISTORY_GOZACCOUNTINGPROCESSOR_H

#include "history/GOZAccountStatisticsBaseProcessor.h"

class GOZAccountingContainer;

class GOZAccountingProcessor : public GOZAccountStatisticsBaseProcessor {
 public:
  static constexpr const char* kQueueName = "SYSTEM.ADMIN.ACCOUNTING.QUEUE";
  // `container` (not owned) is the manager resource's and outlives the
  // reader.
  GOZAccountingProcessor(ZBInterface* connection, std::int32_t openOptions, ZBManagerResource* owner,
                         GOZAccountingContainer* container);
  bool Collect(PCFMessage* message) override;

 protected:
  GOZASSeenMessages* SeenMessages() override;
  std::size_t PruneDuringPass() override;
  std::size_t HeldBytes() override;
  std::size_t PruneBytes() override;

 private:
  GOZAccountingContainer* container_;  // not owned
};

#endif  // HISTORY_GOZACCOUNTINGPROCESSOR_H
