// A walk over the current events of the monitored queue manager, one at a
// time. It reads the number of events once, when made; the caller holds the
// manager resource's lock for the whole walk. Without an initiated manager
// resource, or without a processor, the walk is empty.
#ifndef REQUESTS_CURRENTEVENTSITERATOR_H
#define REQUESTS_CURRENTEVENTSITERATOR_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class CurrentEventProcessor;
class GOZCurEvent;

class CurrentEventsIterator : public PZMemoryManager {
 public:
  CurrentEventsIterator();
  // The event at the position, then one further; null at the end.
  GOZCurEvent* Next();

 private:
  CurrentEventProcessor* processor_;  // not owned; null: empty walk
  std::int32_t position_ = 0;
  std::int32_t count_ = 0;            // events when the walk began
};

#endif  // REQUESTS_CURRENTEVENTSITERATOR_H
