/*
 * Stores the records that the SET statements produce and finds them again by owner name or
 * definition mask. Each record is copied into an owned vector and listed by raw pointer, so taking
 * it off a list frees nothing. Look-ups go through indexes that take in appended entries on demand
 * and are rebuilt when they no longer fit their list. Definitions are reached through the lists of
 * all owners with a name, while an access rule goes to the first such owner alone. Even a look-up
 * may change an index, so it counts as a write to the container.
 */
#include "config/GOZBaseContainer.h"

#include <algorithm>
#include <cstring>

#include "juv/ras1.h"

RAS1_UNIT("GOZBaseContainer");

GOZBaseContainer* pGOZBaseContainer = nullptr;

namespace {

// The heap copy keeps its address when `owned` grows, since only the unique_ptrs move. The lists
// and indexes rely on that.
template <typename T>
T* keep(std::vector<std::unique_ptr<T>>& owned, const T& record) {
  T* copy = new T(record);
  if (copy == nullptr) return nullptr;
  owned.emplace_back(copy);
  return copy;
}

}  // namespace

GOZBaseContainer::GOZBaseContainer()
    : szAgentName{}, iSampInt(-1), iHistory(0), iSvrConn(1), iRowLim(0),
      iEventLogSize(10) {
  // The default group must exist: everything else starts from it.
  GOZCISetGroup* def = AddGroup(GOZCISetGroup());
  (void)def;
}

// The global is cleared only when it points here, so destroying some other container leaves the
// active one in place.
GOZBaseContainer::~GOZBaseContainer() {
  if (pGOZBaseContainer == this) pGOZBaseContainer = nullptr;
}

// Duplicate names are accepted, and the name index is not touched: GroupsNamed takes the new entry
// in on its next call.
GOZCISetGroup* GOZBaseContainer::AddGroup(const GOZCISetGroup& group) {
  GOZCISetGroup* g = keep(ownedGroups_, group);
  if (g) groups.push_back(g);
  return g;
}

GOZCISetManager* GOZBaseContainer::AddManager(const GOZCISetManager& manager) {
  GOZCISetManager* m = keep(ownedManagers_, manager);
  if (m) managers.push_back(m);
  return m;
}

GOZCISetQueue* GOZBaseContainer::KeepQueue(const GOZCISetQueue& queue) {
  return keep(ownedQueues_, queue);
}

GOZCISetChannel* GOZBaseContainer::KeepChannel(const GOZCISetChannel& channel) {
  return keep(ownedChannels_, channel);
}

// A name can give several managers. If the first is named QM1 and the second has the nickname QM1,
// the index holds positions 0 and 1 under QM1 and both are returned in that order.
std::vector<GOZCISetManager*> GOZBaseContainer::ManagersNamed(const char* name) {
  std::vector<GOZCISetManager*> found;
  if (name == nullptr) return found;
  NameIndex& index = managerNames_;
  // After a shrink, stored positions could lie past the end of the list, so indexing starts over.
  if (index.size > managers.size()) index = NameIndex();
  for (; index.size < managers.size(); ++index.size) {
    const GOZCISetManager* m = managers[index.size];
    index.named[m->szName].push_back(index.size);
    // A nickname equal to the name is skipped, or the manager would be returned twice and a
    // statement applied to it twice.
    if (m->szNickname[0] != '\0' && std::strcmp(m->szNickname, m->szName) != 0)
      index.named[m->szNickname].push_back(index.size);
  }
  auto it = index.named.find(name);
  if (it != index.named.end()) {
    for (std::size_t i : it->second) {
      if (!managers[i]->IsNamed(name)) {
        // A record renamed after it was listed: look the slow way.
        index = NameIndex();
        // Hits gathered so far are discarded because the scan below covers the whole list again.
        found.clear();
        for (GOZCISetManager* each : managers)
          if (each->IsNamed(name)) found.push_back(each);
        return found;
      }
      found.push_back(managers[i]);
    }
  }
  return found;
}

std::vector<GOZCISetGroup*> GOZBaseContainer::GroupsNamed(const char* name) {
  std::vector<GOZCISetGroup*> found;
  if (name == nullptr || groups.empty()) return found;
  // The default group is position 0, so testing it first keeps the result in list order.
  if (std::strcmp(groups.front()->szName, name) == 0) found.push_back(groups.front());
  NameIndex& index = groupNames_;
  // Size 0 means a new or dropped index. Starting at 1 keeps the default group out of it, or that
  // group would be found twice. With two groups, the loop below then indexes position 1 and leaves
  // size at 2.
  if (index.size > groups.size() || index.size == 0) index = NameIndex{1, {}};
  for (; index.size < groups.size(); ++index.size)
    index.named[groups[index.size]->szName].push_back(index.size);
  auto it = index.named.find(name);
  if (it != index.named.end()) {
    for (std::size_t i : it->second) {
      if (std::strcmp(groups[i]->szName, name) != 0) {
        index = NameIndex();
        found.clear();
        for (GOZCISetGroup* each : groups)
          if (std::strcmp(each->szName, name) == 0) found.push_back(each);
        return found;
      }
      found.push_back(groups[i]);
    }
  }
  return found;
}

