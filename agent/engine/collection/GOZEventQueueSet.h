// The six event-queue readers of one connection, in the order QMGR, PERFM,
// CHANNEL, LOGGER, CONFIG, COMMAND. Lives as long as the connection; used on
// the collection thread only, under the resource lock.
#ifndef ENGINE_COLLECTION_GOZEVENTQUEUESET_H
#define ENGINE_COLLECTION_GOZEVENTQUEUESET_H

#include <cstdint>
#include <vector>

class GOZEventQueue;
class GOZZBManagerResource;
class ZBInterface;

class GOZEventQueueSet {
 public:
  // Builds the readers from `owner`'s event and copy queue names. A reader
  // whose open failed (queue or queue-manager exception) is kept and retries
  // later; any other exception stops the build and stays registered.
  GOZEventQueueSet(ZBInterface* connection, std::int32_t openOptions, GOZZBManagerResource* owner);
  ~GOZEventQueueSet();
  GOZEventQueueSet(const GOZEventQueueSet&) = delete;
  GOZEventQueueSet& operator=(const GOZEventQueueSet&) = delete;

  // GetEvents of every reader, in order. True when a reader stopped at its
  // read bound: more events may wait.
  bool Collect();
  std::int32_t entries() const { return static_cast<std::int32_t>(readers_.size()); }
  // Reader `index`; null out of range.
  GOZEventQueue* at(std::int32_t index) const;

 private:
  GOZZBManagerResource* owner_;          // not owned
  std::vector<GOZEventQueue*> readers_;  // owned
};

#endif  // ENGINE_COLLECTION_GOZEVENTQUEUESET_H
