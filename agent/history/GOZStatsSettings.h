// The settings that govern the statistics histories, and their clock. The
// manager resource fills them from its configuration (AGGRHIST, RETAINHIST
// and PERFORM STARTMON HISTORY, SVRCONN and the sample interval) and hands
// them to both statistics lists; tests inject a clock.
#ifndef HISTORY_GOZSTATSSETTINGS_H
#define HISTORY_GOZSTATSSETTINGS_H

#include <cstdint>
#include <ctime>
#include <functional>

struct GOZStatsSettings {
  std::int32_t aggrHist = 15;        // samples kept per entry (history limit)
  std::int32_t retainHist = 120;     // minutes an unseen entry is kept
  std::int32_t history = -1;         // HISTORY: 1 YES, 0 NO, -1 as configured
  std::int32_t svrConn = -1;         // SVRCONN: 1 YES, 0 NO, -1 as configured
  std::int32_t sampleInterval = 0;   // seconds between passes; 0 the manager's
  // Seconds since the epoch; null means the system clock.
  std::function<std::time_t()> clock;

  std::time_t Now() const { return clock ? clock() : std::time(nullptr); }
  // The PERFORM STARTMON options in force: the value set here, else the
  // configuration's (HISTORY NO and SVRCONN YES without one).
  bool HistoryOn() const;
  bool SvrConnOn() const;
};

// Writes message 3 ("Error allocating new storage for %s") naming what the
// histories could not make.
void GOZStatsNoStorage(const char* what);

#endif  // HISTORY_GOZSTATSSETTINGS_H
