// The base of the two statistics lists that the manager resource owns (one
// of queues, one of channels): entries in ascending byte order of their
// names, an ordered lookup with a cursor, positional insertion and the
// end-of-cycle pruning.
//
// The lists are changed only on the collection thread and read by the table
// agents' data functions, both under the manager resource's lock; nothing
// here locks on its own.
//
// Entries are reached by position in a vector; the lookup gallops forward
// from its cursor and then bisects the stretch it found, so a collection
// pass over n objects costs O(n) when it visits them in name order, as it
// does, and O(n log n) at most.
#ifndef HISTORY_GOZSTATSQUEUE_H
#define HISTORY_GOZSTATSQUEUE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/PZMemoryManager.h"
#include "history/GOZStats.h"
#include "history/GOZStatsSettings.h"

class ZBManagerResource;

class GOZStatsQueue : public PZMemoryManager {
 public:
  GOZStatsQueue() = default;
  GOZStatsQueue(const GOZStatsQueue&) = delete;
  GOZStatsQueue& operator=(const GOZStatsQueue&) = delete;
  // Deletes every entry.
  virtual ~GOZStatsQueue();

  // The settings the list and its entries follow; the owner sets them
  // whenever its configuration changes.
  GOZStatsSettings& Settings() { return settings_; }
  const GOZStatsSettings& Settings() const { return settings_; }

  // Ordered lookup between `first` and `end` (end exclusive): the first
  // entry in the range whose name equals `name`, which becomes the cursor,
  // or nil. When the name is not in the range the insert position becomes
  // the position where it belongs if that is known from the range (the first
  // entry sorting after it, or entries() when the range reaches the end).
  GOZStats* find1(const char* name, std::int32_t first, std::int32_t end);
  // Lookup from the cursor to the end, then from 0 to the cursor when the
  // name may sort before the cursor. Leaves the insert position for an
  // insertion that follows (-1 when unknown).
  GOZStats* find(const char* name);

  // Takes ownership of `entry` and inserts it at the insert position when
  // that lies within the list, else appends it.
  void Insert(GOZStats* entry);
  // Takes ownership and appends.
  void Append(GOZStats* entry);

  // End-of-cycle pruning: trims the entries seen in this pass to the history
  // limit (keeping untaken samples up to an hour old), stops unseen entries
  // and expires those idle longer than the retention time, superseded ones
  // read by history and alias-queue entries, each through
  // CleanupDefinitionQueue. Called under the manager resource's lock.
  // With `passCompleted` false (the waits for the queue manager and the
  // command-server tests, which move the cycle count without collecting)
  // only the entries the last completed pass saw are trimmed: no pass, no
  // news, so nothing is stopped or expired until a pass has looked again.
  // Stamps found ahead of the clock (it was set back) count from now on.
  void CleanUp(ZBManagerResource& manager, bool passCompleted = true);

  // Called by CleanUp for an expiring entry (already out of the list, about
  // to be deleted); nothing in the base.
  virtual void CleanupDefinitionQueue(GOZStats& entry, ZBManagerResource& manager);

  std::int32_t entries() const { return static_cast<std::int32_t>(entries_.size()); }
  // Entry at `index`, nil outside the list.
  GOZStats* at(std::int32_t index) const {
    return index < 0 || index >= entries() ? nullptr : entries_[static_cast<std::size_t>(index)].get();
  }
  // The cursor, first reset to 0 when it is outside the list.
  std::int32_t Cursor();
  std::int32_t InsertPosition() const { return insertPosition_; }
  void SetCursor(std::int32_t position) { cursor_ = position; }
  void SetInsertPosition(std::int32_t position) { insertPosition_ = position; }
  // Deletes the entry at `index`; false when out of range.
  bool RemoveAt(std::int32_t index);
  // Asks the processor for the first `bytes` of the entry at `index`
  // (nothing outside the list): a pass, which walks the entries in order,
  // asks for the ones it reaches next while it works on the present one.
  void PrefetchEntry(std::int32_t index, std::size_t bytes) const;

 protected:
  GOZStatsSettings settings_;

 private:
  std::vector<std::unique_ptr<GOZStats>> entries_;  // owned, ascending names
  std::int32_t cursor_ = 0;           // position of find1's last hit
  std::int32_t passCycle_ = 0;        // manager cycle of the last completed pass
  std::int32_t insertPosition_ = -1;  // where a missing name belongs, -1 unknown
};

#endif  // HISTORY_GOZSTATSQUEUE_H
