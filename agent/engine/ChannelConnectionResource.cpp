/*
 * Holds a bounded copy of a connection name and identifies the connection in a message by channel
 * first, then name.
 */
#include "engine/ChannelConnectionResource.h"

#include "engine/ChannelResource.h"
#include "engine/ResourceText.h"
#include "zbaccess/PCFMessage.h"

ChannelConnectionResource::ChannelConnectionResource(const char* connectionName, ChannelResource* channel,
                                                     ZBManagerResource* manager)
    : MonitoredResource(manager), connectionName_{}, channel_(channel) {
  resource_text::CopyName(connectionName_, connectionName, kNameWidth);
}

ChannelConnectionResource::~ChannelConnectionResource() = default;

void ChannelConnectionResource::InsertResourceId(PCFMessage* message) {
  if (message == nullptr) return;
  // Without a channel, only the connection name is added. An empty name is still appended.
  if (channel_ != nullptr) channel_->InsertResourceId(message);
  message->NewParameter2(3506, connectionName_);
}
