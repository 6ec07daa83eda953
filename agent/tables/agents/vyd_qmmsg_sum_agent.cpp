#include "tables/agents/vyd_qmmsg_sum_agent.h"

#include <cstring>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/MonitoredResource.h"
#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "engine/MessageManRequest.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_MsgManipulate.h"
#include "tables/common/MessageHeaders.h"
#include "tables/common/ResourceLockHold.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"

RAS1_UNIT("vyd_qmmsg_sum_agent");

namespace {

constexpr std::int32_t kNoMessage = 2033;
constexpr std::int32_t kAliasQueue = 3;
constexpr std::int32_t kQueueNameParameter = 2016;
constexpr std::int32_t kCurrentDepthParameter = 3;
constexpr std::int32_t kBaseQueueParameter = 2002;

// A framework timestamp from a descriptor's (or header's) put date and time;
// none for fields that hold no real date and time (the timestamp would
// show a date nobody put).
void PutTimestamp(char* column, const char* date8, const char* time8) {
  if (!VYD_MessagePutTime(date8, time8, nullptr, nullptr)) {
    ZeroTimestamp(column);
    return;
  }
  char date[9], time[9];
  std::memcpy(date, date8, 8);
  std::memcpy(time, time8, 8);
  date[8] = time[8] = '\0';
  VYD_FormatDateTime(column, VYD_DT_MQMD, date, time);
}

// Takes the first message out of the request's list; null when it is empty.
ZBMessage* TakeFirst(MessageManRequest* request) {
  if (request == nullptr) return nullptr;
  std::vector<ZBMessage*>& list = request->Messages();
  if (list.empty()) return nullptr;
  ZBMessage* first = list.front();
  list.erase(list.begin());
  return first;
}

// The monitored lists key queues by their 48-character blank-padded names.
void PaddedName(char (&out)[49], const char* text, std::int32_t length) {
  std::memset(out, ' ', 48);
  out[48] = '\0';
  std::int32_t n = length < 48 ? length : 48;
  for (std::int32_t i = 0; i < n && text[i] != '\0'; ++i) out[i] = text[i];
}

}  // namespace

void vyd_qmmsg_sum_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmmsg_sum_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  qname_[0] = '\0';
  user_.Clear();
  rowLimit_ = pGOZBaseContainer != nullptr ? pGOZBaseContainer->iRowLim : 0;
  if (rowLimit_ < 0) rowLimit_ = 0;
  firstN_ = rowLimit_;
  lastN_ = 0;
  sampleType_ = _get_sampletype();
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (info == nullptr || info->attributeName == nullptr) continue;
    if (std::strcmp(info->attributeName, "QNAME") == 0) {
      // Only an "equal" names the queue to browse; "QNAME NE X" must not
      // list X. A repeated condition keeps the last value.
      if (info->compareCode == IntfOper_EQ && info->functionCode == 0) CopyFilterValue(qname_, sizeof qname_, info, 48);
      continue;
    }
    if (user_.Take(info, "JYXUID")) continue;
    ReadParma(info, sampleType_, &firstN_, &lastN_);
  }
}

void vyd_qmmsg_sum_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmmsg_sum_agent::TakeSampleDestructor"); }

