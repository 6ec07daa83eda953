/*
 * Fills a get-options record from zero, so a field not set here is passed to ZBGET as 0.
 */
#include "zbaccess/ZBGetMessageOptions.h"

#include <cstring>

ZBGetMessageOptions::ZBGetMessageOptions(std::int32_t options, std::int32_t waitInterval) {
  std::memset(&gmo_, 0, sizeof gmo_);
  // Copies four characters, the blank included, and no terminator.
  std::memcpy(gmo_.StrucId, "GMO ", 4);
  gmo_.Version = 1;
  gmo_.Options = options;
  gmo_.WaitInterval = waitInterval;
  gmo_.MatchOptions = ZBMO_MATCH_MSG_ID | ZBMO_MATCH_CORREL_ID;
  gmo_.GroupStatus = gmo_.SegmentStatus = gmo_.Segmentation = gmo_.Reserved1 = ' ';
  gmo_.ReturnedLength = -1;
}
