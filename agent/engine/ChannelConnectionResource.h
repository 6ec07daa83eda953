// One connection of a channel in the running pass, made from a channel-
// status reply; its key is the connection name as stored (may be empty).
#ifndef ENGINE_CHANNELCONNECTIONRESOURCE_H
#define ENGINE_CHANNELCONNECTIONRESOURCE_H

#include <cstdint>

#include "engine/MonitoredResource.h"

class ChannelResource;

class ChannelConnectionResource : public MonitoredResource {
 public:
  static constexpr int kNameWidth = 264;

  // Copies at most 264 characters of `connectionName` (null: empty).
  // `channel` is not owned and must outlive the entry (the channel owns it).
  ChannelConnectionResource(const char* connectionName, ChannelResource* channel,
                            ZBManagerResource* manager);
  ~ChannelConnectionResource() override;

  const char* Name() const override { return connectionName_; }
  // Lets the channel append the channel name, then appends string 3506
  // with the connection name.
  void InsertResourceId(PCFMessage* message) override;
  std::int32_t ResourceType() const override { return kResourceTypeConnection; }

  ChannelResource* Channel() const { return channel_; }

 private:
  char connectionName_[kNameWidth + 1];  // from the status reply, may be empty
  ChannelResource* channel_;             // owning channel, not owned
};

#endif  // ENGINE_CHANNELCONNECTIONRESOURCE_H
