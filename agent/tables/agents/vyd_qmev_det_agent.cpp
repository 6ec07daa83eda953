#include "tables/agents/vyd_qmev_det_agent.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/UTF8Helpers.h"
#include "history/EventHistoryFiles.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_GetCurrentEvents.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmeventh.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("vyd_qmev_det_agent");

namespace {

const char kComponent[] = "vyd_qmev_det_agent";
constexpr int kEnumTable = 3;         // the QMEV_DET enumeration names
constexpr int kValueWidth = 264;      // parm_value and uparm_val
constexpr int kMaxHexBytes = 132;     // a byte string shows this many bytes
constexpr std::int32_t kSecondHeaderParameter = 1001001;

// PCF structure types the table shows.
constexpr std::int32_t kInteger = 3;
constexpr std::int32_t kString = 4;
constexpr std::int32_t kIntegerList = 5;
constexpr std::int32_t kStringList = 6;
constexpr std::int32_t kByteString = 9;
constexpr std::int32_t kGroup = 20;

static_assert(sizeof(vyd_qmev_det_row::parm_value) == kValueWidth &&
                  sizeof(vyd_qmev_det_row::uparm_val) == kValueWidth,
              "value columns");
static_assert(sizeof(EVHRow) == sizeof(vyd_qmeventh_row), "history rows are QMEVENTH rows");

// parm_type: the terminated name, zero bytes after it.
void SetType(vyd_qmev_det_row& row, const char* name) {
  std::memset(row.parm_type, 0, sizeof row.parm_type);
  if (name != nullptr) std::snprintf(row.parm_type, sizeof row.parm_type, "%s", name);
}

// uparm_val from the local-code-page text of parm_value.
void LocalValueToUTF8(vyd_qmev_det_row& row) {
  char work[3 * kValueWidth + 4];
  setUTF8Column(row.parm_value, kValueWidth, row.uparm_val, kValueWidth, 0, work, sizeof work);
}

// An integer as decimal text with its enumeration name.
void DecimalNamed(vyd_qmev_det_row& row, std::int32_t parameter, std::int32_t value) {
  char name[VYD_ENUM_NAME_SIZE] = {0};
  VYD_Enumerate(row.parm_value, kValueWidth, &value, sizeof value, VYD_ENUM_INT_NAMED, kEnumTable, parameter,
                name);
  SetType(row, name);
}

void Hex32(char* column, std::int32_t value) {
  VYD_Enumerate(column, kValueWidth, &value, sizeof value, VYD_ENUM_HEX32, kEnumTable, 0, nullptr);
}

// Enumeration values of some parameters are stored shifted so that their
// names do not collide in the shared constant list.
std::int32_t ShiftedValue(std::int32_t parameter, std::int32_t value) {
  switch (parameter) {
    case 1129: return value + 40;
    case 1526: return value + 10;
    case 1106: return value + 60;
    case 1078: return value + 20;
    case 1086: return value + 30;
    default: return value;
  }
}

void FormatInteger(vyd_qmev_det_row& row, std::int32_t parameter, std::int32_t value) {
  if (parameter == 1013 || parameter == 1070 || parameter == 1071) {
    Hex32(row.parm_value, value);
    SetType(row, nullptr);
  } else {
    DecimalNamed(row, parameter, ShiftedValue(parameter, value));
  }
  LocalValueToUTF8(row);
}

void FormatListItem(vyd_qmev_det_row& row, std::int32_t parameter, std::int32_t value) {
  // The decimal text (and the name) goes to uparm_val in every case.
  DecimalNamed(row, parameter, value);
  LocalValueToUTF8(row);
  if (parameter != 1575 && parameter != 1576) Hex32(row.parm_value, value);
}

void FormatLocalString(vyd_qmev_det_row& row, const char* text, std::int32_t length) {
  const int n = length < kValueWidth ? length : kValueWidth;
  VYD_Enumerate(row.parm_value, kValueWidth, text, n, VYD_ENUM_TEXT, kEnumTable, 0, nullptr);
  SetType(row, nullptr);
  LocalValueToUTF8(row);
}

// A UTF-8 value longer than the column keeps its end, from a character
// start; parm_value gets it in the parameter's own code page.
void FormatUTF8String(vyd_qmev_det_row& row, const char* text, std::int32_t n, std::int32_t ccsid) {
  SetType(row, nullptr);
  if (n < 1 || text == nullptr) {
    std::memset(row.parm_value, ' ', kValueWidth);
    std::memset(row.uparm_val, ' ', kValueWidth);
    return;
  }
  const int cut = n > kValueWidth ? n - kValueWidth : 0;
  // Only positions up to n - 1 are looked at.
  const int skip = cut > 0 ? countUTF8ContinuationBytes(text + cut, n - cut - 1) : 0;
  const char* kept = text + cut + skip;
  const int keptLength = n - cut - skip;
  const int width = n < kValueWidth ? n : kValueWidth;
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("PCF Actual StringLength = %d, length of parm_value buffer=%d, length of CutOff=%d, startPos=%d\n",
                n, kValueWidth, cut, skip);

  // The UTF-8 column takes the value through the one UTF-8 column helper:
  // bytes that are no well-formed UTF-8 (a stray byte, a character that the
  // sender's field cut short) become substitutes instead of reaching the
  // column as they came.
  int whole = 0;
  const int put = PutUTF8Column(row.uparm_val, kValueWidth, text, n, 1208, UTF8Pad::kZeros, UTF8Keep::kEnd, &whole);
  const int padTo = whole < kValueWidth ? whole : kValueWidth;
  if (put < padTo) std::memset(row.uparm_val + put, ' ', static_cast<std::size_t>(padTo - put));

  char local[kValueWidth + 1];
  std::memset(local, 0, sizeof local);
  int converted = ConvertStringToUTF8(1, local, kValueWidth, kept, keptLength, ccsid, 0);
  if (converted > width) converted = 0;  // does not fit: blank, never cut inside a character
  std::memset(row.parm_value, 0, kValueWidth);
  std::memset(row.parm_value, ' ', static_cast<std::size_t>(width));
  if (converted > 0) std::memcpy(row.parm_value, local, static_cast<std::size_t>(converted));
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    RAS1_PRINTF("PCF Globalized Parm Value = %.*s,PCF CCSID=%d\n", keptLength, kept, ccsid);
    RAS1_PRINTF("PCF Deglobalized Parm Value = %.*s\n", width, row.parm_value);
  }
}

