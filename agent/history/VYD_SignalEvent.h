// A parked pure event: a copy of one QMEVENTP row waiting in the pending
// list until somebody listens.
#ifndef HISTORY_VYD_SIGNALEVENT_H
#define HISTORY_VYD_SIGNALEVENT_H

#include "foundation/PZMemoryManager.h"
#include "history/VYD_PureEventRows.h"

class VYD_SignalEvent : public PZMemoryManager {
 public:
  explicit VYD_SignalEvent(const VYD_QMEventPRow& row) : row_(row) {}
  VYD_QMEventPRow& Row() { return row_; }
  const VYD_QMEventPRow& Row() const { return row_; }

 private:
  VYD_QMEventPRow row_;
};

#endif  // HISTORY_VYD_SIGNALEVENT_H
