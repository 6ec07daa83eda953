// The message ids a browsing reader has already turned into records. It
// lives in the container, so a reader made after a re-initiation, whose
// browse starts again at the first message of the queue, does not record
// the messages still on the queue a second time.
#ifndef HISTORY_GOZASSEENMESSAGES_H
#define HISTORY_GOZASSEENMESSAGES_H

#include <cstddef>
#include <deque>
#include <set>
#include <string>

class GOZASSeenMessages {
 public:
  // At most this many ids are remembered; the oldest go first.
  static constexpr std::size_t kLimit = 100000;

  // True when the 24-byte id was not seen before; remembers it.
  bool Insert(const unsigned char* messageId) {
    std::string id(reinterpret_cast<const char*>(messageId), 24);
    if (!ids_.insert(id).second) return false;
    order_.push_back(std::move(id));
    if (order_.size() > kLimit) {
      ids_.erase(order_.front());
      order_.pop_front();
    }
    return true;
  }
  std::size_t Count() const { return order_.size(); }

 private:
  std::set<std::string> ids_;
  std::deque<std::string> order_;  // oldest first
};

#endif  // HISTORY_GOZASSEENMESSAGES_H
