// A queue-name mask. Each pass it inquires the queues its text names and,
// with its statistics flag set, resets and collects their statistics. New
// local queues are kept only for the definition types the mask includes.
#ifndef ENGINE_QUEUEMASK_H
#define ENGINE_QUEUEMASK_H

#include <cstdint>

#include "engine/ResourceMask.h"

class QueueMask : public ResourceMask {
 public:
  static constexpr int kTextWidth = 48;

  // Copies at most 48 characters of `text` (null: empty) and the flags.
  QueueMask(const char* text, std::int32_t includePredefined, std::int32_t includePermDynamic,
            std::int32_t includeTempDynamic, std::int32_t statistics);
  ~QueueMask() override;

  // Unless superseded: a DisplayQueueCommand, submitted and its replies
  // processed; then, with statistics set, a ResetQueueStatisticsCommand the
  // same way. A command that cannot be made, or that the server did not
  // accept, is freed here.
  void Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) override;
  const char* MaskName() const override { return text_; }
  // Rejects a key the text does not match; keeps a local queue (type 1)
  // only when its definition type (1, 2, 3) is included; keeps every other
  // queue type.
  int TestApply(MonitoredResource* resource) override;
  using ResourceMask::TestApply;

  std::int32_t Statistics() const { return statistics_; }

 private:
  char text_[kTextWidth + 1];  // queue-name pattern
  std::int32_t statistics_;    // collect statistics; handed to new queues
};

#endif  // ENGINE_QUEUEMASK_H
