/*
 * Reduces an event message to a fixed record that can be copied and compared cheaply. PCFInit
 * clears the record, takes the reason from the header and walks the parameters once, while
 * TakeText cuts each name to its field. CompareStr then matches names whether or not they are
 * padded with blanks.
 */
#include "engine/GOZEventData.h"

#include <cstring>

#include "juv/ras1.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZEventData");

namespace {

constexpr std::int32_t kQueueName = 2016;
constexpr std::int32_t kChannelName = 3501;
constexpr std::int32_t kBridgeName = 3029;
constexpr std::int32_t kBaseQueueName = 2002;
constexpr std::int32_t kQMgrName = 2015;
constexpr std::int32_t kApplName = 3024;
constexpr std::int32_t kConnectionName = 3506;
constexpr std::int32_t kReasonQualifier = 1020;
constexpr std::int32_t kApplType = 1;
constexpr std::int32_t kErrorIdentifier = 1013;

// Copies the string under the cursor into a field of `size` bytes and
// traces it; false when the parameter carries no text.
bool TakeText(const PCFMessageIterator& cursor, char* field, int size, const char* traceFormat) {
  std::int32_t length = cursor.StringLength();
  const char* text = cursor.String();
  if (length <= 0 || text == nullptr) return false;
  // One byte is kept for the closing null: a 60-byte name in a 49-byte field is cut to 48, while a
  // 12-byte name is taken whole.
  int copied = length < size - 1 ? length : size - 1;
  CopyString(field, text, size - 1, copied);
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF(traceFormat, static_cast<int>(std::strlen(field)), field);
  return true;
}

}  // namespace

GOZEventData::GOZEventData(const GOZEventData& source, std::int32_t reason) : GOZEventData(source) {
  if (reason != 0) iReason = reason;
}

// Clearing the raw bytes works only while every member is a plain number or character array. A
// member with a constructor or a virtual method would be overwritten.
void GOZEventData::ZeroInit() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void GOZEventData::PCFInit(PCFMessage* message) {
  // Clearing first means a reused record keeps nothing from its previous event, and a parameter
  // that is absent reads as 0 or empty.
  ZeroInit();
  if (message == nullptr) return;
  iReason = message->Reason();
  PCFMessageIterator cursor(message);
  // The header's count bounds the walk; the cursor stops at malformed data.
  for (std::int32_t i = 0; i < message->NumberParameters() && !cursor.AtEnd(); ++i, cursor.Next()) {
    std::int32_t id = cursor.Parameter();
    bool isString = cursor.Type() == pcf::kString;
    bool isInteger = cursor.Type() == pcf::kInteger;
    // Each case checks the parameter's type before reading its value, so an id that arrives with
    // another type leaves its field as it was.
    switch (id) {
      case kQueueName:
      case kChannelName:
      case kBridgeName:
        // The id is stored only when text was taken, so it tells which parameter the name came
        // from. If several of these three occur, the last one with text wins.
        if (isString && TakeText(cursor, szResourceName, sizeof szResourceName, "PCF Resource Name = %.*s\n")) {
          iResourceNameParm = id;
        }
        break;
      case kBaseQueueName:
        // Only a fallback: the queue named by 2016 wins whatever the order.
        if (isString && (szResourceName[0] == '\0' || szResourceName[0] == ' ') &&
            TakeText(cursor, szResourceName, sizeof szResourceName, "PCF Resource Name (BASE) = %.*s\n")) {
          iResourceNameParm = id;
        }
        break;
      case kQMgrName:
        if (isString) TakeText(cursor, szQMgrName, sizeof szQMgrName, "PCF Queue Manager = %.*s\n");
        break;
      case kApplName:
        if (isString) TakeText(cursor, szApplName, sizeof szApplName, "PCF Appl Name = %.*s\n");
        break;
      case kConnectionName:
        if (isString) {
          TakeText(cursor, szSubResourceName, sizeof szSubResourceName, "PCF SubResource Name = %.*s\n");
        }
        break;
      case kApplType:
        if (isInteger) {
          iApplType = cursor.IntegerValue();
          if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("PCF Appl Type = %d\n", iApplType);
        }
        break;
      case kReasonQualifier:
        if (isInteger) {
          iReasonQualifier = cursor.IntegerValue();
          if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("PCF Reason Qualifier = %d\n", iReasonQualifier);
        }
        break;
      case kErrorIdentifier:
        if (isInteger) {
          iErrorIdentifier = cursor.IntegerValue();
          if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("PCF Error Identifier = %d\n", iErrorIdentifier);
        }
        break;
      default:
        break;
    }
  }
}

// The loop stops at the first difference or at an end, and both sides must then stand at a null or
// a blank. "QM1" equals "QM1  ", but not "QM12", where one side stands at "2". Text behind a blank
// is ignored if the other name ends there, so "AB CD" equals "AB". Two empty names are equal, two
// null ones are not.
int GOZEventData::CompareStr(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  while (*a != '\0' && *b != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  bool aEnds = *a == '\0' || *a == ' ';
  bool bEnds = *b == '\0' || *b == ' ';
  return aEnds && bEnds ? 1 : 0;
}