void FormatBytes(vyd_qmev_det_row& row, const char* bytes, std::int32_t length) {
  const int n = length < kMaxHexBytes ? length : kMaxHexBytes;
  VYD_Enumerate(row.parm_value, kValueWidth, bytes, n, VYD_ENUM_HEXBYTES, kEnumTable, 0, nullptr);
  SetType(row, nullptr);
  LocalValueToUTF8(row);
}

// Clears the value columns; the identity columns stay.
void ClearValue(vyd_qmev_det_row& row) {
  std::memset(row.parm_value, ' ', sizeof row.parm_value);
  std::memset(row.uparm_val, ' ', sizeof row.uparm_val);
  SetType(row, nullptr);
}

}  // namespace

int vyd_qmev_det_agent::isUTF8Parm(int parameter) {
  return parameter == 2094 || parameter == 3056 || parameter == 3152 || parameter == 3160 ? 1 : 0;
}

void vyd_qmev_det_agent::TakeSampleConstructor() {
  RAS1_ENTRY("vyd_qmev_det_agent::TakeSampleConstructor");
  origin_ = VYD_FindOriginNode(DestinationNode());
  eventId_[0] = eventTime_[0] = '\0';
  // The id names the one event whose details the rows show: only an "equal"
  // that binds every row names it. Another comparison beside it is the
  // framework filter's; two ids, or ids in separate OR groups, name none.
  // The time picks a logged event among those that share its id: only an
  // "equal" names it, in whichever OR group it stands (without a time no
  // logged event is read at all). "EVDAT_TIME NE T" or a bound beside the
  // equal would otherwise read the event logged at T, or none, for the
  // filter to drop, and the event asked for would never be read. Two
  // different times name none.
  const FilterGroups groups(*this);
  EqualityNarrowing id;
  bool timeConflict = false;
  FLT1_FILTERINFO* info = nullptr;
  while (GetFilterInfo(&info) == 0) {
    if (info == nullptr || info->attributeName == nullptr) continue;
    if (std::strcmp(info->attributeName, "EVENT_ID") == 0) {
      if (id.Note(groups, info)) CopyFilterValue(eventId_, sizeof eventId_, info);
    } else if (std::strcmp(info->attributeName, "EVDAT_TIME") == 0 && IsPrefilterEqual(info)) {
      char named[sizeof eventTime_];
      CopyFilterValue(named, sizeof named, info);
      if (eventTime_[0] == '\0')
        std::memcpy(eventTime_, named, sizeof named);
      else if (std::strcmp(eventTime_, named) != 0)
        timeConflict = true;
    }
  }
  if (!id.Usable()) eventId_[0] = '\0';
  if (timeConflict) eventTime_[0] = '\0';
}

