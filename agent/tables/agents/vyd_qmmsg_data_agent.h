// QMMSG_DATA: the contents of one message as a dump, one row per chunk of
// at most 16 bytes: displacement, the bytes as characters and as hex, and
// the chunk's text in UTF-8 both as stored and as the queue manager
// converted it. A chunk never splits a character of the message's
// character set. The message is named as in QMMSG_DET and fetched through
// message manipulation, which checks that the user may read message data.
#pragma once

#include <cstdint>

#include "tables/common/MessageIndex.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmmsg_data.h"

class VYD_Originnode_Data;
class ZBMessage;

class vyd_qmmsg_data_agent : public vyd_qmmsg_data_base {
 public:
  // Most bytes of one chunk, and of the UTF-8 text between the stars.
  static constexpr int kChunkBytes = 16;
  // Bytes of a message the dump shows: up to four hexadecimal digits of
  // displacement, and no more rows than an answer can carry (a message of
  // the largest size would make millions). A longer message ends with a
  // status row of kVYD_AnswerCut.
  static constexpr int kDumpBytes = 65536;
  static constexpr int kTextBytes = 62;

  vyd_qmmsg_data_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmmsg_data_agent() override;
  void TakeSample() override;

  // The dump rows of a stored copy and, when there is one, its converted
  // copy, each passed to AddData. The row's other columns are the caller's.
  void DumpMessage(vyd_qmmsg_data_row& row, const ZBMessage& stored, const ZBMessage* converted);

  // Fills a UTF-8 column with zero bytes, then "*", the text (zero bytes
  // shown as blanks, at most columnLength - 2 bytes) and "*".
  static void formatContent(char* column, int columnLength, const char* text, int textLength);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  MessageIndex index_;
  RequestingUser user_;  // JYXUID as received
};
