// Put-message options (ZBPMO, 176 bytes).
#ifndef ZBACCESS_ZBPUTMESSAGEOPTIONS_H
#define ZBACCESS_ZBPUTMESSAGEOPTIONS_H

#include <cstdint>

#include "zbm/zbm_records.h"

class ZBPutMessageOptions {
 public:
  // A new record: version 1, no time-out, `context` the object handle whose
  // context a pass-context put passes on.
  ZBPutMessageOptions(std::int32_t options, std::int32_t context);
  ZBPutMessageOptions(const ZBPutMessageOptions& other) = default;
  ZBPutMessageOptions& operator=(const ZBPutMessageOptions& other) = default;

  ZBPMO* GetZBPMO() { return &pmo_; }
  const ZBPMO* GetZBPMO() const { return &pmo_; }
  std::int32_t Options() const { return pmo_.Options; }
  void SetOptions(std::int32_t options) { pmo_.Options = options; }
  void SetContext(std::int32_t context) { pmo_.Context = context; }

 private:
  ZBPMO pmo_;
};

#endif  // ZBACCESS_ZBPUTMESSAGEOPTIONS_H
