// The accounting records of the monitored queue manager (ZB API accounting,
// PCF command 167, and queue accounting, 168) with the getters the table
// agents call. Lives as long as the manager resource; every call, getters
// included, runs with the resource's accounting lock held.
#ifndef HISTORY_GOZACCOUNTINGCONTAINER_H
#define HISTORY_GOZACCOUNTINGCONTAINER_H

#include <cstdint>

#include "history/GOZASBaseList.h"
#include "history/GOZASSeenMessages.h"

class wygoz;

class GOZAccountingContainer {
 public:
  int KeepCount() const { return keepCount_; }
  void SetKeepCount(int keep) { keepCount_ = keep; }
  // Prunes both lists to the keep count and the unread history records.
  void CheckLists();

  // Getters: `templateRow` is the agent's row (QMZBIACCT, QMQ_ACCT,
  // QMZBIMDET or QMZBICDET) with its identity columns set; the main getters
  // write the request type into its querytype column. Rows go to the
  // agent's AddData one at a time. Request types 0, 1, 2; 0 (no rows) for
  // any other type, else 1. Empty or null filters pass every record.
  int GetZBIAccounting(wygoz* agent, char* templateRow, int type, const char* applicationFilter);
  int GetQueueAccounting(wygoz* agent, char* templateRow, int type, const char* applicationFilter,
                         const char* queueFilter);
  int GetZBIDetail_Message(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history);
  int GetZBIDetail_Call(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history);
  int GetQueueDetail(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history);

  GOZASBaseList& ZBIAccounting() { return zbiAccounting_; }
  GOZASBaseList& QueueAccounting() { return queueAccounting_; }
  // Messages a browsing reader has already recorded.
  GOZASSeenMessages& SeenMessages() { return seen_; }
  // History consumers (0/1): ZB API accounting, queue accounting, message
  // detail, call detail.
  int zbiAccountingReader = 0;
  int queueAccountingReader = 0;
  int messageDetailReader = 0;
  int callDetailReader = 0;

 private:
  int keepCount_ = 5;
  GOZASBaseList zbiAccounting_;
  GOZASBaseList queueAccounting_;
  GOZASSeenMessages seen_;
};

#endif  // HISTORY_GOZACCOUNTINGCONTAINER_H
