// A PCF message whose buffer would grow past its maximum size.
#ifndef FOUNDATION_PCFOVERFLOWEXCEPTION_H
#define FOUNDATION_PCFOVERFLOWEXCEPTION_H

#include "foundation/TolvaException.h"

class PCFMessage;

class PCFOverflowException : public TolvaException {
 public:
  // `message` is not owned; it may be gone by the time the copy is handled,
  // so the exception never reaches through it.
  PCFOverflowException(PCFMessage* message, int requestedSize)
      : TolvaException(7), message_(message), requestedSize_(requestedSize) {}
  PCFOverflowException(const PCFOverflowException& other) = default;

  int Type() const override { return kPCFOverflowExceptionType; }
  PCFMessage* Message() const { return message_; }
  int RequestedSize() const { return requestedSize_; }

 private:
  PCFMessage* message_;  // not owned
  int requestedSize_;    // bytes
};

#endif  // FOUNDATION_PCFOVERFLOWEXCEPTION_H