void vyd_qmmsg_sum_agent::FillMessageColumns(vyd_qmmsg_sum_row& row, const ZBMessage& message) {
  const ZBMD& md = *message.GetZBMD();
  VYD_HexToChars(row.msgid, md.MsgId, 48, 24, 1);
  VYD_HexToChars(row.correlid, md.CorrelId, 48, 24, 1);
  ZBMessageUniqueifier identity;
  identity.SetMessageTag(message);
  VYD_HexToChars(row.zbmd_crc, identity.Tag(), 8, 4, 1);

  const MessageDataView view = MessageDataView::Of(message);
  ZBDLH dlh;
  if (VYD_LeadingDeadLetterHeader(message, &dlh)) {
    row.dlq_reason = dlh.Reason;
    std::memcpy(row.dest_qname, dlh.DestQName, 48);
    std::memcpy(row.dest_qmgr, dlh.DestQMgrName, 48);
    row.dlq_aptype = dlh.PutApplType;
    std::memcpy(row.dlq_apname, dlh.PutApplName, 28);
    PutTimestamp(row.dlq_dt_tim, dlh.PutDate, dlh.PutTime);
    row.dlq_encode = dlh.Encoding;
    row.dlq_chars = dlh.CodedCharSetId;
    std::memcpy(row.dlq_format, dlh.Format, 8);
  } else {
    row.dlq_reason = 0;
    BlankColumn(row.dest_qname, 48);
    BlankColumn(row.dest_qmgr, 48);
    row.dlq_aptype = 0;
    BlankColumn(row.dlq_apname, 28);
    ZeroTimestamp(row.dlq_dt_tim);
    row.dlq_encode = 0;
    row.dlq_chars = 0;
    BlankColumn(row.dlq_format, 8);
  }

  // The length the queue manager reported, also for a user who may see
  // descriptors only and so got none of the data.
  row.length = message.MessageLength();
  row.type = md.MsgType;
  row.expiration = md.Expiry;
  row.priority = md.Priority;
  row.persist = md.Persistence;
  row.backoutcnt = md.BackoutCount;
  row.appltype = md.PutApplType;
  std::memcpy(row.applname, md.PutApplName, 28);
  PutTimestamp(row.put_dt_tim, md.PutDate, md.PutTime);
  row.report_opt = md.Report;
  row.feedback = md.Feedback;
  std::memcpy(row.replytoq, md.ReplyToQ, 48);
  std::memcpy(row.replytomgr, md.ReplyToQMgr, 48);
  std::memcpy(row.userid, md.UserIdentifier, 12);
  std::memcpy(row.accounting, md.AccountingToken, 32);
  std::memcpy(row.appliddata, md.ApplIdentityData, 32);
  std::memcpy(row.applordata, md.ApplOriginData, 4);
  row.encoding = md.Encoding;
  row.charset = md.CodedCharSetId;
  std::memcpy(row.format, md.Format, 8);
  row.status = 0;
  row.segment = SegmentIndicator(view);
  const unsigned char* group = message.GroupId();
  // A group id that begins with a zero byte still names a group: the
  // actions on this message act on all of it.
  if (!MessageDescriptor::NoGroupId(group))
    VYD_HexToChars(row.groupid, group, 48, 24, 1);
  else
    BlankColumn(row.groupid, 48);
  VYD_CharDots(row.chcorrelid, md.CorrelId, 24);
}

void vyd_qmmsg_sum_agent::ApplyDepthDefault() {
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (manager == nullptr) return;
  std::int32_t depth = 0;
  {
    ResourceLockHold hold(manager);
    char key[49];
    PaddedName(key, qname_, 48);
    MonitoredResource* queue = manager->Queues().Find(key, 0, 0);
    if (queue != nullptr && queue->CurrentSample().QueueType() == kAliasQueue) {
      const char* base = nullptr;
      const std::int32_t length = queue->CurrentSample().Find3(kBaseQueueParameter, &base);
      PaddedName(key, base != nullptr ? base : "", base != nullptr ? length : 0);
      queue = base != nullptr ? manager->Queues().Find(key, 0, 0) : nullptr;
    }
    if (queue != nullptr) depth = queue->CurrentSample().Find1(kQueueNameParameter, kCurrentDepthParameter);
  }
  ApplyAllocationDefault(*this, depth);
}

