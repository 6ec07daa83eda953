// The queue manager is gone, stopping, or its command server did not answer
// in time (operation ZBOP_TIMEOUT).
#ifndef FOUNDATION_ZBSHUTDOWN_H
#define FOUNDATION_ZBSHUTDOWN_H

#include "foundation/ZBException.h"

class ZBShutdown : public ZBException {
 public:
  ZBShutdown() = default;  // empty: all zero, no connection
  ZBShutdown(int compCode, int reason, ZBInterface* connection, int operation)
      : ZBException(compCode, reason, connection, operation) {}
  ZBShutdown(const ZBShutdown& other) = default;

  // Time-out: messages 16 and 26; otherwise message 96 with the queue
  // manager, operation, completion code and reason. Once.
  void LogError() override;
  int Type() const override { return kZBShutdownType; }
};

#endif  // FOUNDATION_ZBSHUTDOWN_H
