// What the configuration hands to the monitored queue-manager resource.
// The engine's resource implements this interface (the configuration does
// not know the resource's classes); populate_GOZZBMgrRes fills it from the
// first manager and the default group.
#pragma once

#include <vector>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetChannel.h"
#include "config/GOZCISetEventQ.h"
#include "config/GOZCISetQueue.h"

// Settings of the first manager, as the resource takes them.
struct GOZZBMgrResSettings {
  int iAggrHist = 15;
  int iEvents = 3;
  int iMaxEvent = 1000;
  int iMsgAccess = 3;
  int iRetainHist = 120;
  char szShortText[8] = {};
  int iCommand = 1;
  char szActionAccount[20] = {};      // resource field: 20 bytes
  char szActionAuthUsers[256] = {};
  char szEventQ[kEvtQueueCount][49] = {};
  char szEventCopyQ[kEvtQueueCount][49] = {};
  int iSampleInterval = 0;            // seconds; 0 = keep the resource's
  int iAccountingInfo = 0;
  int iStatisticsInfo = 0;
  int iRecentAccountingSamples = 5;
  int iRecentStatisticsSamples = 5;
};

class GOZZBMgrResTarget {
 public:
  virtual ~GOZZBMgrResTarget() = default;

  // Settings, and copies of the manager's and the default group's
  // queue-access rules (the resource keeps its own copies).
  virtual void ApplyConfigSettings(const GOZZBMgrResSettings& settings,
                                   const GOZCIQAccessQueue& managerRules,
                                   const GOZCIQAccessQueue& groupRules) = 0;
  // Empties the queue-mask set and releases its masks.
  virtual void ClearQueueMasks() = 0;
  // Adds a QueueMask for `mask` with the three definition-type flags and
  // the statistics setting.
  virtual void AddQueueMask(const char* mask, bool predefined, bool permDynamic,
                            bool tempDynamic, int statistics) = 0;
  virtual void ClearChannelMasks() = 0;
  // Adds a ChannelMask for `mask` (generic when it ends in "*").
  virtual void AddChannelMask(const char* mask) = 0;
};

// Copies the settings of manager `position` (only 0 is used) and the default
// group's rules and definitions of the process-wide container into
// `resource`. Queue (channel) masks are replaced only when the manager or
// the default group has queue (channel) definitions. Also hands the
// foundation its configuration facts. Returns 0 when there is no such
// manager or no container, else 1.
int populate_GOZZBMgrRes(int position, GOZZBMgrResTarget& resource);

// One QueueMask (ChannelMask) per definition of `list`, in order.
void populate_CopyQueueMaskList(const std::vector<GOZCISetQueue*>& list,
                                GOZZBMgrResTarget& resource);
void populate_CopyChannelMaskList(const std::vector<GOZCISetChannel*>& list,
                                  GOZZBMgrResTarget& resource);