void vyd_qmmsg_sum_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmmsg_sum_agent::TakeSample");
  if (origin_ == nullptr) return;

  vyd_qmmsg_sum_row row;
  std::memset(&row, ' ', sizeof row);
  ZeroTimestamp(row.dlq_dt_tim);
  ZeroTimestamp(row.put_dt_tim);
  row.dlq_reason = row.dlq_aptype = row.dlq_encode = row.dlq_chars = 0;
  row.length = row.type = row.expiration = row.priority = row.persist = row.backoutcnt = row.appltype = 0;
  row.report_opt = row.feedback = row.encoding = row.charset = row.status = row.segment = 0;
  row.SetOriginColumns(origin_->OriginNode(), origin_->QMgrName(), origin_->HostName());

  if (qname_[0] == '\0') {
    GOZZBManagerResource* manager = g_GOZZBManagerResource;
    if (manager != nullptr) {
      ResourceLockHold hold(manager);
      std::strncpy(qname_, manager->DeadLetterQueueName(), 48);
      qname_[48] = '\0';
    }
  }
  if (qname_[0] != '\0') CopyTextColumn(row.qname, 48, qname_);

  std::memcpy(row.jyxuid, user_.bytes, 16);
  char userText[17];
  user_.ToText(userText);

  std::int32_t status = 0;
  if (sampleType_ == 3 && firstN_ == 0 && lastN_ == 0) ApplyDepthDefault();

  // The ring holds no more rows than an answer without it may carry.
  const int ringFirstN = firstN_ > kRowCap ? kRowCap : firstN_;
  const int ringLastN = lastN_ > kRowCap ? kRowCap : lastN_;
  CircularBuffer* ring = nullptr;
  if (firstN_ != 0 || lastN_ != 0) {
    ring = FirstnLastnBuffer(ringFirstN, ringLastN, sizeof row);
    if (ring == nullptr) status = kNoRingBuffer;
  }

  MessageManRequest* request = nullptr;
  if (status == 0) {
    status = VYD_MsgManipulate(&request, kMsgStartBrowse, origin_, qname_, nullptr, nullptr, nullptr, userText,
                               nullptr, nullptr);
    if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("sumData.status == %ld\n", static_cast<long>(status));
  }

  // The cap counts the rows the request's filter passes, not the messages
  // browsed: the rows a filter asks for may lie deep in the queue. Once the
  // answer holds the cap, the walk goes on only to learn whether a further
  // row would pass; the status row then says the answer is not whole.
  bool read = false;
  bool full = false;  // the answer holds all the rows it may
  int added = 0;      // rows the filter passed (inserted, or offered to the ring)
  while (status == 0) {
    status = VYD_MsgManipulate(&request, kMsgNextBrowse, origin_, qname_, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    if (status != 0) break;
    ZBMessage* message = TakeFirst(request);
    if (message == nullptr) break;  // no further message
    FillMessageColumns(row, *message);
    delete message;
    read = true;
    if (full) {
      if (CheckForException(reinterpret_cast<char*>(&row)) == 0) continue;
      status = kRowCapReached;
      break;
    }
    if (ring != nullptr) {
      bool passed = false;
      const bool wanted = OfferRow(*this, *ring, reinterpret_cast<char*>(&row), ringFirstN, &passed);
      if (passed) ++added;
      if (!wanted) {
        if (rowLimit_ != 0 && firstN_ == rowLimit_ && g_log != nullptr) g_log->LogMessage(100, firstN_);
        if (firstN_ <= ringFirstN) break;  // the first-n asked for is reached
        full = true;
      }
      continue;
    }
    if (CheckForException(reinterpret_cast<char*>(&row)) == 0) continue;  // the filter's to drop
    InsertRow(reinterpret_cast<char*>(&row));
    if (++added >= kRowCap) full = true;
  }

  if (!read && status == 0) status = kNoMessage;
  if (read && status == kNoMessage) status = 0;
  // A last-n beyond the cap kept the newest rows only.
  if (status == 0 && firstN_ == 0 && lastN_ > ringLastN && added > ringLastN) {
    status = kRowCapReached;
    // The status row is built on the newest row kept, one the filter passed:
    // built on the last message browsed, the filter could drop it.
    if (const char* newest = ring->Newest()) std::memcpy(&row, newest, sizeof row);
  }
  if (ring != nullptr && read) DrainRows(*this, *ring);
  delete ring;
  if (request != nullptr) {
    VYD_MsgManipulate(&request, kMsgEndBrowse, origin_, qname_, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    VYD_FreeData9(request);  // left only when the end could not be sent
  }
  if (status != 0) {
    row.status = status;
    AddData(reinterpret_cast<char*>(&row), 1);
  }
}
