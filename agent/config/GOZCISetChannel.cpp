/*
 * Registers a channel definition with its owner and with the container as a whole, or withdraws
 * it. Both operations ask the container for the lists that owner type and name stand for. The
 * stored copy comes from the container, and the owner's list and the container-wide list share
 * that one pointer.
 */
#include "config/GOZCISetChannel.h"

#include <cstring>

#include "config/ConfigLog.h"
#include "config/GOZBaseContainer.h"

GOZCISetChannel::GOZCISetChannel()
    : szChannelMask{}, szOwner{}, iStatus(0), iOwnerType(0) {}

int GOZCISetChannel::insert(GOZBaseContainer& container) const {
  auto lists = container.ChannelDefLists(iOwnerType, szOwner);
  if (lists.empty()) {
    ConfigLogMessage(iOwnerType == 1 ? 54 : 55, szOwner);
    return 0;
  }
  GOZCISetChannel* copy = container.KeepChannel(*this);
  if (copy == nullptr) {
    ConfigLogMessage(3, "GOZCISetChannel");
    return 0;
  }
  // Only the first list found for the owner receives the record, while Remove goes through them
  // until one holds the mask.
  lists.front()->push_back(copy);
  container.channelDefs.push_back(copy);
  return 1;
}

// `index` matters only for the container-wide list: with -1 the owner's entry still goes and the
// result is 1.
int GOZCISetChannel::Remove(GOZBaseContainer& container, int index) const {
  for (auto* list : container.ChannelDefLists(iOwnerType, szOwner)) {
    const GOZCISetChannel* taken = container.FindChannelDef(*list, szChannelMask);
    if (taken == nullptr) continue;
    container.EraseChannelDef(*list, taken);
    // Only the same record leaves the container's list.
    if (index >= 0 && static_cast<std::size_t>(index) < container.channelDefs.size() &&
        container.channelDefs[static_cast<std::size_t>(index)] == taken)
      container.channelDefs.erase(container.channelDefs.begin() + index);
    return 1;
  }
  ConfigLogMessage(57, szChannelMask, szOwner);
  return 0;
}
