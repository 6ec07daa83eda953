// A channel-name mask. Each pass it inquires the channel definitions, then
// (command level 510 and up) the cluster queue-manager entries, then the
// channel status of the channels its text names: status replies only
// refresh channels that already exist, so the order matters.
#ifndef ENGINE_CHANNELMASK_H
#define ENGINE_CHANNELMASK_H

#include <cstdint>

#include "engine/ResourceMask.h"

class ChannelMask : public ResourceMask {
 public:
  static constexpr int kTextWidth = 20;

  // Copies at most 20 characters of `text` (null: empty); flags 0.
  explicit ChannelMask(const char* text);
  ~ChannelMask() override;

  // Unless superseded, and only when the definition and the status command
  // could both be made: definitions, cluster queue managers (level >= 510),
  // status, each submitted and its replies processed before the next.
  // Commands not accepted by the server are freed here.
  void Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) override;
  const char* MaskName() const override { return text_; }
  // The name test of ResourceMask on the resource's key.
  int TestApply(MonitoredResource* resource) override;
  using ResourceMask::TestApply;

 private:
  char text_[kTextWidth + 1];  // channel-name pattern
};

#endif  // ENGINE_CHANNELMASK_H
