// The manager record kept inside the monitored queue-manager object: the
// status word that tables, the command handler and the request code read,
// and the facts the collection thread keeps there.
//
// Status words: 0 connection lost, 1 active, 3 initiating, 4 queue manager
// unavailable, 5 command server not responding, 6 command queue unavailable,
// 7 partial collection, 8 running as standby, 9 running elsewhere.
//
// The status word may be read from any thread (a single word); the other
// fields are written by the collection thread under the resource lock.
#ifndef REQUESTS_VYD_GETMANAGER_DATA_H
#define REQUESTS_VYD_GETMANAGER_DATA_H

#include <atomic>
#include <cstdint>

class VYD_GetManager_Data {
 public:
  // Status 3, command level -10 (no manager reply parsed yet), empty
  // dead-letter queue name, counters 0.
  VYD_GetManager_Data();
  VYD_GetManager_Data(const VYD_GetManager_Data&) = delete;
  VYD_GetManager_Data& operator=(const VYD_GetManager_Data&) = delete;

  std::int32_t Status() const { return status_.load(); }
  void SetStatus(std::int32_t status) { status_.store(status); }

  std::int32_t CommandLevel() const { return commandLevel_; }
  void SetCommandLevel(std::int32_t level) { commandLevel_ = level; }
  // 48 characters at most, terminated.
  const char* DeadLetterQueue() const { return deadLetterQueue_; }
  void SetDeadLetterQueue(const char* name);
  std::int32_t QueueCount() const { return queueCount_; }
  void SetQueueCount(std::int32_t count) { queueCount_ = count; }

  // Takes every field of `other` (a snapshot for a caller outside the
  // collection thread).
  void CopyFrom(const VYD_GetManager_Data& other);

  // Clears the per-cycle counters.
  void Reset();
  // Adds one resource of the current cycle to the counters.
  void CountQueue() { ++queuesSeen_; }
  void CountChannel() { ++channelsSeen_; }
  std::int32_t QueuesSeen() const { return queuesSeen_; }
  std::int32_t ChannelsSeen() const { return channelsSeen_; }

 private:
  std::atomic<std::int32_t> status_;
  std::int32_t commandLevel_;
  char deadLetterQueue_[49];
  std::int32_t queueCount_ = 0;
  std::int32_t queuesSeen_ = 0;    // per cycle
  std::int32_t channelsSeen_ = 0;  // per cycle
};

#endif  // REQUESTS_VYD_GETMANAGER_DATA_H
