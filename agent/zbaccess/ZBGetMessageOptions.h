// Get-message options (ZBGMO, 112 bytes).
#ifndef ZBACCESS_ZBGETMESSAGEOPTIONS_H
#define ZBACCESS_ZBGETMESSAGEOPTIONS_H

#include <cstdint>

#include "zbm/zbm_records.h"

class ZBGetMessageOptions {
 public:
  // A new record: version 1, matching on MsgId and CorrelId.
  ZBGetMessageOptions(std::int32_t options, std::int32_t waitInterval);
  ZBGetMessageOptions(const ZBGetMessageOptions& other) = default;
  ZBGetMessageOptions& operator=(const ZBGetMessageOptions& other) = default;

  // Points into this object, so the pointer is valid only while the object lives.
  ZBGMO* GetZBGMO() { return &gmo_; }
  const ZBGMO* GetZBGMO() const { return &gmo_; }
  std::int32_t Options() const { return gmo_.Options; }
  std::int32_t WaitInterval() const { return gmo_.WaitInterval; }
  void SetOptions(std::int32_t options) { gmo_.Options = options; }
  // Only sets bits, so repeating it changes nothing: with a remote first manager ZBGetQueue adds
  // ZBGMO_CONVERT on each pass of its loop, and the bit stays until SetOptions replaces it.
  void AddOptions(std::int32_t options) { gmo_.Options |= options; }
  void SetWaitInterval(std::int32_t ms) { gmo_.WaitInterval = ms; }

 private:
  ZBGMO gmo_;
};

#endif  // ZBACCESS_ZBGETMESSAGEOPTIONS_H
