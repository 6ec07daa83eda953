/*
 * Turns one queue-manager event message into a table row and event-log rows, and decides whether
 * the table row is pushed at once, parked or dropped. ProcessEvent blanks both rows, lets ParsePCF
 * walk the message's parameters into them, then takes an id and settles the table row's fate under
 * lock_; the log rows are written after the lock is released. Two flags, the request count and an
 * optional deadline hold the state: AddInstance and RemoveInstance change it as requests come and
 * go, and PostInitSignalProcessor empties the parked list once the deadline has come.
 */
#include "history/VYD_PureEvents.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "config/GOZBaseContainer.h"
#include "foundation/Conversions.h"
#include "foundation/CounterArithmetic.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/UTF8Helpers.h"
#include "history/HistoryFiles.h"
#include "history/VYD_SignalEventList.h"
#include "history/WallClockSpan.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("VYD_PureEvents");

VYD_PureEvents* g_pureEvents = nullptr;

namespace {

// Both are set without lock_, so they must be atomic.
std::atomic<VYD_EventArrivedFunction> g_eventArrived{nullptr};
std::atomic<bool> g_agentOnline{false};

constexpr std::int32_t kConfigEvent = 2368;
// ParsePCF starts evap_type at this value and tests for it after the walk, to see whether a
// parameter supplied an application type.
constexpr std::int32_t kNoApplication = -2;
// Categories (PCF commands of the event header) where an event without an
// application is credited to its queue manager.
constexpr std::int32_t kCommandEventCategory = 43;

constexpr int kUtf8Work = 1024;

// At most `width` bytes of text (stopping at a NUL), blank-padded.
void Pad(char* field, std::size_t width, const char* text, std::size_t length) {
  // With width 8, "ABC" becomes ABC and five blanks; a text of 8 or more bytes fills the field and
  // leaves no terminator.
  std::size_t n = 0;
  while (text != nullptr && n < length && n < width && text[n] != '\0') ++n;
  // A null text leaves n at 0 and must not reach memcpy; the field then becomes all blanks.
  if (n > 0) std::memcpy(field, text, n);
  std::memset(field + n, ' ', width - n);
}

void PadText(char* field, std::size_t width, const char* text) {
  Pad(field, width, text, text != nullptr ? std::strlen(text) : 0);
}

// The fixed 256 is the width of uev_resrc, so a column passed here must be that wide.
void Utf8Column(char* column, const char* text, int length, int ccsid) {
  char work[kUtf8Work];
  setUTF8Column(text, length, column, 256, ccsid, work, sizeof work);
}

// The walk state of one message: the rows and the work texts.
struct Parse {
  VYD_QMEventPRow* row;
  // Decides which parameter ids supply the application and the origin, see TopLevel.
  std::int32_t category;
  std::int32_t objectType = -1;  // none
  // These four texts are one byte longer than their column width; the last byte stays NUL.
  char process[49] = {};         // 2012
  char storageClass[9] = {};     // 2022
  char structure[13] = {};       // 2039
  char topic[49] = {};           // 2092
};

void SetResource(VYD_QMEventPRow* row, const char* value, std::int32_t length, std::int32_t ccsid) {
  Pad(row->ev_resrc, sizeof row->ev_resrc, value, static_cast<std::size_t>(length));
  Utf8Column(row->uev_resrc, value, length, ccsid);
}

// A topic string keeps its end: the last 48 bytes, begun on a character,
// in the parameter's code page, and in UTF-8 the whole characters of its
// end that fit 256 bytes, converted from the parameter's code page.
void TopicString(VYD_QMEventPRow* row, const char* value, std::int32_t length, std::int32_t ccsid) {
  std::memset(row->ev_resrc, 0, sizeof row->ev_resrc);
  // A value of 60 bytes gives cut 12, so bytes 12 to 59 are kept. If byte 12 is a UTF-8
  // continuation byte (10xxxxxx), cut moves on to the next character start and the tail gets
  // shorter.
  std::int32_t cut = length > 48 ? length - 48 : 0;
  if (cut > 0) {
    while (cut < length && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) ++cut;
  }
  char tail[48];
  std::memset(tail, 0, sizeof tail);
  std::memcpy(tail, value + cut, static_cast<std::size_t>(std::min(48, length - cut)));
  ConvertStringToUTF8(1, row->ev_resrc, sizeof row->ev_resrc, tail, sizeof tail, ccsid, 0);
  // Works from the whole value, not from the 48-byte tail, because the wider column can hold more
  // of the end.
  PutUTF8Column(row->uev_resrc, sizeof row->uev_resrc, value, length, ccsid, UTF8Pad::kZeros, UTF8Keep::kEnd);
}

// Callers cast the length to size_t, so zero and negative lengths are refused here, as are null
// texts and other parameter types.
bool StringValue(const PCFMessageIterator& it, const char** value, std::int32_t* length) {
  if (it.Type() != pcf::kString) return false;
  *value = it.String();
  *length = it.StringLength();
  return *value != nullptr && *length > 0;
}

// Group 8001: the origin of a command.
void OriginGroup(Parse& p, PCFMessageIterator group) {
  VYD_QMEventPRow* row = p.row;
  const std::int32_t count = group.Count();
  group.EnterGroup();
  for (std::int32_t i = 0; i < count && !group.AtEnd(); ++i, group.Next()) {
    const char* value = nullptr;
    std::int32_t length = 0;
    switch (group.Parameter()) {
      case 3047:
        if (!StringValue(group, &value, &length)) break;
        Pad(row->orig_qmgr, 48, value, static_cast<std::size_t>(length));
        Pad(row->ev_resrc, 48, value, static_cast<std::size_t>(length));
        if (row->uev_resrc[0] == ' ') Utf8Column(row->uev_resrc, value, length, group.CodedCharSetId());
        break;
      case 1010:
        if (group.Type() == pcf::kInteger) row->evap_type = group.IntegerValue();
        break;
      case 1021:
        // A qualifier of 5 is stored as 1005; the addition saturates, so a huge value cannot wrap
        // to a negative one.
        if (group.Type() == pcf::kInteger) row->event_qual = counters::SaturatingAdd(group.IntegerValue(), 1000);
        break;
      case 3050:
        if (StringValue(group, &value, &length)) Pad(row->evap_name, 28, value, static_cast<std::size_t>(length));
        break;
      default:
        break;
    }
  }
}

// Group 8002: the first element that names a resource wins.
void CommandGroup(Parse& p, PCFMessageIterator group) {
  static const std::int32_t kNames[] = {2010, 2012, 2015, 2016, 2022, 2029, 2030, 2031, 2039, 2045,
                                        2077, 2092, 3002, 3004, 3006, 3008, 3010, 3025, 3029, 3046,
                                        3067, 3071, 3094, 3105, 3125, 3127, 3149, 3501, 3554};
  VYD_QMEventPRow* row = p.row;
  const std::int32_t count = group.Count();
  group.EnterGroup();
  for (std::int32_t i = 0; i < count && !group.AtEnd(); ++i, group.Next()) {
    const std::int32_t id = group.Parameter();
    const char* value = nullptr;
    std::int32_t length = 0;
    if (id == 7006 || id == 7016) {
      if (group.Type() != pcf::kByteString || group.String() == nullptr || group.StringLength() <= 0) continue;
      char hex[48];
      // 24 bytes make 48 hex digits, exactly the width of ev_resrc. There is no room for a
      // terminator, so the length is passed on explicitly.
      VYD_HexToChars(hex, reinterpret_cast<const unsigned char*>(group.String()), sizeof hex,
                     std::min<std::int32_t>(group.StringLength(), 24), 1);
      std::memcpy(row->ev_resrc, hex, sizeof hex);
      Pad(row->uev_resrc, sizeof row->uev_resrc, hex, sizeof hex);
      return;
    }
    if (id == 2094 || id == 3152) {
      if (!StringValue(group, &value, &length)) continue;
      TopicString(row, value, length, group.CodedCharSetId());
      return;
    }
    if (std::find(std::begin(kNames), std::end(kNames), id) == std::end(kNames)) continue;
    if (!StringValue(group, &value, &length)) continue;
    SetResource(row, value, length, group.CodedCharSetId());
    return;
  }
}

void TopLevel(Parse& p, PCFMessageIterator& it) {
  VYD_QMEventPRow* row = p.row;
  // The category selects between two sets of ids: command events take application type,
  // application name and origin from 1010, 3050 and 3047, other events from 1, 3024 and 2015. The
  // ids of the other set are ignored at this level.
  const bool command = p.category == kCommandEventCategory;
  const std::int32_t id = it.Parameter();
  const char* value = nullptr;
  std::int32_t length = 0;
  if (it.Type() == pcf::kInteger) {
    switch (id) {
      case 1:
        if (!command) row->evap_type = it.IntegerValue();
        break;
      case 1010:
        if (command) row->evap_type = it.IntegerValue();
        break;
      case 1016:
        p.objectType = it.IntegerValue();
        break;
      case 1020:
        row->event_qual = it.IntegerValue();
        break;
      default:
        break;
    }
    return;
  }
  if (it.Type() == pcf::kGroup) {
    if (id == 8001) OriginGroup(p, it);
    if (id == 8002) CommandGroup(p, it);
    return;
  }
  if (!StringValue(it, &value, &length)) return;
  const std::size_t len = static_cast<std::size_t>(length);
  switch (id) {
    case 2002:
      // Only a fallback: it fills a column that is still blank, while the ids of the next case
      // overwrite. So a name from those ids wins whichever comes first in the message.
      if (row->ev_resrc[0] == ' ') Pad(row->ev_resrc, 48, value, len);
      if (row->uev_resrc[0] == ' ') Utf8Column(row->uev_resrc, value, length, it.CodedCharSetId());
      break;
    // Unlike in CommandGroup, the last of these in the message wins, since each one overwrites the
    // columns.
    case 2010: case 2016: case 2045: case 2077: case 3029: case 3071: case 3501: case 3554:
      SetResource(row, value, length, it.CodedCharSetId());
      break;
    // Set aside instead of stored in the row: whether this text is the resource depends on
    // parameter 1016, which may come later. The same holds for 2022, 2039 and 2092.
    case 2012:
      Pad(p.process, 48, value, len);
      break;
    case 2015:
      if (!command) Pad(row->orig_qmgr, 48, value, len);
      break;
    case 2022:
      Pad(p.storageClass, 8, value, len);
      break;
    case 2039:
      Pad(p.structure, 12, value, len);
      break;
    case 2092:
      Pad(p.topic, 48, value, len);
      break;
    case 2094:
      TopicString(row, value, length, it.CodedCharSetId());
      break;
    case 3024:
      if (!command) Pad(row->evap_name, 28, value, len);
      break;
    case 3047:
      if (command) Pad(row->orig_qmgr, 48, value, len);
      break;
    case 3050:
      if (command) Pad(row->evap_name, 28, value, len);
      break;
    default:
      break;
  }
}

}  // namespace

