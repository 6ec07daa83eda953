/*
 * Builds one message-descriptor extension record from defaults or from a copied record, and lets
 * its format, its group id or the whole record be replaced afterwards.
 */
#include "zbaccess/MessageDescriptorExtension.h"

#include <cstring>

#include "zbaccess/FieldCopy.h"

MessageDescriptorExtension::MessageDescriptorExtension() {
  std::memset(&mde_, 0, sizeof mde_);
  std::memcpy(mde_.StrucId, "MDE ", 4);
  mde_.Version = 2;
  mde_.StrucLength = static_cast<ZBLONG>(sizeof(ZBMDE));
  mde_.Encoding = ZBENC_NATIVE;
  std::memset(mde_.Format, ' ', sizeof mde_.Format);
  mde_.MsgSeqNumber = 1;
  mde_.OriginalLength = -1;
}

MessageDescriptorExtension::MessageDescriptorExtension(const ZBMDE& record) {
  std::memcpy(&mde_, &record, sizeof mde_);
}

void MessageDescriptorExtension::SetMDEFormat1(const char* text) {
  zbaccess_detail::BlankCopyText(mde_.Format, 8, text);
}
// A null pointer or a count of zero or less gives eight blanks; a count of 12 is cut to 8.
void MessageDescriptorExtension::SetMDEFormat2(const char* chars, int count) {
  zbaccess_detail::BlankCopyChars(mde_.Format, 8, chars, count);
}
void MessageDescriptorExtension::SetZBEGroupId(const unsigned char* id) {
  if (id != nullptr) std::memcpy(mde_.GroupId, id, 24);
}
void MessageDescriptorExtension::SetZBMDE(const void* record) {
  // Structure id, version and length are replaced too, so the constructor's defaults no longer
  // hold afterwards.
  if (record != nullptr) std::memcpy(&mde_, record, sizeof mde_);
}
