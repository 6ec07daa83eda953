// One message-descriptor extension (ZBMDE, 72 bytes): the group fields of a
// message that reach a version-1 caller in front of the data.
#ifndef ZBACCESS_MESSAGEDESCRIPTOREXTENSION_H
#define ZBACCESS_MESSAGEDESCRIPTOREXTENSION_H

#include <cstdint>

#include "zbm/zbm_records.h"

class MessageDescriptorExtension {
 public:
  // A new extension: version 2, length 72, native encoding, blank format.
  MessageDescriptorExtension();
  // Copies the 72 bytes of a record.
  explicit MessageDescriptorExtension(const ZBMDE& record);
  MessageDescriptorExtension(const MessageDescriptorExtension& other) = default;
  MessageDescriptorExtension& operator=(const MessageDescriptorExtension& other) = default;

  ZBMDE* GetZBMDE() { return &mde_; }
  const ZBMDE* GetZBMDE() const { return &mde_; }

  void SetMDEFormat1(const char* text);
  void SetMDEFormat2(const char* chars, int count);
  void SetZBEGroupId(const unsigned char* id24);
  // Copies all 72 bytes of `record` (which need not be aligned).
  void SetZBMDE(const void* record);

 private:
  ZBMDE mde_;
};

#endif  // ZBACCESS_MESSAGEDESCRIPTOREXTENSION_H
