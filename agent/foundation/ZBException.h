// A failed call of the queue manager's API: completion code, reason, the
// operation (1-10) and the connection it failed on.
#ifndef FOUNDATION_ZBEXCEPTION_H
#define FOUNDATION_ZBEXCEPTION_H

#include "foundation/TolvaException.h"
#include "foundation/ZBLayerHooks.h"

// Operation codes.
inline constexpr int ZBOP_PUT = 1;
inline constexpr int ZBOP_GET = 2;
inline constexpr int ZBOP_OPEN = 3;
inline constexpr int ZBOP_CLOSE = 4;
inline constexpr int ZBOP_INQ = 5;
inline constexpr int ZBOP_CONN = 6;
inline constexpr int ZBOP_DISC = 7;
inline constexpr int ZBOP_CMIT = 8;
inline constexpr int ZBOP_BACK = 9;
inline constexpr int ZBOP_TIMEOUT = 10;

class ZBException : public TolvaException {
 public:
  // `connection` may be null. Its queue-manager name is copied now; later
  // the object reaches it only while that very connection still lives.
  ZBException(int compCode, int reason, ZBInterface* connection, int operation);
  ZBException(const ZBException& other) = default;
  // Lets the connection close the object handle the failure left open.
  ~ZBException() override;

  // Message 1 with operation name, completion code and reason, once.
  void LogError() override;
  int Type() const override { return kZBExceptionType; }
  int CompCode() const override { return compCode_; }
  int Reason() const override { return reason_; }
  // Name of the failed operation ("ZBPUT" ... "TIMEOUT"; "" when unknown).
  virtual const char* Operation() const;

  int OperationCode() const { return operation_; }
  const char* QMgrName() const { return qmgrName_; }
  ZBInterface* Connection() const { return connection_; }

  // Name of operation code `code`; "" outside 1-10.
  static const char* OperationName(int code);

 protected:
  ZBException();  // empty: all zero, no connection

  int compCode_ = 0;
  int reason_ = 0;
  int operation_ = 0;                  // 1-10
  char qmgrName_[ZB_NAME_SIZE] = {};   // copied from the connection, else empty
  ZBInterface* connection_ = nullptr;  // not owned
  unsigned long long connectionGeneration_ = 0;  // the connection's, when it was made
};

#endif  // FOUNDATION_ZBEXCEPTION_H
