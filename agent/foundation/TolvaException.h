// Exception objects of the agent. They are not thrown: failing code builds
// one, registers it with the process-wide TolvaExceptionHandler (which keeps
// a counted-memory copy) and returns; callers test the handler and decide.
// Each object logs itself at most once, through the message log (standard
// error); the logged flag travels with copies.
#ifndef FOUNDATION_TOLVAEXCEPTION_H
#define FOUNDATION_TOLVAEXCEPTION_H

#include "foundation/PZMemoryManager.h"

// Type codes returned by TolvaException::Type.
inline constexpr int kTolvaExceptionType = 1;
inline constexpr int kZBNewExceptionType = 2;
inline constexpr int kZBQueueExceptionType = 3;
inline constexpr int kZBExceptionType = 4;
inline constexpr int kPCFOverflowExceptionType = 5;
inline constexpr int kMessageTranExceptionType = 6;
inline constexpr int kTolvaQuiescingType = 7;
inline constexpr int kZBShutdownType = 9;

class TolvaException : public PZMemoryManager {
 public:
  // A plain exception with a state code (0-23, index of StateName).
  explicit TolvaException(int state);
  TolvaException(const TolvaException& other) = default;
  TolvaException& operator=(const TolvaException&) = delete;
  // Virtual, so deleting a copy releases it with its own class's size.
  virtual ~TolvaException() = default;

  // Logs the object once (message 5 with the state name); later calls do
  // nothing.
  virtual void LogError();
  virtual int Type() const { return kTolvaExceptionType; }
  // Logs the object; only the out-of-memory exception reads the argument.
  virtual void Handle(int arg);
  virtual int State() const { return state_; }
  virtual int CompCode() const { return 0; }
  virtual int Reason() const { return 0; }

  // Stores a text pointer; the caller keeps the text alive while the object
  // may use it.
  void SetInsertText(const char* text) { insertText_ = text; }
  const char* InsertText() const { return insertText_; }
  bool Logged() const { return logged_ != 0; }

  // Name of state code `state`; "" outside 0-23.
  static const char* StateName(int state);

 protected:
  int logged_ = 0;                   // 1 once LogError has logged
  int state_;                        // index into the state-name table
  const char* insertText_ = nullptr; // not owned
};

#endif  // FOUNDATION_TOLVAEXCEPTION_H
