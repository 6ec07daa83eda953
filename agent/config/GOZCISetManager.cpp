/*
 * Builds manager records from a group and later overwrites or resets them. The group's settings
 * are stored twice: `settings` is the working copy, `inherited` the baseline that Reset reads.
 * Modify leaves the baseline alone, so a Reset after it returns to the values of construction,
 * even if szGroupName has changed since.
 */
#include "config/GOZCISetManager.h"

#include <cstring>

#include "config/GOZBaseContainer.h"

GOZCISetManager::GOZCISetManager()
    : GOZCISetManager(pGOZBaseContainer ? pGOZBaseContainer->DefaultGroup()
                                        : GOZCISetGroup()) {}

GOZCISetManager::GOZCISetManager(const GOZCISetGroup& group)
    : szName{}, szGroupName{}, iRemote(0), iActive(1), szNickname{},
      iStatusCode(0), settings(group.settings), inherited(group.settings) {
  std::memcpy(szGroupName, group.szName, sizeof szGroupName);
}

void GOZCISetManager::Modify(const GOZCISetManager& other) {
  // Copying a record onto itself would hand memcpy overlapping buffers, which is undefined.
  if (this == &other) return;
  std::memcpy(szName, other.szName, sizeof szName);
  std::memcpy(szGroupName, other.szGroupName, sizeof szGroupName);
  iRemote = other.iRemote;
  iActive = other.iActive;
  std::memcpy(szNickname, other.szNickname, sizeof szNickname);
  iStatusCode = other.iStatusCode;
  settings = other.settings;
}

void GOZCISetManager::Reset() {
  // Only the fields listed below go back; any other member of GOZCISettings keeps its present
  // value, so a new inheritable setting needs its own line here.
  GOZCISettings& s = settings;
  const GOZCISettings& h = inherited;
  s.iAggrHist = h.iAggrHist;
  s.iEvents = h.iEvents;
  std::memcpy(s.szHLQ, h.szHLQ, sizeof s.szHLQ);
  s.iMaxEvent = h.iMaxEvent;
  s.iMsgAccess = h.iMsgAccess;
  s.iRetainHist = h.iRetainHist;
  s.iErrLogMax = h.iErrLogMax;
  s.iErrLogCycle = h.iErrLogCycle;
  std::memcpy(s.szActionAuthUsers, h.szActionAuthUsers, sizeof s.szActionAuthUsers);
  std::memcpy(s.szActionAccount, h.szActionAccount, sizeof s.szActionAccount);
  s.iAccountingInfo = h.iAccountingInfo;
  s.iStatisticsInfo = h.iStatisticsInfo;
  s.iRecentAccountingSamples = h.iRecentAccountingSamples;
  s.iRecentStatisticsSamples = h.iRecentStatisticsSamples;
}

bool GOZCISetManager::IsNamed(const char* name) const {
  if (name == nullptr) return false;
  // An empty nickname is no nickname: it must not make every manager
  // without one answer to an empty name.
  return std::strcmp(szName, name) == 0 || (szNickname[0] != '\0' && std::strcmp(szNickname, name) == 0);
}
