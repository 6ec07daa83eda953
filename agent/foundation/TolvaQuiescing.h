// A signal stopped (or, when ignored, disturbed) the program.
#ifndef FOUNDATION_TOLVAQUIESCING_H
#define FOUNDATION_TOLVAQUIESCING_H

#include "foundation/TolvaException.h"

// Reasons used by the signal handling (text numbers of ReasonText).
inline constexpr int kQuiesceAborted = 2;
inline constexpr int kQuiesceCtrlBreak = 3;
inline constexpr int kQuiesceFloatingPoint = 4;
inline constexpr int kQuiesceInvalidInstruction = 5;
inline constexpr int kQuiesceCtrlC = 6;
inline constexpr int kQuiesceAccessViolation = 7;
inline constexpr int kQuiesceTerminated = 8;
inline constexpr int kQuiesceQuit = 10;

class TolvaQuiescing : public TolvaException {
 public:
  // reason 1-25; ignored 1 when the program goes on.
  TolvaQuiescing(int reason, int ignored) : TolvaException(2), reason_(reason), ignored_(ignored) {}
  TolvaQuiescing(const TolvaQuiescing& other) = default;

  // Message 14 (ignored) or 4 with the reason text, once.
  void LogError() override;
  int Type() const override { return kTolvaQuiescingType; }

  int QuiesceReason() const { return reason_; }
  int Ignored() const { return ignored_; }

  // Text of reason 1-25; "" otherwise.
  static const char* ReasonText(int reason);

 private:
  int reason_;   // 1-25
  int ignored_;  // 1 when the signal is ignored
};

#endif  // FOUNDATION_TOLVAQUIESCING_H
