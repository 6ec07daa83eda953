#include "history/GOZStatsQueue.h"

#include <algorithm>
#include <cstring>

#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "history/WallClockSpan.h"
#include "juv/ras1.h"

RAS1_UNIT("GOZStatsQueue");

namespace {

// Byte order of the names, as the entries are kept.
int CompareNames(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

void GOZStatsNoStorage(const char* what) {
  if (g_log != nullptr) g_log->LogMessage(3, what);
}

GOZStatsQueue::~GOZStatsQueue() = default;

std::int32_t GOZStatsQueue::Cursor() {
  if (cursor_ < 0 || cursor_ >= entries()) cursor_ = 0;
  return cursor_;
}

GOZStats* GOZStatsQueue::find1(const char* name, std::int32_t first, std::int32_t end) {
  const std::int32_t count = entries();
  if (first < 0) first = 0;
  if (end > count) end = count;
  if (first >= end) {
    if (first == count) insertPosition_ = count;
    return nullptr;
  }
  // The entries are in ascending order, so the first entry of the range that
  // does not sort before the name is where a linear scan would stop.
  auto begin = entries_.begin() + first;
  auto stop = entries_.begin() + end;
  auto it = std::lower_bound(begin, stop, name, [](const std::unique_ptr<GOZStats>& e, const char* key) {
    return CompareNames(e->Name(), key) < 0;
  });
  const auto i = static_cast<std::int32_t>(it - entries_.begin());
  if (it != stop) {
    if (CompareNames((*it)->Name(), name) == 0) {
      cursor_ = i;
      return it->get();
    }
    insertPosition_ = i;
    return nullptr;
  }
  if (i == count) insertPosition_ = count;
  return nullptr;
}

GOZStats* GOZStatsQueue::find(const char* name) {
  insertPosition_ = -1;
  const std::int32_t cursor = Cursor();
  const std::int32_t count = entries();
  // A pass visits the objects in name order, so the name usually stands at
  // or shortly after the cursor: gallop forward from it (cursor, +1, +3,
  // +7, ...) to the first entry that does not sort before the name, and
  // search only that stretch. A whole pass then stays linear.
  std::int32_t end = count;
  for (std::int64_t step = 1; cursor + step - 1 < count; step *= 2) {
    const auto probe = static_cast<std::int32_t>(cursor + step - 1);
    if (CompareNames(entries_[static_cast<std::size_t>(probe)]->Name(), name) >= 0) {
      end = probe + 1;
      break;
    }
  }
  GOZStats* found = find1(name, cursor, end);
  if (found == nullptr && insertPosition_ <= cursor) found = find1(name, 0, cursor);
  return found;
}

void GOZStatsQueue::Insert(GOZStats* entry) {
  if (entry == nullptr) return;
  if (insertPosition_ >= 0 && insertPosition_ < entries()) {
    entries_.emplace(entries_.begin() + insertPosition_, entry);
  } else {
    entries_.emplace_back(entry);
  }
}

void GOZStatsQueue::Append(GOZStats* entry) {
  if (entry != nullptr) entries_.emplace_back(entry);
}

bool GOZStatsQueue::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= entries()) return false;
  entries_.erase(entries_.begin() + index);
  return true;
}

void GOZStatsQueue::PrefetchEntry(std::int32_t index, std::size_t bytes) const {
  if (index < 0 || index >= entries()) return;
  GOZPrefetchLines(entries_[static_cast<std::size_t>(index)].get(), bytes);
}

void GOZStatsQueue::CleanupDefinitionQueue(GOZStats& /*entry*/, ZBManagerResource& /*manager*/) {}

void GOZStatsQueue::CleanUp(ZBManagerResource& manager, bool passCompleted) {
  RAS1_ENTRY("GOZStatsQueue::CleanUp");
  const std::time_t now = settings_.Now();
  // Between passes the cycle count moves on (each wait for the queue manager,
  // each command-server test) while no object could be refreshed: judged
  // against it every entry would look unseen, an alias queue would expire at
  // once and take its monitored resource along, a running channel would get
  // a stopped sample. Such a clean-up judges against the last completed pass
  // and leaves the unseen to the next one.
  if (passCompleted) passCycle_ = manager.CycleCount();
  const std::int32_t cycle = passCycle_;
  const auto limit = static_cast<std::uint32_t>(settings_.aggrHist);
  const auto retain = static_cast<std::uint32_t>(settings_.retainHist);

  // Expired entries leave in one compacting sweep, so a pass that expires
  // many entries stays linear; the survivors keep their order. The
  // definition clean-up runs once the list is whole again, so it may look
  // at the remaining entries.
  std::vector<std::unique_ptr<GOZStats>> expired;
  std::size_t kept = 0;
  const auto count = static_cast<std::int32_t>(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The entries and their oldest samples lie anywhere in the heap: ask
    // for them ahead, each step once the one before it is in. A step here is
    // short next to a miss to memory, so the steps lie several entries apart.
    const auto ahead = static_cast<std::int32_t>(i);
    PrefetchEntry(ahead + 12, sizeof(GOZStats));
    if (ahead + 8 < count) entries_[i + 8]->PrefetchSlots(0);
    if (ahead + 4 < count) entries_[i + 4]->PrefetchOldest();
    GOZStats& entry = *entries_[i];
    bool expire = false;
    if (entry.LastCycle() == cycle) {
      while (entry.SampleCount() > limit) {
        GOZSTHSample* oldest = entry.SampleAt(0);
        if (oldest->TakenByHistory() == 0) {
          // A sample stamped before the clock was set back counts as new: a
          // step back of the clock must not drop what history has not taken
          // yet. It ages from the set-back on, with every sample of the
          // entry stamped ahead: held until the clock caught up, they would
          // let the entry grow by a sample a pass for as long.
          if (oldest->SampleTime() > now) entry.ClockSetBack(now);
          if (wallclock::AgeSeconds(now, oldest->SampleTime()) <= 3600) break;
        }
        entry.RemoveOldestSample();
      }
    } else if (passCompleted) {
      entry.SetStopped();
      // After the clock was set back the entry is idle from the set-back on,
      // rather than expiring at once with its samples and its monitored
      // resource, or staying (a deleted queue's among them) until the clock
      // has caught up.
      if (entry.LastSampleTime() > now) entry.ClockSetBack(now);
      const std::uint64_t idleMinutes = wallclock::AgeSeconds(now, entry.LastSampleTime()) / 60;
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("delta time is %d, RetainHist is %d\n", static_cast<int>(idleMinutes), settings_.retainHist);
      expire = idleMinutes > retain || (entry.Superseded() != 0 && entry.NewSinceHistory() == 0) ||
               entry.IsVirtualResource();
    }
    if (expire) {
      if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Expired entry for %s found\n", entry.Name());
      expired.push_back(std::move(entries_[i]));
      continue;
    }
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  entries_.resize(kept);
  for (auto& gone : expired) CleanupDefinitionQueue(*gone, manager);
}