GOZCISetManager* GOZBaseContainer::FindManager(const char* name) {
  std::vector<GOZCISetManager*> found = ManagersNamed(name);
  return found.empty() ? nullptr : found.front();
}

GOZCISetGroup* GOZBaseContainer::FindGroup(const char* name) {
  std::vector<GOZCISetGroup*> found = GroupsNamed(name);
  return found.empty() ? nullptr : found.front();
}

namespace {

// The member pointers choose queue or channel lists, so both kinds share one owner look-up. The
// results point into the owners' own records, so changes made through them are changes to the
// owner. An owner type other than 1 or 2 gives no lists.
template <typename Def>
std::vector<std::vector<Def*>*> defLists(GOZBaseContainer& c, int ownerType, const char* owner,
                                         std::vector<Def*> GOZCISetManager::*ofManager,
                                         std::vector<Def*> GOZCISetGroup::*ofGroup) {
  std::vector<std::vector<Def*>*> lists;
  if (ownerType == 1) {
    for (GOZCISetManager* m : c.ManagersNamed(owner)) lists.push_back(&(m->*ofManager));
  } else if (ownerType == 2) {
    for (GOZCISetGroup* g : c.GroupsNamed(owner)) lists.push_back(&(g->*ofGroup));
  }
  return lists;
}

}  // namespace

std::vector<std::vector<GOZCISetQueue*>*> GOZBaseContainer::QueueDefLists(int ownerType, const char* owner) {
  return defLists(*this, ownerType, owner, &GOZCISetManager::queueDefs, &GOZCISetGroup::queueDefs);
}

std::vector<std::vector<GOZCISetChannel*>*> GOZBaseContainer::ChannelDefLists(int ownerType, const char* owner) {
  return defLists(*this, ownerType, owner, &GOZCISetManager::channelDefs, &GOZCISetGroup::channelDefs);
}

template <class Def, std::size_t N>
Def* GOZBaseContainer::findDef(std::unordered_map<const void*, DefListIndex<Def>>& indexes,
                               const std::vector<Def*>& list, const char* mask,
                               char (Def::*field)[N]) {
  // Masks are compared as plain text: a wildcard in one is not expanded here.
  if (mask == nullptr) return nullptr;
  DefListIndex<Def>& index = indexes[&list];
  // A moved buffer or a shorter list shows that entries changed without the index, so it is
  // refilled from the start.
  if (index.data != static_cast<const void*>(list.data()) || index.size > list.size())
    index = DefListIndex<Def>();
  for (; index.size < list.size(); ++index.size) {
    Def* d = list[index.size];
    // emplace keeps the entry already there, so the earliest definition of a mask wins. For masks
    // A, B, A the index maps A to the first entry and sets `duplicates`.
    if (!index.first.emplace(d->*field, d).second) index.duplicates = true;
  }
  index.data = list.data();
  auto it = index.first.find(mask);
  return it == index.first.end() ? nullptr : it->second;
}

template <class Def, std::size_t N>
bool GOZBaseContainer::eraseDef(std::unordered_map<const void*, DefListIndex<Def>>& indexes,
                                std::vector<Def*>& list, const Def* def, char (Def::*field)[N]) {
  // The match is by address, not by mask, so an equal definition elsewhere in the list stays.
  auto at = std::find(list.begin(), list.end(), def);
  if (at == list.end()) return false;
  list.erase(at);
  auto it = indexes.find(&list);
  if (it == indexes.end()) return true;
  DefListIndex<Def>& index = it->second;
  auto entry = index.first.find(def->*field);
  // The index is patched only if it covered the whole list before the erase and its entry for the
  // mask is `def`. With three entries indexed and one erased, 3 equals 2 + 1 and the patch is
  // made; had only two been indexed, it is dropped. With duplicates, a later entry may have to
  // become the first, which only a rebuild finds.
  if (index.duplicates || index.size != list.size() + 1 || entry == index.first.end() ||
      entry->second != def) {
    indexes.erase(it);  // rebuilt on the next look-up
  } else {
    index.first.erase(entry);
    index.size = list.size();
    index.data = list.data();
  }
  return true;
}

