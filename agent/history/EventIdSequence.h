// The numbering of event ids: a letter and seven digits, the eight characters
// the event tables carry ("H%07d" for logged events, "C%07d" for current
// ones). The number runs from 0 to 9,999,999 and then starts again at 0, so
// an id never needs a ninth character (which the tables would cut off, giving
// ten events in a row one id) and the counter never overflows however long
// the agent runs.
#ifndef HISTORY_EVENTIDSEQUENCE_H
#define HISTORY_EVENTIDSEQUENCE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

class EventIdSequence {
 public:
  static constexpr std::uint32_t kIds = 10000000;
  // An id and its terminator.
  static constexpr std::size_t kIdSize = 9;

  explicit EventIdSequence(char letter) : letter_(letter) {}

  // Writes the next id into `id` and moves on. Numbers for which `inUse`
  // answers true are passed over: an id still held (a long-open current
  // event) is not given out a second time. `inUse` must leave some number
  // free.
  template <class InUse>
  void Take(char (&id)[kIdSize], InUse inUse) {
    std::uint32_t tried = 0;
    while (inUse(next_) && ++tried < kIds) Advance();
    char text[16];
    std::snprintf(text, sizeof text, "%c%07u", letter_, static_cast<unsigned>(next_));
    std::memcpy(id, text, kIdSize - 1);
    id[kIdSize - 1] = '\0';
    Advance();
  }
  void Take(char (&id)[kIdSize]) {
    Take(id, [](std::uint32_t) { return false; });
  }

  // The number of an id of this sequence (its digits); kIds when it has none.
  static std::uint32_t NumberOf(const char* id) {
    if (id == nullptr || id[0] == '\0') return kIds;
    char* end = nullptr;
    const unsigned long n = std::strtoul(id + 1, &end, 10);
    return end == id + 1 || n >= kIds ? kIds : static_cast<std::uint32_t>(n);
  }

  // For tests: the number the next id gets, taken modulo kIds, so that a
  // test can start where a long run would be.
  void SetNext(std::uint64_t next) { next_ = static_cast<std::uint32_t>(next % kIds); }

 private:
  void Advance() { next_ = next_ + 1 == kIds ? 0 : next_ + 1; }

  char letter_;
  std::uint32_t next_ = 0;
};

#endif  // HISTORY_EVENTIDSEQUENCE_H
