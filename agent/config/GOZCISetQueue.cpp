/*
 * Adds, removes and changes queue definitions in two places: the list of the owning manager or
 * group, and the container-wide list. The object the methods are called on acts as the request;
 * its owner fields select the lists and its mask selects the entry. insert puts one container-kept
 * copy into both lists, and Remove relies on that shared pointer to recognise the record.
 */
#include "config/GOZCISetQueue.h"

#include <cstring>

#include "config/ConfigLog.h"
#include "config/GOZBaseContainer.h"
#include "juv/ras1.h"

RAS1_UNIT("GOZCISetQueue");

GOZCISetQueue::GOZCISetQueue()
    : szQueueMask{}, szOwner{}, iDefTypes(kPredefined), iStatus(0),
      iOwnerType(0), iStatistics(0) {}

namespace {

// Type 1 logs 52; any other value, 0 included, logs 53.
void logOwnerMissing(int ownerType, const char* owner) {
  ConfigLogMessage(ownerType == 1 ? 52 : 53, owner);
}

}  // namespace

int GOZCISetQueue::insert(GOZBaseContainer& container) const {
  auto lists = container.QueueDefLists(iOwnerType, szOwner);
  if (lists.empty()) {
    logOwnerMissing(iOwnerType, szOwner);
    return 0;
  }
  GOZCISetQueue* copy = container.KeepQueue(*this);
  // Neither list has been touched yet, so a failed copy leaves both as they were.
  if (copy == nullptr) {
    ConfigLogMessage(3, "GOZCISetQueue");
    return 0;
  }
  lists.front()->push_back(copy);
  container.queueDefs.push_back(copy);
  return 1;
}

int GOZCISetQueue::Remove(GOZBaseContainer& container, int index) const {
  // The first list holding the mask ends the search, so one call takes out at most one owner
  // entry.
  for (auto* list : container.QueueDefLists(iOwnerType, szOwner)) {
    const GOZCISetQueue* taken = container.FindQueueDef(*list, szQueueMask);
    if (taken == nullptr) continue;
    container.EraseQueueDef(*list, taken);
    // Only the same record leaves the container's list: another one there
    // belongs to another owner.
    if (index >= 0 && static_cast<std::size_t>(index) < container.queueDefs.size() &&
        container.queueDefs[static_cast<std::size_t>(index)] == taken)
      container.queueDefs.erase(container.queueDefs.begin() + index);
    return 1;
  }
  ConfigLogMessage(56, szQueueMask, szOwner);
  return 0;
}

// Only the type and statistics values are taken over; mask, owner and iStatus of the stored record
// stay. An index outside the container-wide list, such as -1, skips that update, and the result
// depends solely on finding the mask in an owner's list.
int GOZCISetQueue::Modify(GOZBaseContainer& container, int index) const {
  if (index >= 0 && static_cast<std::size_t>(index) < container.queueDefs.size()) {
    GOZCISetQueue* stored = container.queueDefs[static_cast<std::size_t>(index)];
    stored->iDefTypes = iDefTypes;
    stored->iStatistics = iStatistics;
  }
  for (auto* list : container.QueueDefLists(iOwnerType, szOwner)) {
    GOZCISetQueue* entry = container.FindQueueDef(*list, szQueueMask);
    if (entry == nullptr) continue;
    // If this entry is the record already updated through `index`, the same values are simply
    // written again.
    entry->iDefTypes = iDefTypes;
    entry->iStatistics = iStatistics;
    return 1;
  }
  logOwnerMissing(iOwnerType, szOwner);
  return 0;
}

void GOZCISetQueue::dumpData() const {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("name is :[%s], owner is :[%s], ownerType is:[%d]", szQueueMask,
                szOwner, iOwnerType);
}