void VYD_SetPureEventArrived(VYD_EventArrivedFunction function) { g_eventArrived.store(function); }
void VYD_SetAgentOnline(bool online) { g_agentOnline.store(online); }
bool VYD_IsAgentOnline() { return g_agentOnline.load(); }

VYD_PureEvents::VYD_PureEvents() {
  pclSignalList = new VYD_SignalEventList();
  if (pclSignalList == nullptr && g_log != nullptr) g_log->LogMessage(3, "VYD_SignalEventList");
  eventLog_ = new HistoryFiles("QMEVENTH", static_cast<int>(sizeof(VYD_QMEventHRow)));
  if (eventLog_ == nullptr && g_log != nullptr) g_log->LogMessage(3, "EventLog HistoryFiles");
}

// Takes no lock, so no other thread may still be using the processor.
VYD_PureEvents::~VYD_PureEvents() {
  delete eventLog_;
  delete pclSignalList;
  pclSignalList = nullptr;
  pclSignalEventWaitTime.reset();
}

// Reads clock_ without locking; callers hold lock_, because SetClock may replace the function from
// another thread.
std::time_t VYD_PureEvents::Now() const { return clock_ ? clock_() : std::time(nullptr); }

void VYD_PureEvents::SetClock(std::function<std::time_t()> clock) {
  PZLockGuard hold(lock_);
  clock_ = std::move(clock);
}

