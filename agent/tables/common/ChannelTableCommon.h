// What the channel tables share beyond the common agent helpers: the
// channel-type selection a "CHTYPE" condition asks for.
#pragma once

#include "tables/common/TableAgentCommon.h"
#include "vog/wygoz.h"

// The cluster queue-manager entries among the channel entries.
inline constexpr int kChannelTypeClusterEntry = 254;

// The channel-type selection of a "CHTYPE" condition: 2 (only the cluster
// queue-manager entries) for "equal 254", 1 (all but them) for "not equal
// 254"; anything else, and a condition that may not narrow the inquiry (see
// FilterGroups), leaves `current` unchanged.
int ChannelTypeSelection(const FilterGroups& groups, const FLT1_FILTERINFO* info, int current);
