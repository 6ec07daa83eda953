/*
 * Turns one browsed message into detail rows. The constructor step fills index_ and user_ from the
 * request's conditions; TakeSample fetches the message with them and hands it to EmitFieldRows.
 * That walks the fields, while the Parse and Add methods refill the parm columns of one shared row
 * and give it to OfferFieldRow, which applies the filter and the cap. The counter fieldRows_ and
 * the copy lastKept_ then decide whether a closing status row is needed and what it can be built
 * on.
 */
#include "tables/agents/vyd_qmmsg_det_agent.h"

#include <cstring>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "engine/MessageManRequest.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_MsgManipulate.h"
#include "tables/common/MessageHeaders.h"
#include "tables/common/TableAgentCommon.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("vyd_qmmsg_det_agent");

namespace {

constexpr int kDetailEnumerations = 4;  // this table's list in VYD_Enumerate
constexpr int kReportOptions = 1;
constexpr int kMessageFlags = 40;
constexpr int kPutMessageRecordFields = 59;

static_assert((vyd_qmmsg_det_agent::kRowCap + 1) * sizeof(vyd_qmmsg_det_row) <= kVYD_AnswerBytes,
              "the field rows and the status row must fit one answer");

}  // namespace

void FormatDetailValue(char* parmValue48, char* parmType22, int number, int kind, const void* value,
                       int length) {
  char name[VYD_ENUM_NAME_SIZE] = "";
  VYD_Enumerate(parmValue48, 48, value, length, kind, kDetailEnumerations, number, name);
  // The column is padded with blanks, so the first zero byte within the 48, if there is one, is
  // turned into a blank.
  if (void* zero = std::memchr(parmValue48, '\0', 48)) *static_cast<char*>(zero) = ' ';
  std::memset(parmType22, 0, 22);
  // At most 21 of the 22 bytes are copied, so the column still ends in a zero byte; a longer name
  // is cut.
  std::memcpy(parmType22, name, strnlen(name, 21));
}

void vyd_qmmsg_det_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmmsg_det_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  index_.Clear();
  user_.Clear();
  const FilterGroups groups(*this);
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (index_.Take(groups, info)) continue;
    user_.Take(info, "JYXUID");
  }
  index_.Finish();
}

void vyd_qmmsg_det_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmmsg_det_agent::TakeSampleDestructor"); }

void vyd_qmmsg_det_agent::OfferFieldRow(vyd_qmmsg_det_row& row) {
  char* bytes = reinterpret_cast<char*>(&row);
  if (CheckForException(bytes) == 0) return;  // the filter's to drop: it takes no room
  // The count goes one past the cap: row 28148 is still passed on, the next one raises fieldRows_
  // to 28149 and is dropped, and from then on FieldRowsCut is true. This tells a message with
  // exactly 28148 kept rows from one with more.
  if (++fieldRows_ > kRowCap) return;         // the status row says the rest is not shown
  AddData(bytes, 1);
  lastKept_ = row;
}

void vyd_qmmsg_det_agent::AddField(vyd_qmmsg_det_row& row, const MessageField& field) {
  // The walk cannot be stopped from its callback, so past the cap the remaining fields still
  // arrive here; they are skipped before any formatting or filtering.
  if (FieldRowsCut()) return;
  FormatDetailValue(row.parm_value, row.parm_type, field.number, field.kind, field.at, field.length);
  OfferFieldRow(row);
}

void vyd_qmmsg_det_agent::AddEnumerated(vyd_qmmsg_det_row& row, std::int32_t value) {
  if (FieldRowsCut()) return;
  FormatDetailValue(row.parm_value, row.parm_type, row.parm_name, VYD_ENUM_INT_NAMED, &value, sizeof value);
  OfferFieldRow(row);
}

void vyd_qmmsg_det_agent::ParseReportOptions(vyd_qmmsg_det_row& row, std::int32_t value) {
  SplitReportOptions(value, [&](std::int32_t part) { AddEnumerated(row, part); });
}

