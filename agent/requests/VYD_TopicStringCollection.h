// The process-wide topic-string cache: topic strings the publish/subscribe
// inquiries resolved, kept by topic name so repeated inquiries need not ask
// the queue manager again. Entries not used for a while are freed by the
// recycling thread. Thread-safe.
#ifndef REQUESTS_VYD_TOPICSTRINGCOLLECTION_H
#define REQUESTS_VYD_TOPICSTRINGCOLLECTION_H

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"

class VYD_TopicStringCollection : public PZMemoryManager_Topic {
 public:
  using Clock = std::chrono::steady_clock;
  // Entries unused for this long are freed by freeStorage.
  static constexpr std::chrono::seconds kMaximumAge{600};

  VYD_TopicStringCollection() = default;
  VYD_TopicStringCollection(const VYD_TopicStringCollection&) = delete;
  VYD_TopicStringCollection& operator=(const VYD_TopicStringCollection&) = delete;

  // Stores (or replaces) the topic string of `topicName`.
  void Add(const std::string& topicName, const std::string& topicString);
  // The topic string of `topicName` into *topicString (marking the entry
  // used); false when it is not cached.
  bool Find(const std::string& topicName, std::string* topicString);
  // Frees every entry unused for kMaximumAge before `now`; returns how many.
  std::size_t freeStorage(Clock::time_point now = Clock::now());
  std::size_t Size() const;

  // Posted at shutdown to wake the recycling thread.
  PZEvent& Event() { return event_; }

 private:
  struct Entry {
    std::string topicString;
    Clock::time_point lastUsed;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by topic name
  PZEvent event_;
};

// The process-wide cache; null when none (not made, or out of memory).
extern VYD_TopicStringCollection* g_topicStrings;

// Thread routine of the recycling thread (argument unused): frees aged
// entries of g_topicStrings and waits up to 120,000 ms on its event, until
// the exception handler's shutdown flag is set. Returns 0.
std::int32_t TopicstrRecycleDaemon(void* argument);

#endif  // REQUESTS_VYD_TOPICSTRINGCOLLECTION_H