void VYD_PureEvents::SetNextIdForTest(std::uint64_t next) {
  PZLockGuard hold(lock_);
  ids_.SetNext(next);
}

// Works in three steps: defaults, the walk over the parameters, then the columns that depend on
// several parameters. The history row is filled last, so that it gets the final values.
void VYD_PureEvents::ParsePCF(PCFMessage* message, VYD_QMEventPRow* row, VYD_QMEventHRow* history) {
  char date[9] = {};
  char time[9] = {};
  std::memcpy(date, message->PutDate(), 8);
  std::memcpy(time, message->PutTime(), 8);
  VYD_FormatDateTime(row->evdat_time, VYD_DT_MQMD, date, time);
  row->event_name = message->Reason();
  // An event that names no origin counts as this queue manager's own, and the comparison after the
  // walk then finds it local.
  std::memcpy(row->orig_qmgr, row->qmname, sizeof row->orig_qmgr);
  std::memset(row->ev_resrc, ' ', sizeof row->ev_resrc);
  std::memset(row->uev_resrc, ' ', sizeof row->uev_resrc);
  std::memset(row->evap_name, ' ', sizeof row->evap_name);
  row->evap_type = kNoApplication;
  row->event_qual = 0;
  Parse p{row, message->Command()};
  PadText(p.process, 48, "");
  p.process[48] = '\0';
  PadText(p.storageClass, 8, "");
  p.storageClass[8] = '\0';
  PadText(p.structure, 12, "");
  p.structure[12] = '\0';
  PadText(p.topic, 48, "");
  p.topic[48] = '\0';
  if (row->event_name == kConfigEvent) {
    const std::int32_t sequence = message->SequenceNumber();
    // Sequence number 2 gives 1000002. This is set before the walk, so a qualifier found among the
    // parameters replaces it.
    if (sequence == 1 || sequence == 2) row->event_qual = 1000000 + sequence;
  }

  PCFMessageIterator it(message);
  const std::int32_t count = message->NumberParameters();
  // Stops at the count or at the end of the data, whichever comes first.
  for (std::int32_t i = 0; i < count && !it.AtEnd(); ++i, it.Next()) TopLevel(p, it);

  const bool local = std::memcmp(row->orig_qmgr, row->qmname, sizeof row->qmname) == 0;
  if (local) {
    std::memcpy(row->orig_host, row->host_name, sizeof row->orig_host);
  } else {
    PadText(row->orig_host, sizeof row->orig_host, "REMOTE");
  }
  // Must follow the walk, as both the object type and the texts it selects have to be known. The
  // chosen text replaces a resource found on the way; without parameter 1016 the type is -1 and
  // the resource stays.
  switch (p.objectType) {
    case 3:
      std::memcpy(row->ev_resrc, p.process, 48);
      Utf8Column(row->uev_resrc, p.process, 48, 0);
      break;
    case 4:
      std::memcpy(row->ev_resrc, p.storageClass, 9);
      Utf8Column(row->uev_resrc, p.storageClass, 8, 0);
      break;
    case 5:
      std::memcpy(row->ev_resrc, row->orig_qmgr, 48);
      Utf8Column(row->uev_resrc, row->orig_qmgr, 48, 0);
      break;
    case 8:
      std::memcpy(row->ev_resrc, p.topic, 48);
      Utf8Column(row->uev_resrc, p.topic, 48, 0);
      break;
    case 10:
      std::memcpy(row->ev_resrc, p.structure, 13);
      Utf8Column(row->uev_resrc, p.structure, 12, 0);
      break;
    default:
      break;
  }
  const std::int32_t c = p.category;
  if (row->evap_name[0] == ' ' && row->evap_name[1] == ' ' && row->evap_type == kNoApplication &&
      (c == 44 || c == 45 || c == 46 || c == 43 || c == 99 || c == 91)) {
    // The name column is narrower than the queue-manager column, so only the first 28 of 48 bytes
    // are kept.
    std::memcpy(row->evap_name, row->orig_qmgr, sizeof row->evap_name);
    row->evap_type = 7;
  }

  std::memcpy(history->orig_qmgr, row->orig_qmgr, sizeof history->orig_qmgr);
  std::memcpy(history->orig_host, row->orig_host, sizeof history->orig_host);
  history->event_name = row->event_name;
  history->evap_type = row->evap_type;
  std::memcpy(history->evap_name, row->evap_name, sizeof history->evap_name);
  std::memcpy(history->ev_resrc, row->ev_resrc, sizeof history->ev_resrc);
  std::memcpy(history->uev_resrc, row->uev_resrc, sizeof history->uev_resrc);
  std::memcpy(history->evdat_time, row->evdat_time, sizeof history->evdat_time);
  history->num_parms = row->event_qual;
  history->ev_count = 1;
  // The length of the whole message, even when only its first 2048 bytes fit this row;
  // WriteEventLog adds the rest.
  history->pcf_length = message->DataLength();
  std::memset(history->pcf_parms, 0, sizeof history->pcf_parms);
  if (message->Data() != nullptr && message->DataLength() > 0) {
    std::memcpy(history->pcf_parms, message->Data(),
                static_cast<std::size_t>(std::min<std::int32_t>(message->DataLength(), VYD_QMEventHRow::kChunk)));
  }
}