GOZCISetQueue* GOZBaseContainer::FindQueueDef(const std::vector<GOZCISetQueue*>& list, const char* mask) {
  return findDef(queueIndexes_, list, mask, &GOZCISetQueue::szQueueMask);
}

GOZCISetChannel* GOZBaseContainer::FindChannelDef(const std::vector<GOZCISetChannel*>& list,
                                                  const char* mask) {
  return findDef(channelIndexes_, list, mask, &GOZCISetChannel::szChannelMask);
}

bool GOZBaseContainer::EraseQueueDef(std::vector<GOZCISetQueue*>& list, const GOZCISetQueue* def) {
  return eraseDef(queueIndexes_, list, def, &GOZCISetQueue::szQueueMask);
}

bool GOZBaseContainer::EraseChannelDef(std::vector<GOZCISetChannel*>& list,
                                       const GOZCISetChannel* def) {
  return eraseDef(channelIndexes_, list, def, &GOZCISetChannel::szChannelMask);
}

void GOZBaseContainer::SetDefaultGroup(const GOZCISetGroup& group) {
  GOZCISetGroup& def = DefaultGroup();
  // Copying a group onto itself would hand memcpy overlapping ranges.
  if (&def == &group) return;
  std::memcpy(def.szName, group.szName, sizeof def.szName);
  def.iDefault = group.iDefault;
  def.settings = group.settings;
  // Only pointers are copied, so both groups then list the same definition records.
  def.queueDefs = group.queueDefs;
  def.channelDefs = group.channelDefs;
  // Assigned in place, the lists may keep their storage and size.
  queueIndexes_.erase(&def.queueDefs);
  channelIndexes_.erase(&def.channelDefs);
}

namespace {

// Rule list of the owner `entry` names, or null (with its trace line).
GOZCIQAccessQueue* ownerRules(GOZBaseContainer& c, const GOZCISetQAccess& entry) {
  const bool detail = (RAS1_FLAGS() & RAS1_DETAIL) != 0;
  // FindManager yields one manager, so when several share the name the rule reaches the first in
  // list order.
  if (entry.iOwnerType == GOZCISetQAccess::kOwnerManager) {
    if (GOZCISetManager* m = c.FindManager(entry.strOwner)) return &m->qaccess;
    if (detail) RAS1_PRINTF("There is no Manager Name match the QACCESS's Owner");
  } else if (entry.iOwnerType == GOZCISetQAccess::kOwnerGroup) {
    if (GOZCISetGroup* g = c.FindGroup(entry.strOwner)) return &g->qaccess;
    if (detail) RAS1_PRINTF("There is no Group Name match the QACCESS's Owner");
  } else if (detail) {
    RAS1_PRINTF("The OwnerType is wrong");
  }
  return nullptr;
}

}  // namespace

bool GOZBaseContainer::QAccessOwnerDefined(const GOZCISetQAccess& entry) { return ownerRules(*this, entry) != nullptr; }

void GOZBaseContainer::ModifyQAccessInfo(const GOZCISetQAccess& entry) {
  if (GOZCIQAccessQueue* rules = ownerRules(*this, entry)) rules->modify(entry);
}

// 0 can mean a missing owner as well as a rule already present. parse_qaccess calls
// QAccessOwnerDefined first, so it can read 0 as the latter.
int GOZBaseContainer::insertQAccessInfo(const GOZCISetQAccess& entry) {
  GOZCIQAccessQueue* rules = ownerRules(*this, entry);
  return rules ? rules->insert(entry) : 0;
}

int GOZBaseContainer::removeQAccessInfo(const GOZCISetQAccess& entry) {
  GOZCIQAccessQueue* rules = ownerRules(*this, entry);
  return rules ? rules->remove(entry) : 0;
}

void GOZBaseContainer::dumpData() const {
  // Leaving here spares the walk over all owners when detail tracing is off.
  if (!(RAS1_FLAGS() & RAS1_DETAIL)) return;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const GOZCISetGroup* g = groups[i];
    RAS1_PRINTF("SET QACCESS info for GROUP, group name is :[%s], group indexis [%d]",
                g->szName, static_cast<int>(i));
    g->qaccess.dumpData();
    for (const GOZCISetQueue* q : g->queueDefs) {
      RAS1_PRINTF("SET QUEUE info");
      q->dumpData();
    }
  }
  for (const GOZCISetManager* m : managers) {
    RAS1_PRINTF("SET QACCESS info for MGRNAME, manager name is :[%s]", m->szName);
    m->qaccess.dumpData();
    for (const GOZCISetQueue* q : m->queueDefs) {
      RAS1_PRINTF("SET QUEUE info");
      q->dumpData();
    }
  }
}
