// A monitored channel definition, or (type 254) the entry of one cluster
// queue manager that a channel name reaches. Its key is the channel name
// blank-padded to 20 characters; an entry with cluster names goes on with
// the cluster name and the cluster queue-manager name, each padded to 48
// (116 characters in all).
//
// Channel-status replies land on the channel's connection entries, which
// live for one pass: the channel statistics history takes them off the
// front of the list and deletes them.
#ifndef ENGINE_CHANNELRESOURCE_H
#define ENGINE_CHANNELRESOURCE_H

#include <cstdint>
#include <deque>
#include <string>

#include "engine/MonitoredResource.h"

class ChannelConnectionResource;

// Channel type of an entry made from a cluster queue-manager reply.
inline constexpr std::int32_t kChannelTypeClusQmgr = 254;

class ChannelResource : public MonitoredResource {
 public:
  static constexpr int kNameWidth = 20;
  static constexpr int kClusterWidth = 48;

  // Names are copied (at most 20 / 48 characters; null counts as empty);
  // empty connection list. A probe passes an empty name, type 0, empty
  // cluster names and no manager.
  ChannelResource(const char* channelName, std::int32_t channelType, const char* clusterName,
                  const char* clusQmgrName, ZBManagerResource* manager);
  // Deletes every connection entry still listed.
  ~ChannelResource() override;

  std::int32_t SubType() const override { return channelType_; }
  const char* Name() const override { return key_.c_str(); }
  // Files a channel-status reply under a connection entry: a new entry for
  // receiver (3), server-connection (7) and cluster-receiver (8) channels,
  // the first entry for the others. Ignored for server-connection channels
  // while SVRCONN is off, and when a new entry would have an empty
  // connection name for a channel type other than 2, 3, 7 or 8. The entry
  // takes the reply's message; `sample` is left without one.
  void ApplyStatusSample(Sample& sample) override;
  // Appends string 3501 with the channel name.
  void InsertResourceId(PCFMessage* message) override;
  std::int32_t ResourceType() const override { return kResourceTypeChannel; }

  // Store the text and update the key (see the file comment).
  void SetChannelName(const char* name);
  void SetClusterName(const char* name);
  void SetClusQmgrName(const char* name);
  // Probes only: the channel type a lookup must match (0 any).
  void SetChannelType(std::int32_t type) { channelType_ = type; }

  const char* ChannelName() const { return channelName_; }
  const char* KeyName2() const { return clusterName_; }   // cluster name
  const char* KeyName3() const { return clusQmgrName_; }  // cluster queue-manager name

  // The connection entries, in order of insertion; the channel owns them.
  std::int32_t ConnectionCount() const { return static_cast<std::int32_t>(connections_.size()); }
  // Entry `index`, null when out of range.
  ChannelConnectionResource* Connection(std::int32_t index) const;
  // Takes the first entry off the list and hands it to the caller, who
  // deletes it; null when the list is empty.
  ChannelConnectionResource* RemoveFirstConnection();

 private:
  char channelName_[kNameWidth + 1];      // as given, unpadded
  char clusterName_[kClusterWidth + 1];   // empty unless a cluster entry
  char clusQmgrName_[kClusterWidth + 1];  // empty unless a cluster entry
  std::int32_t channelType_;              // 1..9, or 254 for a cluster entry
  std::deque<ChannelConnectionResource*> connections_;  // owned, insertion order
  std::string key_;                       // 20 or 116 characters
};

#endif  // ENGINE_CHANNELRESOURCE_H
