/*
 * Resolves the two PERFORM STARTMON switches, with a non-negative local value overriding the
 * global configuration.
 */
#include "history/GOZStatsSettings.h"

#include "config/GOZBaseContainer.h"

bool GOZStatsSettings::HistoryOn() const {
  if (history >= 0) return history == 1;
  return pGOZBaseContainer != nullptr && pGOZBaseContainer->iHistory == 1;
}

bool GOZStatsSettings::SvrConnOn() const {
  if (svrConn >= 0) return svrConn == 1;
  // Any nonzero configured value counts as on here, whereas HISTORY must be exactly 1.
  return pGOZBaseContainer == nullptr || pGOZBaseContainer->iSvrConn != 0;
}
