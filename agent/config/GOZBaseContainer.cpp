#include "config/GOZBaseContainer.h"

#include <cstring>

#include "juv/ras1.h"

RAS1_UNIT("GOZBaseContainer");

GOZBaseContainer* pGOZBaseContainer = nullptr;

namespace {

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

GOZBaseContainer::~GOZBaseContainer() {
  if (pGOZBaseContainer == this) pGOZBaseContainer = nullptr;
}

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

GOZCISetManager* GOZBaseContainer::FindManager(const char* name) {
  for (GOZCISetManager* m : managers)
    if (m->IsNamed(name)) return m;
  return nullptr;
}

GOZCISetGroup* GOZBaseContainer::FindGroup(const char* name) {
  if (name == nullptr) return nullptr;
  for (GOZCISetGroup* g : groups)
    if (std::strcmp(g->szName, name) == 0) return g;
  return nullptr;
}

namespace {

template <typename Def>
std::vector<std::vector<Def*>*> defLists(GOZBaseContainer& c, int ownerType, const char* owner,
                                         std::vector<Def*> GOZCISetManager::*ofManager,
                                         std::vector<Def*> GOZCISetGroup::*ofGroup) {
  std::vector<std::vector<Def*>*> lists;
  if (owner == nullptr) return lists;
  if (ownerType == 1) {
    for (GOZCISetManager* m : c.managers)
      if (m->IsNamed(owner)) lists.push_back(&(m->*ofManager));
  } else if (ownerType == 2) {
    for (GOZCISetGroup* g : c.groups)
      if (std::strcmp(g->szName, owner) == 0) lists.push_back(&(g->*ofGroup));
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

void GOZBaseContainer::SetDefaultGroup(const GOZCISetGroup& group) {
  GOZCISetGroup& def = DefaultGroup();
  if (&def == &group) return;
  std::memcpy(def.szName, group.szName, sizeof def.szName);
  def.iDefault = group.iDefault;
  def.settings = group.settings;
  def.queueDefs = group.queueDefs;
  def.channelDefs = group.channelDefs;
}

namespace {

// Rule list of the owner `entry` names, or null (with its trace line).
GOZCIQAccessQueue* ownerRules(GOZBaseContainer& c, const GOZCISetQAccess& entry) {
  const bool detail = (RAS1_FLAGS() & RAS1_DETAIL) != 0;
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

void GOZBaseContainer::ModifyQAccessInfo(const GOZCISetQAccess& entry) {
  if (GOZCIQAccessQueue* rules = ownerRules(*this, entry)) rules->modify(entry);
}

int GOZBaseContainer::insertQAccessInfo(const GOZCISetQAccess& entry) {
  GOZCIQAccessQueue* rules = ownerRules(*this, entry);
  return rules ? rules->insert(entry) : 0;
}

int GOZBaseContainer::removeQAccessInfo(const GOZCISetQAccess& entry) {
  GOZCIQAccessQueue* rules = ownerRules(*this, entry);
  return rules ? rules->remove(entry) : 0;
}

void GOZBaseContainer::dumpData() const {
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
