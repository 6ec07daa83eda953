/*
 * Turns a channel-type condition into a selection code; only a four-byte value is read, and an
 * unsuitable condition keeps the code found so far.
 */
#include "tables/common/ChannelTableCommon.h"

#include <cstdint>
#include <cstring>

int ChannelTypeSelection(const FilterGroups& groups, const FLT1_FILTERINFO* info, int current) {
  if (info == nullptr || info->value == nullptr || info->valueLength != 4 || !groups.MayNarrow(info)) return current;
  std::int32_t value = 0;
  std::memcpy(&value, info->value, 4);
  if (value != kChannelTypeClusterEntry) return current;
  if (info->compareCode == IntfOper_EQ) return 2;
  if (info->compareCode == IntfOper_NE) return 1;
  return current;
}
