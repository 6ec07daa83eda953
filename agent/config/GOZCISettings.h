// The settings that SET GROUP and SET MANAGER share, with the values of the
// built-in default group. Groups hold one set; managers hold the values in
// force and the values they were built with (for Reset).
#pragma once

#include "config/GOZCISetEventQ.h"

struct GOZCISettings {
  GOZCISettings();

  // Copies every field (plain text arrays: a member-wise copy is exact).
  GOZCISettings(const GOZCISettings&) = default;
  GOZCISettings& operator=(const GOZCISettings&) = default;

  int iAggrHist;                 // AGGRHIST: samples per statistics history
  int iEvents;                   // EVENTS: 1 REMOVE, 2 BROWSE, 3 NO
  char szHLQ[9];                 // HLQ: reply-queue prefix, 0..8 characters
  int iGroupInt;                 // no statement sets it; 1
  int iMaxEvent;                 // MAXEVENT
  int iMsgAccess;                // MSGACCESS: 1, 3, 5, 7, 9 or 11
  int iRetainHist;               // RETAINHIST, minutes
  int iErrLogMax;                // ERRLOGMAX, samples
  int iErrLogCycle;              // ERRLOGCYCLE, collection interval
  char szShortText[8];           // no statement sets it; "VYDZBM"
  int iAccountingInfo;           // ACCOUNTINGINFO: 0 NO, 1 REMOVE, 2 BROWSE
  int iStatisticsInfo;           // STATISTICSINFO: 0 NO, 1 REMOVE, 2 BROWSE
  int iRecentAccountingSamples;  // RECENTACCOUNTINGSAMPLES
  int iRecentStatisticsSamples;  // RECENTSTATISTICSSAMPLES
  int iCommand;                  // COMMAND: 1 YES, 0 NO
  char szEventQ[kEvtQueueCount][49];      // SET EVENTQIN names
  char szEventCopyQ[kEvtQueueCount][49];  // SET EVENTQOUT names; empty = none
  char szRQModel[49];            // RQMODEL
  char szActionAuthUsers[256];   // ACTIONAUTHUSERS
  char szActionAccount[18];      // ACTIONACCOUNT

  // The six names of `record` become the event queues (which == 1) or the
  // copy queues (which == 2).
  void SetEvtQs(const GOZCISetEventQ& record, int which);
};
