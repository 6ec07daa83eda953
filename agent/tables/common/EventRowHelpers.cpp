/*
 * Fills two fixed-width event columns: a timestamp from unterminated date and time fields, and a
 * host name chosen by comparing two padded names byte for byte.
 */
#include "tables/common/EventRowHelpers.h"

#include <cstring>

#include "foundation/Conversions.h"

void EventPutTimestamp(char* column16, const char* putDate8, const char* putTime8) {
  // The ninth zero byte terminates the eight copied.
  char date[9] = {0};
  char time[9] = {0};
  std::memcpy(date, putDate8, 8);
  std::memcpy(time, putTime8, 8);
  VYD_FormatDateTime(column16, VYD_DT_MQMD, date, time);
}

void OriginHost(char* column48, const char* qmName48, const char* eventQMgr48, const char* hostName48) {
  if (std::memcmp(qmName48, eventQMgr48, 48) == 0) {
    std::memcpy(column48, hostName48, 48);
    return;
  }
  std::memset(column48, ' ', 48);
  std::memcpy(column48, "REMOTE", 6);
}
