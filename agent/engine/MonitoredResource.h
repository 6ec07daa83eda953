// The base of every monitored object of the queue manager: queues, channels,
// channel connections and the queue manager itself. A resource holds its
// latest reply as a Sample and the owning manager's cycle count at the time
// that reply was applied.
//
// Resources have no lock of their own: the collection thread changes them
// under the manager resource's lock, readers take the same lock.
#ifndef ENGINE_MONITOREDRESOURCE_H
#define ENGINE_MONITOREDRESOURCE_H

#include <cstdint>

#include "engine/Sample.h"
#include "foundation/PZMemoryManager.h"

class PCFMessage;
class ZBManagerResource;

// Type codes answered by ResourceType.
inline constexpr std::int32_t kResourceTypeManager = 0;
inline constexpr std::int32_t kResourceTypeQueue = -2000;
inline constexpr std::int32_t kResourceTypeChannel = -2001;
inline constexpr std::int32_t kResourceTypeConnection = -2002;

class MonitoredResource : public PZMemoryManager {
 public:
  // Default (empty) sample, cycle stamp 0. `manager` is not owned and may be
  // null (probes); the manager resource passes itself.
  explicit MonitoredResource(ZBManagerResource* manager);
  MonitoredResource(const MonitoredResource&) = delete;
  MonitoredResource& operator=(const MonitoredResource&) = delete;
  virtual ~MonitoredResource();

  // With this resource's SubType non-zero: keys equal and SubTypes equal;
  // with SubType 0: keys equal (other's SubType plays no part).
  virtual bool operator==(const MonitoredResource& other) const;
  // With SubType non-zero: key less, or keys equal and SubType less (signed);
  // with SubType 0: key less. Keys compare bytewise.
  virtual bool operator<(const MonitoredResource& other) const;
  // Queue type of a queue, channel type of a channel; 0 otherwise.
  virtual std::int32_t SubType() const;
  // Definition type of a queue; 0 otherwise.
  virtual std::int32_t DefinitionType() const;
  // The key text, terminated; valid while the resource lives unchanged.
  virtual const char* Name() const = 0;
  // Answers 0 in every class.
  virtual int QueryValue() const;
  // Takes a channel-status reply; no effect in the base. The caller keeps
  // the sample; what the resource wants of it is moved out.
  virtual void ApplyStatusSample(Sample& sample);
  // Appends the parameters that name the resource to `message`.
  virtual void InsertResourceId(PCFMessage* message) = 0;
  // kResourceTypeQueue, ...Channel, ...Connection, ...Manager.
  virtual std::int32_t ResourceType() const = 0;
  // No effect in any class.
  virtual void Hook();

  // The resource's sample takes `sample` (left without a message) and the
  // cycle stamp becomes the manager's cycle count. The previous reply is
  // deleted.
  void ApplySample(Sample& sample);
  // 1 when the cycle stamp equals the manager's cycle count (the resource got
  // a reply in the running pass), else 0. 0 without a manager.
  int TestUpdated() const;
  // For table requests: 1 when the last complete pass, or a pass since,
  // found the resource (ZBManagerResource::SeenInLatestPass). 0 without a
  // manager.
  int SeenInLatestPass() const;
  // A pass cut short: a resource found since the last complete pass
  // (stamped `previousCycle` or later) and not reached by this one counts as
  // found in this one too, so it is not shown as gone on the strength of a
  // missing answer.
  void CarryStamp(std::int32_t previousCycle);
  // The resource's sample; its message is the latest reply.
  Sample& CurrentSample() { return sample_; }
  const Sample& CurrentSample() const { return sample_; }
  std::int32_t CycleStamp() const { return cycleStamp_; }
  ZBManagerResource* Manager() const { return manager_; }

 private:
  Sample sample_;              // latest reply
  std::int32_t cycleStamp_;    // manager's cycle count at the last reply
  ZBManagerResource* manager_;  // not owned; null for probes
};

#endif  // ENGINE_MONITOREDRESOURCE_H
