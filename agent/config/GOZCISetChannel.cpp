#include "config/GOZCISetChannel.h"

#include <cstring>

#include "config/ConfigLog.h"
#include "config/GOZBaseContainer.h"

GOZCISetChannel::GOZCISetChannel()
    : szChannelMask{}, szOwner{}, iStatus(0), iOwnerType(0) {}

namespace {

std::vector<std::vector<GOZCISetChannel*>*> ownerLists(GOZBaseContainer& c,
                                                        int ownerType,
                                                        const char* owner) {
  std::vector<std::vector<GOZCISetChannel*>*> lists;
  if (ownerType == 1) {
    for (GOZCISetManager* m : c.managers)
      if (m->IsNamed(owner)) lists.push_back(&m->channelDefs);
  } else if (ownerType == 2) {
    for (GOZCISetGroup* g : c.groups)
      if (std::strcmp(g->szName, owner) == 0) lists.push_back(&g->channelDefs);
  }
  return lists;
}

}  // namespace

int GOZCISetChannel::insert(GOZBaseContainer& container) const {
  auto lists = ownerLists(container, iOwnerType, szOwner);
  if (lists.empty()) {
    ConfigLogMessage(iOwnerType == 1 ? 54 : 55, szOwner);
    return 0;
  }
  GOZCISetChannel* copy = container.KeepChannel(*this);
  if (copy == nullptr) {
    ConfigLogMessage(3, "GOZCISetChannel");
    return 0;
  }
  lists.front()->push_back(copy);
  container.channelDefs.push_back(copy);
  return 1;
}

int GOZCISetChannel::Remove(GOZBaseContainer& container, int index) const {
  for (auto* list : ownerLists(container, iOwnerType, szOwner)) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (std::strcmp((*list)[i]->szChannelMask, szChannelMask) != 0) continue;
      list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
      if (index >= 0 && static_cast<std::size_t>(index) < container.channelDefs.size())
        container.channelDefs.erase(container.channelDefs.begin() + index);
      return 1;
    }
  }
  ConfigLogMessage(57, szChannelMask, szOwner);
  return 0;
}