void VYD_PureEvents::ProcessEvent(PCFMessage* message, const char* qmName, const char* hostName,
                                  std::int32_t platform) {
  RAS1_ENTRY("VYD_PureEvents::ProcessEvent");
  // Returns before an id is taken, so such a message leaves no gap in the numbering.
  if (message == nullptr || !message->HasHeader()) return;
  VYD_QMEventPRow row;
  VYD_QMEventHRow history;
  std::memset(&row, ' ', sizeof row);
  std::memset(&history, ' ', sizeof history);
  PadText(row.qmname, sizeof row.qmname, qmName);
  PadText(row.host_name, sizeof row.host_name, hostName);
  std::memcpy(history.qmname, row.qmname, sizeof history.qmname);
  std::memcpy(history.host_name, row.host_name, sizeof history.host_name);
  VYD_GetOriginnode(qmName, hostName, platform, row.originnode);
  std::memcpy(history.originnode, row.originnode, sizeof history.originnode);
  ParsePCF(message, &row, &history);
  {
    PZLockGuard hold(lock_);
    char id[EventIdSequence::kIdSize];
    // One id goes into both rows, which ties the table row to its log entry. It is used up even
    // when the table row is dropped.
    ids_.Take(id);
    std::memcpy(row.event_id, id, sizeof row.event_id);
    std::memcpy(history.event_id, id, sizeof history.event_id);
    if (SignallingPureEvents_) {
      if (SignalEventsOK_) {
        Arrived(&row, "ProcessEvent");
      } else if (pclSignalList != nullptr) {
        auto* parked = new VYD_SignalEvent(row);
        if (parked == nullptr) {
          if (g_log != nullptr) g_log->LogMessage(3, "VYD_SignalEvent");
        } else {
          pclSignalList->Append(parked);
          // Logged when the list grows from 999 to 1000, not for each loss: from then on an append
          // makes 1001 and the oldest entry is deleted, so the count after an append is 1001 until
          // the list has been emptied.
          if (pclSignalList->Count() == kMaximumPending && g_log != nullptr) g_log->LogMessage(82);
          if (pclSignalList->Count() > kMaximumPending) delete pclSignalList->RemoveFirst();
        }
      }
    }
  }
  if (eventLog_ == nullptr) return;
  // Without a configuration container the size is taken as 10, which keeps the log on.
  const int size = pGOZBaseContainer != nullptr ? pGOZBaseContainer->iEventLogSize : 10;
  if (size <= 0) {
    // Turning the log off is final for this object: the writer is not made again when the setting
    // changes later.
    delete eventLog_;
    eventLog_ = nullptr;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Event Logging is disabled\n");
    return;
  }
  WriteEventLog(&history, message->Data(), message->DataLength());
}

