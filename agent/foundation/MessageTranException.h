// A message in a coded character set the agent cannot translate.
#ifndef FOUNDATION_MESSAGETRANEXCEPTION_H
#define FOUNDATION_MESSAGETRANEXCEPTION_H

#include "foundation/TolvaException.h"

class MessageTranException : public TolvaException {
 public:
  explicit MessageTranException(int ccsid) : TolvaException(23), ccsid_(ccsid) {}
  MessageTranException(const MessageTranException& other) = default;

  // Message 22 with the CCSID, once.
  void LogError() override;
  int Type() const override { return kMessageTranExceptionType; }
  int CompCode() const override { return 2; }
  int Reason() const override { return 9002; }
  int CCSID() const { return ccsid_; }

 private:
  int ccsid_;  // coded character set of the message
};

#endif  // FOUNDATION_MESSAGETRANEXCEPTION_H
