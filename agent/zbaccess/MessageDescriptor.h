// One message descriptor (ZBMD, 364 bytes) with the agent's defaults.
// Integer getters give values; text and byte getters give the location of the
// field, which is not terminated. Setters blank-fill text fields and cut
// over-long input to the field's width.
#ifndef ZBACCESS_MESSAGEDESCRIPTOR_H
#define ZBACCESS_MESSAGEDESCRIPTOR_H

#include <chrono>
#include <cstdint>

#include "zbm/zbm_records.h"

class MessageDescriptor {
 public:
  // A new descriptor: version 1, datagram, unlimited expiry, native
  // encoding, blank format, queue-default priority, not persistent.
  MessageDescriptor();
  // Copies the 364 bytes of a record.
  explicit MessageDescriptor(const ZBMD& record);
  MessageDescriptor(const MessageDescriptor& other) = default;
  MessageDescriptor& operator=(const MessageDescriptor& other) = default;

  // The record handed to the queue manager's calls.
  ZBMD* GetZBMD() { return &md_; }
  const ZBMD* GetZBMD() const { return &md_; }

  std::int32_t Version() const { return md_.Version; }
  std::int32_t Report() const { return md_.Report; }
  std::int32_t MsgType() const { return md_.MsgType; }
  std::int32_t Expiry() const { return md_.Expiry; }
  std::int32_t Feedback() const { return md_.Feedback; }
  std::int32_t Encoding() const { return md_.Encoding; }
  std::int32_t CodedCharSetId() const { return md_.CodedCharSetId; }
  const char* Format() const { return md_.Format; }                // 8
  std::int32_t Priority() const { return md_.Priority; }
  std::int32_t Persistence() const { return md_.Persistence; }
  const unsigned char* MsgId() const { return md_.MsgId; }         // 24
  const unsigned char* CorrelId() const { return md_.CorrelId; }   // 24
  std::int32_t BackoutCount() const { return md_.BackoutCount; }
  const char* ReplyToQ() const { return md_.ReplyToQ; }            // 48
  const char* ReplyToQMgr() const { return md_.ReplyToQMgr; }      // 48
  const char* UserIdentifier() const { return md_.UserIdentifier; }  // 12
  const unsigned char* AccountingToken() const { return md_.AccountingToken; }  // 32
  const char* ApplIdentityData() const { return md_.ApplIdentityData; }         // 32
  std::int32_t PutApplType() const { return md_.PutApplType; }
  const char* PutApplName() const { return md_.PutApplName; }      // 28
  const char* PutDate() const { return md_.PutDate; }              // 8
  const char* PutTime() const { return md_.PutTime; }              // 8
  const char* ApplOriginData() const { return md_.ApplOriginData; }  // 4
  const unsigned char* GroupId() const { return md_.GroupId; }     // 24
  std::int32_t MsgSeqNumber() const { return md_.MsgSeqNumber; }
  std::int32_t Offset() const { return md_.Offset; }
  std::int32_t MsgFlags() const { return md_.MsgFlags; }
  std::int32_t OriginalLength() const { return md_.OriginalLength; }

  void SetFormat1(const char* text);
  void SetFormat2(const char* chars, int count);
  void SetGroupId(const unsigned char* id24);
  void ClearGroupId();
  // True when the 24 bytes at `id` name no group: null, or every byte zero.
  // A group id may well begin with a zero byte.
  static bool NoGroupId(const unsigned char* id);
  void SetMsgId(const unsigned char* id24);
  void ClearMsgId();
  void SetCorrelId(const unsigned char* id24);
  void ClearCorrelId();
  void SetReplyToQ(const char* text);
  void SetReplyToQMgr(const char* text);
  void SetUserIdentifier(const char* text);
  void SetAccountingToken(const unsigned char* token32);
  // Copies 32 characters as they are.
  void SetApplIdentityData(const char* chars32);
  void SetPutApplName1(const char* text);
  void SetPutApplName2(const char* chars, int count);
  void SetPutDate1(const char* text);
  void SetPutDate2(const char* chars, int count);
  void SetPutTime1(const char* text);
  void SetPutTime2(const char* chars, int count);
  void SetApplOriginData1(const char* text);
  void SetMsgType(std::int32_t v) { md_.MsgType = v; }
  void SetFeedback(std::int32_t v) { md_.Feedback = v; }
  void SetPersistence(std::int32_t v) { md_.Persistence = v; }
  void SetEncoding(std::int32_t v) { md_.Encoding = v; }
  void SetCodedCharSetId(std::int32_t v) { md_.CodedCharSetId = v; }
  void SetPutApplType(std::int32_t v) { md_.PutApplType = v; }
  // PutDate and PutTime from the time point in UTC ("YYYYMMDD", "HHMMSS00").
  void SetPutDateTime(std::chrono::system_clock::time_point when);

  // Negative, 0 or positive as this put date and time is earlier than, equal
  // to or later than the other's (compared as text, date first).
  int ComparePutDateTime(const MessageDescriptor& other) const;

 private:
  ZBMD md_;
};

static_assert(sizeof(ZBMD) == 364, "message descriptor record");

#endif  // ZBACCESS_MESSAGEDESCRIPTOR_H