void VYD_PureEvents::WriteEventLog(VYD_QMEventHRow* history, const unsigned char* message, std::int32_t length) {
  // Archived between them, the continuation rows would be read without the
  // event they continue.
  const std::int32_t rows =
      message != nullptr && length > VYD_QMEventHRow::kChunk ? (length - 1) / VYD_QMEventHRow::kChunk + 1 : 1;
  // 5000 bytes give 4999 / 2048 + 1 = 3 rows, with pcf_length 5000, 2952 and 904. A value above
  // 2048 therefore means that another row follows.
  eventLog_->KeepTogether(rows);
  eventLog_->PutRow(reinterpret_cast<const char*>(history));
  // A longer message goes on in continuation rows that repeat every other
  // column; each carries what is left of the message from its chunk on.
  for (std::int32_t done = VYD_QMEventHRow::kChunk; message != nullptr && done < length;
       done += VYD_QMEventHRow::kChunk) {
    history->pcf_length = length - done;
    // Clears the previous chunk, whose bytes would otherwise remain behind a shorter last one.
    std::memset(history->pcf_parms, 0, sizeof history->pcf_parms);
    std::memcpy(history->pcf_parms, message + done,
                static_cast<std::size_t>(std::min<std::int32_t>(length - done, VYD_QMEventHRow::kChunk)));
    eventLog_->PutRow(reinterpret_cast<const char*>(history));
  }
}

