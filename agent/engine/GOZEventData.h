// The key data of one queue-manager event message: reason, qualifier and
// identifiers, and the names of the object, queue manager, application and
// connection it concerns. A plain record of 412 bytes; the current-event
// keeper holds one per open event and finds the event a clearing event
// closes by comparing names with CompareStr.
#ifndef ENGINE_GOZEVENTDATA_H
#define ENGINE_GOZEVENTDATA_H

#include <cstdint>

class PCFMessage;

struct GOZEventData {
  std::int32_t iReason;                 // header Reason
  std::int32_t iReasonQualifier;        // 1020
  std::int32_t iApplType;               // 1
  std::int32_t iResourceNameParm;       // 2016, 3501, 3029 or 2002; 0 none
  std::int32_t iErrorIdentifier;        // 1013
  char szResourceName[49];              // 2016, 3501, 3029; 2002 as fallback
  char szQMgrName[49];                  // 2015
  char szApplName[29];                  // 3024
  char szSubResourceName[265];          // 3506 (connection name)

  // All numbers 0, all names empty.
  GOZEventData() { ZeroInit(); }
  GOZEventData(const GOZEventData&) = default;
  GOZEventData& operator=(const GOZEventData&) = default;
  // A copy of `source` whose reason is `reason` when non-zero, else the
  // source's.
  GOZEventData(const GOZEventData& source, std::int32_t reason);

  void ZeroInit();
  // ZeroInit, then the reason from the header and the fields from the
  // parameters of `message` (null: only ZeroInit). Each field taken is
  // traced.
  void PCFInit(PCFMessage* message);
  // 1 when `a` and `b` are equal up to where either ends or has a blank
  // (trailing blanks never matter); 0 when they differ or either is null.
  static int CompareStr(const char* a, const char* b);
};

static_assert(sizeof(GOZEventData) == 412, "event record layout");

#endif  // ENGINE_GOZEVENTDATA_H