void vyd_qmmsg_det_agent::ParseMessageFlags(vyd_qmmsg_det_row& row, std::int32_t value) {
  SplitLowFlags(value, [&](std::int32_t part) { AddEnumerated(row, part); });
}

void vyd_qmmsg_det_agent::ParsePMRFields(vyd_qmmsg_det_row& row, std::int32_t value) {
  SplitLowFlags(value, [&](std::int32_t part) { AddEnumerated(row, part); });
}

void vyd_qmmsg_det_agent::EmitFieldRows(vyd_qmmsg_det_row& row, const ZBMessage& message) {
  row.status = 0;
  fieldRows_ = 0;
  WalkMessageFields(*message.GetZBMD(), MessageDataView::Of(message), row.msgid, row.correlid,
                    [&](const MessageField& field) {
                      row.parm_name = field.number;
                      std::memset(row.parm_type, 0, sizeof row.parm_type);
                      std::int32_t value = 0;
                      // Only a four-byte field is read as a number; any other length leaves value
                      // 0 and takes the AddField path, whatever its field number.
                      if (field.length == 4) std::memcpy(&value, field.at, sizeof value);
                      // A value of 0 goes to AddField too, so a field with no options or flags set
                      // is still offered as one row.
                      if (field.number == kReportOptions && value != 0)
                        ParseReportOptions(row, value);
                      else if (field.number == kMessageFlags && value != 0)
                        ParseMessageFlags(row, value);
                      else if (field.number == kPutMessageRecordFields && value != 0)
                        ParsePMRFields(row, value);
                      else
                        AddField(row, field);
                    });
  // A distribution header running past what was read of a long message is
  // not walked: its rows are not shown, and the answer says so as it does
  // past the cap.
  const bool headerCut = message.MessageLength() > message.DataLength() && message.ApplicationOffset() >= 0 &&
                         std::memcmp(message.ApplicationFormat(), ZBFMT_DIST_HEADER, 8) == 0;
  if (FieldRowsCut() || headerCut) {
    // The rest is not shown: the status row says so.
    row.parm_name = 0;
    BlankColumn(row.parm_value, sizeof row.parm_value);
    std::memset(row.parm_type, 0, sizeof row.parm_type);
    row.status = kRowCapReached;
    // A filter that drops the blank status row (PARM_NAME GT 0, say) must
    // still learn that the answer was cut: then the status row is built on
    // the last field row it kept.
    if (CheckForException(reinterpret_cast<char*>(&row)) == 0) {
      // When the cap was passed, lastKept_ is row 28148 of this message: the filter has already
      // kept its columns, and only the status differs.
      row = lastKept_;
      row.status = kRowCapReached;
    }
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}

void vyd_qmmsg_det_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmmsg_det_agent::TakeSample");
  if (origin_ == nullptr) return;
  if (!index_.Complete()) {
    if (g_log != nullptr) g_log->LogMessage(61, "vyd_qmmsg_det_agent");
    return;
  }

  vyd_qmmsg_det_row row;
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());
  index_.FillColumns(row.qname, row.msgid, row.correlid, row.zbmd_crc);
  BlankColumn(row.parm_value, sizeof row.parm_value);
  BlankColumn(row.jyxpwd, sizeof row.jyxpwd);
  std::memcpy(row.jyxuid, user_.bytes, 16);

  MessageManRequest* request = nullptr;
  const std::int32_t status = ManipulateIndexedMessage(&request, kMsgGet, origin_, index_, user_);
  row.status = status;
  if (status == 0 && request != nullptr && !request->Messages().empty())
    EmitFieldRows(row, *request->Messages().front());
  // The local status is tested, not row.status: EmitFieldRows may have set that to kRowCapReached
  // and sent its own status row, and a second one would follow.
  if (status != 0) {
    row.parm_name = 0;
    BlankColumn(row.parm_value, sizeof row.parm_value);
    std::memset(row.parm_type, 0, sizeof row.parm_type);
    AddData(reinterpret_cast<char*>(&row), 1);
  }
  // Released last, because the message whose fields are walked is reached through the request.
  VYD_FreeData9(request);
}
