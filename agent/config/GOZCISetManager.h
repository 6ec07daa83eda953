// One SET MANAGER record: a queue manager with its settings, the values it
// was built with, and its queue and channel definitions and access rules.
#pragma once

#include <vector>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetChannel.h"
#include "config/GOZCISetGroup.h"
#include "config/GOZCISetQueue.h"
#include "config/GOZCISettings.h"
#include "foundation/PZMemoryManager.h"

class GOZCISetManager : public PZMemoryManager {
 public:
  // Built from the default group of the process-wide container (the
  // built-in defaults when there is none yet).
  GOZCISetManager();
  // Built from `group`: its settings and name; no lists, no rules.
  explicit GOZCISetManager(const GOZCISetGroup& group);
  // Copies every field; the rules are copied, the definition lists hold the
  // same (container-owned) records.
  GOZCISetManager(const GOZCISetManager& other) = default;
  GOZCISetManager& operator=(const GOZCISetManager& other) = default;
  virtual ~GOZCISetManager() = default;

  // Takes names, REMOTE, ACTIVE, NICKNAME, STATUS code and every setting of
  // `other`; not the built-with values, lists or rules.
  void Modify(const GOZCISetManager& other);
  // Returns the inheritable settings to the values the record was built with.
  void Reset();
  void SetEvtQs(const GOZCISetEventQ& record, int which) {
    settings.SetEvtQs(record, which);
  }

  // True when `name` is this manager's name or nickname (case regarded).
  bool IsNamed(const char* name) const;

  char szName[49];       // NAME; "*" or empty: the default queue manager
  char szGroupName[49];  // group it was built from
  int iRemote;           // REMOTE: 1 YES, 0 NO
  int iActive;           // ACTIVE: 1 YES, 0 NO
  char szNickname[49];   // NICKNAME
  int iStatusCode;       // STATUS: 0 none, 1 ADD, 2 DELETE, 3 RESET
  GOZCISettings settings;   // values in force
  GOZCISettings inherited;  // values when built (Reset)
  std::vector<GOZCISetQueue*> queueDefs;     // not owned (container owns)
  std::vector<GOZCISetChannel*> channelDefs; // not owned (container owns)
  GOZCIQAccessQueue qaccess;                 // owned copies of the rules
};