void vyd_qmev_det_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmev_det_agent::TakeSampleDestructor"); }

void vyd_qmev_det_agent::TakeSample() {
  RAS1_ENTRY("vyd_qmev_det_agent::TakeSample");
  if (origin_ == nullptr) return;
  if (eventId_[0] == 'C') {
    CurrentEventAnswer();
  } else if (eventId_[0] == 'H') {
    if (eventTime_[0] == '\0') {
      if (g_log) g_log->LogMessage(61, kComponent);
      return;
    }
    LoggedEventAnswer();
  } else if (g_log) {
    g_log->LogMessage(60, kComponent, eventId_);
  }
}

void vyd_qmev_det_agent::CurrentEventAnswer() {
  VYD_GetCurrentEvents_Data* list = nullptr;
  VYD_GetCurrentEvents(eventId_, origin_->QMgrName(), &list, 1, nullptr, 0);
  vyd_qmev_det_row row;
  std::memset(&row, 0, sizeof row);
  std::memcpy(row.originnode, origin_->OriginNode(), sizeof row.originnode);
  for (VYD_GetCurrentEvents_Data* record = list; record != nullptr; record = record->next) {
    std::memcpy(row.qmname, record->qmName, sizeof row.qmname);
    std::memcpy(row.host_name, record->hostName, sizeof row.host_name);
    std::memcpy(row.event_id, record->eventId, sizeof row.event_id);
    std::memset(row.evdat_time, '0', sizeof row.evdat_time);
    row.parm_name = 0;
    FormatInteger(row, 0, record->openingReason);
    AddData(reinterpret_cast<char*>(&row), 1);
    ParseRawMessage(row, record->message, record->messageLength);
  }
  VYD_FreeData8(list);
}

void vyd_qmev_det_agent::LoggedEventAnswer() {
  char originNode[sizeof(vyd_qmev_det_row::originnode) + 1];
  std::memcpy(originNode, origin_->OriginNode(), sizeof(vyd_qmev_det_row::originnode));
  originNode[sizeof(vyd_qmev_det_row::originnode)] = '\0';
  std::unique_ptr<EventHistoryFiles> reader(new EventHistoryFiles(originNode, eventId_, eventTime_, nullptr));
  if (reader == nullptr) {
    if (g_log) g_log->LogMessage(3, "EventHistoryFiles");
    return;
  }
  vyd_qmev_det_row row;
  std::memset(&row, 0, sizeof row);
  std::int32_t total = 0;                 // length of the whole message
  std::unique_ptr<unsigned char[]> buffer;  // the message put together again
  for (int i = 0; i < reader->Count(); ++i) {
    vyd_qmeventh_row history;
    std::memcpy(&history, reader->Row(i)->data, sizeof history);
    std::memcpy(row.originnode, history.originnode, sizeof row.originnode);
    std::memcpy(row.qmname, history.qmname, sizeof row.qmname);
    std::memcpy(row.host_name, history.host_name, sizeof row.host_name);
    std::memcpy(row.event_id, history.event_id, sizeof row.event_id);
    std::memcpy(row.evdat_time, history.evdat_time, sizeof row.evdat_time);
    row.parm_name = 0;
    FormatInteger(row, 0, history.event_name);
    if (i == 0) AddData(reinterpret_cast<char*>(&row), 1);
    if (eventId_[1] == 'S' && i == 0) {
      row.parm_name = kSecondHeaderParameter;
      char text[16];
      std::snprintf(text, sizeof text, "%-11ld", static_cast<long>(history.ev_count));
      VYD_Enumerate(row.parm_value, kValueWidth, text, static_cast<int>(std::strlen(text)), VYD_ENUM_TEXT,
                    kEnumTable, 0, nullptr);
      SetType(row, "QMEV_DET.EVENT");
      LocalValueToUTF8(row);
      AddData(reinterpret_cast<char*>(&row), 1);
    }
    if (i == 0) {
      total = history.pcf_length;
      // A length no event message can have (a damaged file) rebuilds nothing.
      if (total > 0 && total <= PCFMessage::kMaximumSize) buffer.reset(new (std::nothrow) unsigned char[total]());
    }
    // Each part knows how far it stands from the message's end.
    const std::int32_t remaining = history.pcf_length;
    if (buffer != nullptr && remaining > 0 && remaining <= total) {
      const std::int32_t part = remaining < static_cast<std::int32_t>(sizeof history.pcf_parms)
                                    ? remaining
                                    : static_cast<std::int32_t>(sizeof history.pcf_parms);
      std::memcpy(buffer.get() + (total - remaining), history.pcf_parms, static_cast<std::size_t>(part));
    }
  }
  if (total > 0 && buffer != nullptr) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Event PCF message length is %d.", total);
    ParseRawMessage(row, buffer.get(), total);
  }
}

