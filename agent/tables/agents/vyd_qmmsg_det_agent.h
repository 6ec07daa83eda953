// QMMSG_DET: the details of one message, one row per field of its
// descriptor and of the queue manager's headers in front of its data. The
// message is named by queue name, message id, correlation id and message
// tag (the values of a QMMSG_SUM row), each by a plain "equal" condition,
// and browsed through message manipulation under the requesting user's
// queue-access rules.
#pragma once

#include <cstdint>

#include "tables/common/MessageIndex.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmmsg_det.h"

class VYD_Originnode_Data;
class ZBMessage;
struct MessageField;

class vyd_qmmsg_det_agent : public vyd_qmmsg_det_base {
 public:
  // Most field rows one message answers. Any application can put a
  // distribution header whose records fill the whole message, four rows or
  // more each: unbounded, a big message would make millions of rows. With
  // the status row the answer stays within 16 MiB, as QMMSG_SUM's does.
  static constexpr int kRowCap = 28148;
  // Status of the row that follows kRowCap field rows when the message
  // holds more fields.
  static constexpr std::int32_t kRowCapReached = kVYD_AnswerCut;

  vyd_qmmsg_det_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmmsg_det_agent() override;
  void TakeSample() override;

  // The field rows of one message (the row's index and user columns are
  // the caller's), each passed to AddData; past kRowCap rows that the
  // request's filter keeps, one status row of kRowCapReached instead of the
  // rest; the same status row ends the answer when a distribution header
  // runs past what was read of the message.
  void EmitFieldRows(vyd_qmmsg_det_row& row, const ZBMessage& message);
  // One row per report-option group, message-flag bit or put-message-record
  // field bit the value holds; parm_name is already set.
  void ParseReportOptions(vyd_qmmsg_det_row& row, std::int32_t value);
  void ParseMessageFlags(vyd_qmmsg_det_row& row, std::int32_t value);
  void ParsePMRFields(vyd_qmmsg_det_row& row, std::int32_t value);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  // parm_value and parm_type of one field, then OfferFieldRow.
  void AddField(vyd_qmmsg_det_row& row, const MessageField& field);
  void AddEnumerated(vyd_qmmsg_det_row& row, std::int32_t value);
  // Whether the answer was cut: more rows the filter keeps than kRowCap.
  bool FieldRowsCut() const { return fieldRows_ > kRowCap; }
  // Passes a finished field row on while the answer has room. Only rows the
  // request's filter keeps take room: a filter that asks for a field deep
  // in a long message still finds it.
  void OfferFieldRow(vyd_qmmsg_det_row& row);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; may be null
  MessageIndex index_;
  RequestingUser user_;  // JYXUID as received
  int fieldRows_ = 0;     // field rows of the message being emitted that the filter kept, also one past the cap
  vyd_qmmsg_det_row lastKept_{};  // the last field row passed on, for a status row the filter keeps
};

// Sets parm_value (48 blanks, then the value as text) and parm_type (the
// enumeration name, zero bytes after it) of a detail row from one field.
void FormatDetailValue(char* parmValue48, char* parmType22, int number, int kind, const void* value,
                       int length);
