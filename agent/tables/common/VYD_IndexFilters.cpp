/*
 * Treats zero as unset: latency 0 with age 500 gives 500.
 */
#include "tables/common/VYD_IndexFilters.h"

std::int32_t VYD_IndexFilters::EffectiveLatency() const {
  if (latency != 0) return latency;
  return oldMessageAge != 0 ? oldMessageAge : kDefaultLatency;
}
