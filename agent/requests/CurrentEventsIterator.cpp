/*
 * Binds a walk to the manager resource's event processor at construction, then hands out events by
 * index until the count taken at that moment is reached.
 */
#include "requests/CurrentEventsIterator.h"

#include "engine/collection/GOZZBManagerResource.h"
#include "history/CurrentEventProcessor.h"

CurrentEventsIterator::CurrentEventsIterator() : processor_(nullptr) {
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (manager != nullptr && manager->NeedsInitiation() == 0) processor_ = manager->GetCurrentEventProcessor();
  count_ = processor_ != nullptr ? processor_->Count() : 0;
}

GOZCurEvent* CurrentEventsIterator::Next() {
  if (processor_ == nullptr || position_ >= count_) return nullptr;
  return processor_->Event(position_++);
}