// Both callers hold lock_, so the registered function runs under it and must not wait for a thread
// that needs this lock.
void VYD_PureEvents::Arrived(VYD_QMEventPRow* row, const char* who) {
  VYD_EventArrivedFunction arrived = g_eventArrived.load();
  if (arrived == nullptr) return;
  const unsigned status = arrived(reinterpret_cast<char*>(row), 1);
  if (status != 0 && g_log != nullptr) g_log->LogMessage(73, who, static_cast<int>(status));
}

void VYD_PureEvents::AddInstance() {
  PZLockGuard hold(lock_);
  ++AgentInstanceCount_;
  // Only the step out of the dropping state starts a wait. A request that joins while rows are
  // parked or pushed just raises the count.
  if (!SignallingPureEvents_) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("New pure event request when not SignallingPureEvents\n");
    SignallingPureEvents_ = true;
    if (!pclSignalEventWaitTime) SetInitWaitTime(true);
  }
}

void VYD_PureEvents::RemoveInstance() {
  PZLockGuard hold(lock_);
  --AgentInstanceCount_;
  const bool online = VYD_IsAgentOnline();
  if (AgentInstanceCount_ < 1 || !online) {
    // SignallingPureEvents_ stays as it is, so rows that were pushed are now parked. A request
    // opened before the deadline still gets them.
    SignalEventsOK_ = false;
    if (online) SetInitWaitTime(true);
  }
}

void VYD_PureEvents::SetInitWaitTime(bool lockHeld) {
  if (!lockHeld) lock_.get(1, 0);
  // Set at 1000, the deadline is 1120; an earlier deadline is replaced.
  pclSignalEventWaitTime = Now() + kInitWaitSeconds;
  if (!lockHeld) lock_.release(1);
}

void VYD_PureEvents::UnSetInitWaitTime() {
  PZLockGuard hold(lock_);
  pclSignalEventWaitTime.reset();
}

bool VYD_PureEvents::CheckInitWaitTime() {
  PZLockGuard hold(lock_);
  // After a set-back the parked rows would wait, and overflow the list,
  // until the clock caught up.
  return pclSignalEventWaitTime && wallclock::DeadlineReached(Now(), *pclSignalEventWaitTime, kInitWaitSeconds);
}

void VYD_PureEvents::PostInitSignalProcessor() {
  PZLockGuard hold(lock_);
  // Takes lock_ a second time on this thread, so the lock has to allow nesting.
  if (!CheckInitWaitTime()) return;
  if (pclSignalList != nullptr) {
    while (VYD_SignalEvent* parked = pclSignalList->RemoveFirst()) {
      // The lock stays held over the whole loop, so the request count cannot change between two
      // rows.
      if (AgentInstanceCount_ > 0) Arrived(&parked->Row(), "PostInitSignalProcessor");
      delete parked;
    }
  }
  // Both flags get the same value: pushing with an open request, dropping without one. From
  // dropping, the next AddInstance starts a new wait.
  SignalEventsOK_ = AgentInstanceCount_ > 0;
  SignallingPureEvents_ = AgentInstanceCount_ > 0;
  pclSignalEventWaitTime.reset();
}

bool VYD_PureEvents::SignalEventsOK() {
  PZLockGuard hold(lock_);
  return SignalEventsOK_;
}

bool VYD_PureEvents::SignallingPureEvents() {
  PZLockGuard hold(lock_);
  return SignallingPureEvents_;
}

int VYD_PureEvents::AgentInstanceCount() {
  PZLockGuard hold(lock_);
  return AgentInstanceCount_;
}

bool VYD_PureEvents::HasDeadline() {
  PZLockGuard hold(lock_);
  return pclSignalEventWaitTime.has_value();
}

int VYD_PureEvents::PendingCount() {
  PZLockGuard hold(lock_);
  return pclSignalList != nullptr ? pclSignalList->Count() : 0;
}

// Hands out a copy because the entry itself may be deleted as soon as the lock is released.
bool VYD_PureEvents::PendingRow(int index, VYD_QMEventPRow* out) {
  PZLockGuard hold(lock_);
  const VYD_SignalEvent* event = pclSignalList != nullptr ? pclSignalList->At(index) : nullptr;
  if (event == nullptr || out == nullptr) return false;
  *out = event->Row();
  return true;
}
