/*
 * Fills and compares the fixed-width fields of the one message descriptor record that the object
 * holds by value. Text setters go through the blank-padding helpers, so a null text turns the
 * field into blanks, while the id, token and identity setters copy a fixed number of bytes and
 * leave the field as it was on null. Setters ending in 1 stop at a terminator; those ending in 2
 * take a count and copy zero bytes too.
 */
#include "zbaccess/MessageDescriptor.h"

#include <cstring>
#include <ctime>

#include "zbaccess/FieldCopy.h"

using zbaccess_detail::BlankCopyChars;
using zbaccess_detail::BlankCopyText;

MessageDescriptor::MessageDescriptor() {
  // Fields not set below, such as the ids, the reply queue names and the put date, stay zero
  // bytes, not blanks.
  std::memset(&md_, 0, sizeof md_);
  std::memcpy(md_.StrucId, "MD  ", 4);
  md_.Version = 1;
  md_.MsgType = ZBMT_DATAGRAM;
  md_.Expiry = ZBEI_UNLIMITED;
  md_.Encoding = ZBENC_NATIVE;
  std::memset(md_.Format, ' ', sizeof md_.Format);
  md_.Priority = ZBPRI_AS_Q_DEF;
  // The template record says "as the queue defines"; the agent's messages are
  // never persistent.
  md_.Persistence = ZBPER_NOT_PERSISTENT;
  md_.MsgSeqNumber = 1;
  md_.OriginalLength = -1;
}

MessageDescriptor::MessageDescriptor(const ZBMD& record) { std::memcpy(&md_, &record, sizeof md_); }

void MessageDescriptor::SetFormat1(const char* text) { BlankCopyText(md_.Format, 8, text); }
void MessageDescriptor::SetFormat2(const char* chars, int count) { BlankCopyChars(md_.Format, 8, chars, count); }
void MessageDescriptor::SetGroupId(const unsigned char* id) {
  // A null id keeps the present group; only ClearGroupId empties it.
  if (id != nullptr) std::memcpy(md_.GroupId, id, 24);
}
void MessageDescriptor::ClearGroupId() { std::memset(md_.GroupId, 0, 24); }

bool MessageDescriptor::NoGroupId(const unsigned char* id) {
  static const unsigned char kNone[24] = {};
  return id == nullptr || std::memcmp(id, kNone, sizeof kNone) == 0;
}
void MessageDescriptor::SetMsgId(const unsigned char* id) {
  if (id != nullptr) std::memcpy(md_.MsgId, id, 24);
}
void MessageDescriptor::ClearMsgId() { std::memset(md_.MsgId, 0, 24); }
void MessageDescriptor::SetCorrelId(const unsigned char* id) {
  if (id != nullptr) std::memcpy(md_.CorrelId, id, 24);
}
void MessageDescriptor::ClearCorrelId() { std::memset(md_.CorrelId, 0, 24); }
void MessageDescriptor::SetReplyToQ(const char* text) { BlankCopyText(md_.ReplyToQ, 48, text); }
void MessageDescriptor::SetReplyToQMgr(const char* text) { BlankCopyText(md_.ReplyToQMgr, 48, text); }
void MessageDescriptor::SetUserIdentifier(const char* text) { BlankCopyText(md_.UserIdentifier, 12, text); }
void MessageDescriptor::SetAccountingToken(const unsigned char* token) {
  if (token != nullptr) std::memcpy(md_.AccountingToken, token, 32);
}
void MessageDescriptor::SetApplIdentityData(const char* chars) {
  // Reads 32 characters whatever terminators they hold, so a shorter text must be padded by the
  // caller first.
  if (chars != nullptr) std::memcpy(md_.ApplIdentityData, chars, 32);
}
void MessageDescriptor::SetPutApplName1(const char* text) { BlankCopyText(md_.PutApplName, 28, text); }
void MessageDescriptor::SetPutApplName2(const char* chars, int count) {
  BlankCopyChars(md_.PutApplName, 28, chars, count);
}
void MessageDescriptor::SetPutDate1(const char* text) { BlankCopyText(md_.PutDate, 8, text); }
void MessageDescriptor::SetPutDate2(const char* chars, int count) { BlankCopyChars(md_.PutDate, 8, chars, count); }
void MessageDescriptor::SetPutTime1(const char* text) { BlankCopyText(md_.PutTime, 8, text); }
void MessageDescriptor::SetPutTime2(const char* chars, int count) { BlankCopyChars(md_.PutTime, 8, chars, count); }
void MessageDescriptor::SetApplOriginData1(const char* text) { BlankCopyText(md_.ApplOriginData, 4, text); }

void MessageDescriptor::SetPutDateTime(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  // 5 March 2024, 14:07:09 UTC gives 2024030514070900: the first 8 characters are the date, the
  // next 8 the time. The closing 00 is literal, so fractions of a second are dropped and two times
  // within the same second compare equal.
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S00", &utc);
  BlankCopyChars(md_.PutDate, 8, text, 8);
  BlankCopyChars(md_.PutTime, 8, text + 8, 8);
}

int MessageDescriptor::ComparePutDateTime(const MessageDescriptor& other) const {
  // Digits with the largest unit first sort as text in time order, so 20240305 comes before
  // 20240306. A date still at zero bytes sorts before a blank one, and both before digits.
  int c = std::memcmp(md_.PutDate, other.md_.PutDate, 8);
  if (c == 0) c = std::memcmp(md_.PutTime, other.md_.PutTime, 8);
  return c;
}
