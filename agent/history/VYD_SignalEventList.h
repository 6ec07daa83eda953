// The pending list of parked pure events, oldest first. It owns what it
// holds; the caller of RemoveFirst owns the entry it gets. No lock of its
// own: the pure-event processor's lock guards it.
#ifndef HISTORY_VYD_SIGNALEVENTLIST_H
#define HISTORY_VYD_SIGNALEVENTLIST_H

#include <deque>

#include "foundation/PZMemoryManager.h"
#include "history/VYD_SignalEvent.h"

class VYD_SignalEventList : public PZMemoryManager {
 public:
  VYD_SignalEventList() = default;
  VYD_SignalEventList(const VYD_SignalEventList&) = delete;
  VYD_SignalEventList& operator=(const VYD_SignalEventList&) = delete;
  // Deletes every entry still held.
  ~VYD_SignalEventList();

  // Takes ownership of `event`.
  void Append(VYD_SignalEvent* event) { events_.push_back(event); }
  // The oldest entry, now the caller's; null when empty.
  VYD_SignalEvent* RemoveFirst();
  int Count() const { return static_cast<int>(events_.size()); }
  // Entry `index`, oldest first; null out of range. Still the list's.
  const VYD_SignalEvent* At(int index) const;

 private:
  std::deque<VYD_SignalEvent*> events_;  // owned
};

#endif  // HISTORY_VYD_SIGNALEVENTLIST_H
