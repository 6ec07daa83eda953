// A configured name pattern for queues or channels ("*", "SYSTEM.*", a
// single name). Every pass each active mask submits its inquiry commands to
// the manager's command server and waits for their replies; a mask that
// another mask of its kind covers is marked superseded and submits nothing,
// so no object is inquired twice in one pass.
//
// Masks are made before the collection thread starts or on it, and only the
// collection thread collects; no lock of their own.
#ifndef ENGINE_RESOURCEMASK_H
#define ENGINE_RESOURCEMASK_H

#include <cstddef>
#include <cstdint>

#include "foundation/PZMemoryManager.h"

class MonitoredResource;
class MonitoredResourceQueue;
class ResourceMaskQueue;
class SystemCommand;
class SystemCommandServer;
class ZBManagerResource;

class ResourceMask : public PZMemoryManager {
 public:
  // Not superseded; the three include flags as given (channel masks: 0).
  ResourceMask(std::int32_t includePredefined, std::int32_t includePermDynamic,
               std::int32_t includeTempDynamic);
  ResourceMask(const ResourceMask&) = delete;
  ResourceMask& operator=(const ResourceMask&) = delete;
  virtual ~ResourceMask();

  // Submits this mask's commands to `manager`'s command server, filling
  // `collection`, and processes their replies before returning. Nothing when
  // superseded or when the manager has no command server.
  virtual void Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) = 0;
  // Mask texts equal / less, bytewise.
  virtual bool operator==(const ResourceMask& other) const;
  virtual bool operator<(const ResourceMask& other) const;
  // The mask text, terminated.
  virtual const char* MaskName() const = 0;
  // Does a newly made resource pass the mask (1) or not (0).
  virtual int TestApply(MonitoredResource* resource) = 0;

  // 1 when `name` matches the mask text: a '*' matches any rest (also
  // none), other characters match themselves, and a blank or the end of
  // `name` ends it (so blank-padded keys match). Null name: 0.
  int TestApply(const char* name) const;
  // 1 when `otherText` covers this mask: at the first difference the other
  // text has '*'. Identical texts do not cover each other.
  int TestSuperceded1(const char* otherText) const;
  // TestSuperceded1 with the other mask's text.
  int TestSuperceded2(const ResourceMask& other) const;
  // When another mask object of `collection` covers this one, marks this
  // mask superseded and returns 1; otherwise 0. The mark is never cleared.
  int TestSuperceded3(const ResourceMaskQueue& collection);

  std::int32_t Superseded() const { return superseded_; }

  // Copies at most `width` characters of `text` (null: empty) into `out`
  // (width + 1 bytes) and ends the copy after its first '*'. A '*' ends the
  // comparison wherever it stands, so what follows it can never change
  // which names the mask takes; the queue manager, though, only knows a
  // generic name by its final '*' and would look for the text literally.
  // Cut, the text inquired, the names kept and the masks covered agree.
  static void CopyMaskText(char* out, const char* text, std::size_t width);
  std::int32_t IncludePredefined() const { return includePredefined_; }
  std::int32_t IncludePermDynamic() const { return includePermDynamic_; }
  std::int32_t IncludeTempDynamic() const { return includeTempDynamic_; }

 protected:
  // Submits `command` (queue exceptions removed) and processes replies until
  // no submitted command is pending. A command the server did not queue is
  // deleted here; a null command (allocation failed) is reported with the
  // out-of-memory class index and nothing is submitted.
  static void SubmitAndWait(SystemCommandServer& server, SystemCommand* command, int oomClassIndex);

 private:
  std::int32_t superseded_;          // 1 once another mask covers this one
  std::int32_t includePredefined_;   // keep local queues of definition type 1
  std::int32_t includePermDynamic_;  // ... of definition type 2
  std::int32_t includeTempDynamic_;  // ... of definition type 3
};

#endif  // ENGINE_RESOURCEMASK_H
