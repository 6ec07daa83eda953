/*
 * Keeps one channel's names, its lookup key and the connection entries made from its status
 * replies. The three name setters each store a text and then write their own slice of the shared
 * key, so the key follows every non-empty name. Status samples either append a connection entry or
 * refresh the first one, depending on the channel type. Entries are owned here until they are
 * taken off the front of the list; those left over go with the channel.
 */
#include "engine/ChannelResource.h"

#include "config/GOZBaseContainer.h"
#include "engine/ChannelConnectionResource.h"
#include "engine/ResourceText.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBNewException.h"
#include "zbaccess/PCFMessage.h"

namespace {

constexpr std::size_t kChannelKeyLength = 20;
// The sum of the three slices: 20 for the channel name, then 48 + 48 for the two cluster names.
constexpr std::size_t kClusterKeyLength = 116;
constexpr std::int32_t kChannelNameParm = 3501;

constexpr std::int32_t kServer = 2;
constexpr std::int32_t kReceiver = 3;
constexpr std::int32_t kSvrConn = 7;
constexpr std::int32_t kClusterReceiver = 8;

// SVRCONN(NO) in the command file turns server-connection status off; with
// no configuration the default (on) holds.
bool SvrConnEnabled() { return pGOZBaseContainer == nullptr || pGOZBaseContainer->iSvrConn != 0; }

}  // namespace

ChannelResource::ChannelResource(const char* channelName, std::int32_t channelType, const char* clusterName,
                                 const char* clusQmgrName, ZBManagerResource* manager)
    : MonitoredResource(manager), channelName_{}, clusterName_{}, clusQmgrName_{}, channelType_(channelType) {
  SetChannelName(channelName);
  SetClusterName(clusterName);
  SetClusQmgrName(clusQmgrName);
}

ChannelResource::~ChannelResource() {
  for (ChannelConnectionResource* entry : connections_) delete entry;
  connections_.clear();
}

void ChannelResource::InsertResourceId(PCFMessage* message) {
  if (message != nullptr) message->NewParameter2(kChannelNameParm, channelName_);
}

void ChannelResource::SetChannelName(const char* name) {
  resource_text::CopyName(channelName_, name, kNameWidth);
  resource_text::PlaceInKey(key_, 0, kNameWidth, channelName_, kChannelKeyLength);
}

void ChannelResource::SetClusterName(const char* name) {
  resource_text::CopyName(clusterName_, name, kClusterWidth);
  // An empty cluster name leaves the key untouched, so a plain definition keeps a 20-character key
  // and can be found by its padded name alone.
  if (clusterName_[0] != '\0') {
    resource_text::PlaceInKey(key_, kNameWidth, kClusterWidth, clusterName_, kClusterKeyLength);
  }
}

void ChannelResource::SetClusQmgrName(const char* name) {
  resource_text::CopyName(clusQmgrName_, name, kClusterWidth);
  if (clusQmgrName_[0] != '\0') {
    // The third slice starts at 20 + 48 = 68.
    resource_text::PlaceInKey(key_, kNameWidth + kClusterWidth, kClusterWidth, clusQmgrName_, kClusterKeyLength);
  }
}

ChannelConnectionResource* ChannelResource::Connection(std::int32_t index) const {
  if (index < 0 || index >= ConnectionCount()) return nullptr;
  return connections_[static_cast<std::size_t>(index)];
}

ChannelConnectionResource* ChannelResource::RemoveFirstConnection() {
  if (connections_.empty()) return nullptr;
  ChannelConnectionResource* entry = connections_.front();
  connections_.pop_front();
  return entry;
}

void ChannelResource::ApplyStatusSample(Sample& sample) {
  char connectionName[ChannelConnectionResource::kNameWidth + 1];
  sample.ConnectionName(connectionName, sizeof connectionName);

  // Tested before any entry is looked up or made, so with server-connection status off such a
  // channel gathers no entries at all.
  if (channelType_ == kSvrConn && !SvrConnEnabled()) return;

  // Channels that accept many partners get one entry per status reply;
  // the others have one connection and the latest reply wins.
  bool oneEntryPerReply = channelType_ == kReceiver || channelType_ == kSvrConn || channelType_ == kClusterReceiver;
  ChannelConnectionResource* entry = nullptr;
  if (!oneEntryPerReply && !connections_.empty()) entry = connections_.front();

  if (entry == nullptr) {
    // Applies only when an entry would have to be made. A type 1 reply with an empty connection
    // name is dropped while the list is empty, but still updates an entry that is already there.
    if (connectionName[0] == '\0' && !oneEntryPerReply && channelType_ != kServer) return;
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    entry = new ChannelConnectionResource(connectionName, this, Manager());
    if (entry == nullptr) handler->Create2(handler->OutOfMemory());
    // The handler is asked as well as the pointer, because an exception can be registered although
    // an object was returned; such an entry is deleted before it reaches the list.
    if (entry == nullptr || !handler->NoException()) {
      delete entry;
      if (handler->ExceptionType() == kZBNewExceptionType) handler->HandleAndRemove(kOomChannelConnectionResource);
      return;
    }
    connections_.push_back(entry);
  }
  entry->ApplySample(sample);
}
