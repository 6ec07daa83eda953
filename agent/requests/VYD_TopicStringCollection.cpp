#include "requests/VYD_TopicStringCollection.h"

#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

RAS1_UNIT("TopicStrings");

VYD_TopicStringCollection* g_topicStrings = nullptr;

void VYD_TopicStringCollection::Add(const std::string& topicName, const std::string& topicString) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[topicName] = Entry{topicString, Clock::now()};
}

bool VYD_TopicStringCollection::Find(const std::string& topicName, std::string* topicString) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(topicName);
  if (it == entries_.end()) return false;
  it->second.lastUsed = Clock::now();
  if (topicString) *topicString = it->second.topicString;
  return true;
}

std::size_t VYD_TopicStringCollection::freeStorage(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t freed = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.lastUsed >= kMaximumAge) {
      it = entries_.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

std::size_t VYD_TopicStringCollection::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::int32_t TopicstrRecycleDaemon(void*) {
  RAS1_ENTRY("TopicstrRecycleDaemon");
  SetSignalHandlers();
  while (!g_exceptionHandler->IsShutdown()) {
    VYD_TopicStringCollection* cache = g_topicStrings;
    if (cache == nullptr) break;
    std::size_t freed = cache->freeStorage();
    if (freed && (RAS1_FLAGS() & RAS1_DETAIL)) RAS1_PRINTF("%zu topic strings freed", freed);
    cache->Event().waitWithTimeout(120000);
  }
  return 0;
}
