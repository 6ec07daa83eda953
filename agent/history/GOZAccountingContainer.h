// The accounting records of the monitored queue manager (ZB API accounting,
// PCF command 167, and queue accounting, 168). Lives as long as the manager
// resource; callers hold the resource's accounting lock.
#ifndef HISTORY_GOZACCOUNTINGCONTAINER_H
#define HISTORY_GOZACCOUNTINGCONTAINER_H

#include "history/GOZASBaseList.h"

class GOZAccountingContainer {
 public:
  int KeepCount() const { return keepCount_; }
  void SetKeepCount(int keep) { keepCount_ = keep; }
  // Prunes both lists to the keep count and the unread history records.
  void CheckLists();

  GOZASBaseList& ZBIAccounting() { return zbiAccounting_; }
  GOZASBaseList& QueueAccounting() { return queueAccounting_; }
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
};

#endif  // HISTORY_GOZACCOUNTINGCONTAINER_H
