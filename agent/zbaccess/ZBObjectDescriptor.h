// Object descriptor (ZBOD, 400 bytes): names the queue or queue-manager
// object an open or put-one works on.
#ifndef ZBACCESS_ZBOBJECTDESCRIPTOR_H
#define ZBACCESS_ZBOBJECTDESCRIPTOR_H

#include <cstddef>
#include <cstdint>

#include "foundation/PZMemoryManager.h"
#include "zbm/zbm_records.h"

class ZBObjectDescriptor : public PZMemoryManager {
 public:
  // A new record of `objectType` (1 queue, 5 queue manager). Each given name
  // is blank-filled to its field and cut to its width; without a dynamic
  // queue name the record keeps "AZB.*". Null names leave zeros.
  ZBObjectDescriptor(std::int32_t objectType, const char* objectName, const char* qmgrName = nullptr,
                     const char* dynamicQName = nullptr, const char* alternateUserId = nullptr);
  ZBObjectDescriptor(const ZBObjectDescriptor& other) = default;
  ZBObjectDescriptor& operator=(const ZBObjectDescriptor& other) = default;

  ZBOD* GetZBOD() { return &od_; }
  const ZBOD* GetZBOD() const { return &od_; }

  // Copies ObjectName up to its first zero byte or blank, at most size - 1
  // characters, terminated. After an open it is the resolved name (for a
  // model queue the dynamic queue made).
  void ReturnQueueName(char* buffer, std::size_t size) const;
  // Copies DynamicQName the same way.
  void ReturnDynamicName(char* buffer, std::size_t size) const;
  // When given: blank-fill, copy the identifier, zero the rest after it.
  void SetAlternateUserId(const char* id);

 private:
  ZBOD od_;
};

#endif  // ZBACCESS_ZBOBJECTDESCRIPTOR_H
