/*
 * Gives a new settings record its built-in defaults and lets an event-queue record later replace
 * either set of queue names.
 */
#include "config/GOZCISettings.h"

#include <cstring>

GOZCISettings::GOZCISettings()
    : iAggrHist(15), iEvents(3), szHLQ{}, iGroupInt(1), iMaxEvent(1000),
      iMsgAccess(3), iRetainHist(120), iErrLogMax(100), iErrLogCycle(10),
      szShortText{}, iAccountingInfo(0), iStatisticsInfo(0),
      iRecentAccountingSamples(5), iRecentStatisticsSamples(5), iCommand(1),
      szEventQ{}, szEventCopyQ{}, szRQModel{}, szActionAuthUsers{},
      szActionAccount{} {
  std::strcpy(szShortText, "VYDZBM");
  for (int i = 0; i < kEvtQueueCount; ++i)
    std::strcpy(szEventQ[i], kDefaultEventQueueNames[i]);
  std::strcpy(szRQModel, "SYSTEM.DEFAULT.MODEL.QUEUE");
}

void GOZCISettings::SetEvtQs(const GOZCISetEventQ& record, int which) {
  // Other selectors leave both name sets as they were.
  if (which != 1 && which != 2) return;
  for (int i = 0; i < kEvtQueueCount; ++i) {
    char* dest = which == 1 ? szEventQ[i] : szEventCopyQ[i];
    std::memcpy(dest, record.szQueues[i], sizeof record.szQueues[i]);
    // Keeps the name terminated at 48 characters even if the copied bytes hold no end mark.
    dest[48] = '\0';
  }
}
