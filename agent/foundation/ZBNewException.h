// Out of memory. The process has exactly one, owned by the exception
// handler; it is never copied or freed, so an out-of-memory condition is
// logged at most once per run.
#ifndef FOUNDATION_ZBNEWEXCEPTION_H
#define FOUNDATION_ZBNEWEXCEPTION_H

#include "foundation/TolvaException.h"

// Indexes of the out-of-memory class-name table that callers pass to
// HandleAndKeep/HandleAndRemove.
inline constexpr int kOomUnknown = 0;
inline constexpr int kOomQueueResource = 1;
inline constexpr int kOomPCFMessage = 2;
inline constexpr int kOomZBMessage = 3;
inline constexpr int kOomSample = 4;
inline constexpr int kOomZBManagerResource = 5;
inline constexpr int kOomZBOpenQueue = 6;
inline constexpr int kOomZBBuffer = 7;
inline constexpr int kOomChannelResource = 8;
inline constexpr int kOomChannelConnectionResource = 9;
inline constexpr int kOomEventQueueSet = 10;
inline constexpr int kOomQueueMask = 11;
inline constexpr int kOomChannelMask = 12;
inline constexpr int kOomDisplayQueueCommand = 13;
inline constexpr int kOomDisplayChannelCommand = 14;
inline constexpr int kOomDisplayChannelStatusCommand = 15;
inline constexpr int kOomMessageManQueue = 16;
inline constexpr int kOomZBMessageUniqueifier = 17;
inline constexpr int kOomZBInterface = 18;
inline constexpr int kOomSystemCommandServer = 19;
inline constexpr int kOomServerRequestProcessor = 20;
inline constexpr int kOomPCFMessageIterator = 21;
inline constexpr int kOomTestCommandServer = 22;
inline constexpr int kOomClassCount = 243;

class ZBNewException : public TolvaException {
 public:
  ZBNewException() : TolvaException(3) {}
  ZBNewException(const ZBNewException&) = delete;

  // Message 3 with the class name, once; an index outside 0-242 becomes 0.
  void LogError() override;
  int Type() const override { return kZBNewExceptionType; }
  // Takes `arg` as the class index while the index is still 0, then logs.
  void Handle(int arg) override;

  int ClassIndex() const { return classIndex_; }
  // Class name of index `index` ("" for the unused entries; "Unknown" is 0).
  static const char* ClassName(int index);

 private:
  int classIndex_ = 0;  // index of the class whose allocation failed
};

#endif  // FOUNDATION_ZBNEWEXCEPTION_H
