/*
 * Frees, removes and looks up the parked events, which are held as raw pointers.
 */
#include "history/VYD_SignalEventList.h"

VYD_SignalEventList::~VYD_SignalEventList() {
  for (VYD_SignalEvent* event : events_) delete event;
}

VYD_SignalEvent* VYD_SignalEventList::RemoveFirst() {
  if (events_.empty()) return nullptr;
  VYD_SignalEvent* first = events_.front();
  // Only unlinks the pointer; the entry lives on for the caller.
  events_.pop_front();
  return first;
}

const VYD_SignalEvent* VYD_SignalEventList::At(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return events_[static_cast<std::size_t>(index)];
}
