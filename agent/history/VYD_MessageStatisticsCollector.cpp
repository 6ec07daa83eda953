/*
 * Adds up put, got and browsed counts per queue in one map under one mutex. Names are trimmed on
 * writing and on reading, so a blank-padded name and its short form share an entry.
 */
#include "history/VYD_MessageStatisticsCollector.h"

VYD_MessageStatisticsCollector* g_messageStatistics = nullptr;

namespace {

std::string Trimmed(const char* queue) {
  std::string name = queue ? queue : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

void VYD_MessageStatisticsCollector::Record(const char* queue, std::int64_t put, std::int64_t got,
                                            std::int64_t browsed) {
  std::lock_guard<std::mutex> lock(mutex_);
  Counts& c = counts_[Trimmed(queue)];
  c.put += put;
  c.got += got;
  c.browsed += browsed;
}

VYD_MessageStatisticsCollector::Counts VYD_MessageStatisticsCollector::Get(const char* queue) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // find, unlike operator[], adds no entry for an unknown queue.
  auto it = counts_.find(Trimmed(queue));
  // Copied under the lock, so the three counts belong together.
  return it == counts_.end() ? Counts{} : it->second;
}

void VYD_MessageStatisticsCollector::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  counts_.clear();
}
