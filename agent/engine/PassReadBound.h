// How much one pass reads from a queue that others may put to (the event,
// accounting and statistics queues): applications that fill it as fast as
// it is read would otherwise hold the collection thread, and the lock it
// reads under, for as long as they kept on. What is left is read on the
// next pass, nothing lost and nothing read twice.
#ifndef ENGINE_PASSREADBOUND_H
#define ENGINE_PASSREADBOUND_H

#include <cstdint>

class PassReadBound {
 public:
  // A pass ends after this many messages, or once the messages it read come
  // to this many bytes.
  static constexpr std::int32_t kMessages = 10000;
  static constexpr std::int64_t kBytes = 32 * 1024 * 1024;

  // Whether the pass may read another message.
  bool More() const { return messages_ < kMessages && bytes_ < kBytes; }
  // A message of `bytes` was read.
  void Count(std::int64_t bytes) {
    ++messages_;
    bytes_ += bytes;
  }

 private:
  std::int32_t messages_ = 0;
  std::int64_t bytes_ = 0;
};

#endif  // ENGINE_PASSREADBOUND_H