void vyd_qmev_det_agent::ParseRawMessage(vyd_qmev_det_row& row, const unsigned char* bytes, std::int32_t length) {
  if (bytes == nullptr || length <= 0) return;
  ZBMessage raw(bytes, length);
  std::unique_ptr<PCFMessage> message(new PCFMessage(raw));
  if (message == nullptr || !message->HasHeader()) return;
  ParseEventDetails(row, *message);
}

void vyd_qmev_det_agent::ParseEventDetails(vyd_qmev_det_row& row, PCFMessage& message) {
  PCFMessageIterator iterator(&message);
  const std::int32_t count = message.NumberParameters();
  for (std::int32_t i = 0; i < count && !iterator.AtEnd(); ++i) {
    if (iterator.Type() == kGroup) {
      const std::int32_t members = iterator.Count();
      PCFMessageIterator member(iterator);
      member.EnterGroup();
      for (std::int32_t m = 0; m < members && !member.AtEnd(); ++m) {
        if (!ProcessOneParam(row, member)) return;
        member.Next();
      }
    } else if (!ProcessOneParam(row, iterator)) {
      return;
    }
    iterator.Next();
  }
}

bool vyd_qmev_det_agent::ProcessOneParam(vyd_qmev_det_row& row, const PCFMessageIterator& p) {
  const std::int32_t parameter = p.Parameter();
  row.parm_name = parameter;
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Processing PCF Parm[%d]...\n", parameter);
  ClearValue(row);
  // A row the request could not take means its storage is full: the rows
  // still to come would not be taken either.
  auto pass = [&] { return AddData(reinterpret_cast<char*>(&row), 1) == 0; };
  switch (p.Type()) {
    case kInteger:
      FormatInteger(row, parameter, p.IntegerValue());
      return pass();
    case kString:
      if (isUTF8Parm(parameter)) {
        if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("PCF Parm[%d] is in UTF8\n", parameter);
        FormatUTF8String(row, p.String(), p.StringLength(), p.CodedCharSetId());
      } else {
        if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("PCF Parm[%d] is NOT in UTF8\n", parameter);
        FormatLocalString(row, p.String(), p.StringLength());
      }
      return pass();
    case kIntegerList: {
      const std::int32_t* values = p.IntegerList();
      for (std::int32_t i = 0; values != nullptr && i < p.Count(); ++i) {
        FormatListItem(row, parameter, values[i]);
        if (!pass()) return false;
      }
      return true;
    }
    case kStringList: {
      const char* first = p.String();
      const std::int32_t width = p.StringLength();
      for (std::int32_t i = 0; first != nullptr && i < p.Count(); ++i) {
        FormatLocalString(row, first + static_cast<std::size_t>(i) * static_cast<std::size_t>(width), width);
        if (!pass()) return false;
      }
      return true;
    }
    case kByteString:
      FormatBytes(row, p.String(), p.StringLength());
      return pass();
    default:
      if (g_log) g_log->LogMessage(62, kComponent, p.Type());
      return true;
  }
}
