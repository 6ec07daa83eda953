// One SET GROUP record: a named set of defaults for managers, with the queue
// and channel definitions and queue-access rules attached to the group.
#pragma once

#include <vector>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetChannel.h"
#include "config/GOZCISetQueue.h"
#include "config/GOZCISettings.h"
#include "foundation/PZMemoryManager.h"

class GOZCISetGroup : public PZMemoryManager {
 public:
  // The built-in default group "DEFAULT".
  GOZCISetGroup();
  // Copies every field; the rules are copied, the definition lists hold the
  // same (container-owned) records.
  GOZCISetGroup(const GOZCISetGroup& other) = default;
  GOZCISetGroup& operator=(const GOZCISetGroup& other) = default;
  virtual ~GOZCISetGroup() = default;

  // See GOZCISettings::SetEvtQs.
  void SetEvtQs(const GOZCISetEventQ& record, int which) {
    settings.SetEvtQs(record, which);
  }

  char szName[49];                           // NAME
  int iDefault;                              // DEFAULT: 1 YES, 0 NO
  GOZCISettings settings;                    // shared settings
  std::vector<GOZCISetQueue*> queueDefs;     // not owned (container owns)
  GOZCIQAccessQueue qaccess;                 // owned copies of the rules
  std::vector<GOZCISetChannel*> channelDefs; // not owned (container owns)
};
