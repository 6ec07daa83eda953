// The configuration model: everything the command file says. One container
// is created by start-up before the file is read, filled on the agent thread
// and only read afterwards (no locks). It owns every record ever added; the
// lists below only point at them, and a definition taken out of its lists
// stays alive until the container is destroyed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/GOZCISetChannel.h"
#include "config/GOZCISetGroup.h"
#include "config/GOZCISetManager.h"
#include "config/GOZCISetQAccess.h"
#include "config/GOZCISetQueue.h"
#include "foundation/PZMemoryManager.h"

class GOZBaseContainer : public PZMemoryManager {
 public:
  // Defaults, and the built-in default group "DEFAULT" as first group.
  GOZBaseContainer();
  GOZBaseContainer(const GOZBaseContainer&) = delete;
  GOZBaseContainer& operator=(const GOZBaseContainer&) = delete;
  virtual ~GOZBaseContainer();

  GOZCISetGroup& DefaultGroup() { return *groups.front(); }
  const GOZCISetGroup& DefaultGroup() const { return *groups.front(); }
  // The first manager (the monitored queue manager), or null.
  const GOZCISetManager* FirstManager() const {
    return managers.empty() ? nullptr : managers.front();
  }

  // Append a copy of the record to its list; the container owns the copy.
  // Return the stored record, or null when it cannot be allocated.
  GOZCISetGroup* AddGroup(const GOZCISetGroup& group);
  GOZCISetManager* AddManager(const GOZCISetManager& manager);
  // Make a container-owned copy of a definition without listing it.
  GOZCISetQueue* KeepQueue(const GOZCISetQueue& queue);
  GOZCISetChannel* KeepChannel(const GOZCISetChannel& channel);

  // First manager named or nicknamed `name`; first group named `name`.
  // Both are looked up through an index, as start-up looks names up once
  // for every statement.
  GOZCISetManager* FindManager(const char* name);
  GOZCISetGroup* FindGroup(const char* name);
  // Every manager named or nicknamed `name`, every group named `name`, in
  // list order.
  std::vector<GOZCISetManager*> ManagersNamed(const char* name);
  std::vector<GOZCISetGroup*> GroupsNamed(const char* name);

  // Definition lists of every owner that `ownerType` (1 manager by name or
  // nickname, 2 group by name) and `owner` name, in list order. A definition
  // belongs to its owner through these lists: inserting goes to the first,
  // finding, changing and removing take the first that holds the mask.
  std::vector<std::vector<GOZCISetQueue*>*> QueueDefLists(int ownerType, const char* owner);
  std::vector<std::vector<GOZCISetChannel*>*> ChannelDefLists(int ownerType, const char* owner);

  // First entry with `mask` in `list`, one of the definition lists above,
  // or null. Each list has an index kept up to date as the list grows, so
  // that a file of many definitions is read in time that grows with the
  // file rather than with its square.
  GOZCISetQueue* FindQueueDef(const std::vector<GOZCISetQueue*>& list, const char* mask);
  GOZCISetChannel* FindChannelDef(const std::vector<GOZCISetChannel*>& list, const char* mask);
  // Takes `def` out of `list`; false when it is not there.
  bool EraseQueueDef(std::vector<GOZCISetQueue*>& list, const GOZCISetQueue* def);
  bool EraseChannelDef(std::vector<GOZCISetChannel*>& list, const GOZCISetChannel* def);

  // The default group takes `group`'s name, flag, settings and definition
  // lists; its own queue-access rules stay.
  void SetDefaultGroup(const GOZCISetGroup& group);

  // Whether the manager or group the entry names is defined.
  bool QAccessOwnerDefined(const GOZCISetQAccess& entry);

  // Put `entry` into its owner's rule list (owner type 1 manager by name or
  // nickname, 2 group): modify replaces the same rule or adds; insert adds
  // unless the rule is there (1 added, 0 not); remove takes it out (1, 0).
  // A missing owner gives 0 (and a trace line).
  void ModifyQAccessInfo(const GOZCISetQAccess& entry);
  int insertQAccessInfo(const GOZCISetQAccess& entry);
  int removeQAccessInfo(const GOZCISetQAccess& entry);

  // Detail trace of every group's and manager's rules and queue definitions.
  void dumpData() const;

  // Event-log texts of SET EVENTLOG, or null when not set.
  const char* EventLogDir() const { return text(eventLogDir); }
  const char* EventLogArchiveFile() const { return text(archiveFile); }
  const char* EventLogArchiveOpts() const { return text(archiveOpts); }

  std::vector<GOZCISetGroup*> groups;      // [0] is the default group
  std::vector<GOZCISetManager*> managers;  // [0] is the monitored manager
  std::vector<GOZCISetQueue*> queueDefs;   // every owner's SET QUEUE records
  std::vector<GOZCISetChannel*> channelDefs;  // every owner's SET CHANNEL
  char szAgentName[33];      // SET AGENT NAME, at most 32 characters
  int iSampInt;              // PERFORM STARTMON SAMPINT seconds; -1 unset
  int iHistory;              // HISTORY: 1 YES, 0 NO
  int iSvrConn;              // SVRCONN: 1 YES, 0 NO
  int iRowLim;               // ROWLIM: 0 no limit
  int iEventLogSize;         // SET EVENTLOG SIZE, megabytes
  std::optional<std::string> eventLogDir;  // SET EVENTLOG DIR
  std::optional<std::string> archiveFile;  // SET EVENTLOG ARCHIVEFILE
  std::optional<std::string> archiveOpts;  // SET EVENTLOG ARCHIVEOPTS

 private:
  static const char* text(const std::optional<std::string>& t) {
    return t ? t->c_str() : nullptr;
  }

  // Index of one definition list: the first entry of each mask among the
  // first `size` entries, valid while the list's storage stays at `data`.
  // Appended entries are taken in on the next look-up; any other change
  // moves the storage or shrinks the list, or goes through Erase*Def.
  template <class Def>
  struct DefListIndex {
    const void* data = nullptr;
    std::size_t size = 0;
    bool duplicates = false;  // a mask seen twice: erasing needs a rebuild
    std::unordered_map<std::string, Def*> first;
  };
  // Positions of the managers of each name and nickname among
  // managers[0, size); of the groups of each name among groups[1, size)
  // (the default group is renamed in place, so it is compared on its own).
  // Listed records keep their names (no statement renames one); a hit that
  // no longer matches drops the index.
  struct NameIndex {
    std::size_t size = 0;
    std::unordered_map<std::string, std::vector<std::size_t>> named;  // in list order
  };
  NameIndex managerNames_;
  NameIndex groupNames_;

  template <class Def, std::size_t N>
  static Def* findDef(std::unordered_map<const void*, DefListIndex<Def>>& indexes,
                      const std::vector<Def*>& list, const char* mask, char (Def::*field)[N]);
  template <class Def, std::size_t N>
  static bool eraseDef(std::unordered_map<const void*, DefListIndex<Def>>& indexes,
                       std::vector<Def*>& list, const Def* def, char (Def::*field)[N]);
  std::unordered_map<const void*, DefListIndex<GOZCISetQueue>> queueIndexes_;
  std::unordered_map<const void*, DefListIndex<GOZCISetChannel>> channelIndexes_;

  // Every record ever stored; the lists above point into these.
  std::vector<std::unique_ptr<GOZCISetGroup>> ownedGroups_;
  std::vector<std::unique_ptr<GOZCISetManager>> ownedManagers_;
  std::vector<std::unique_ptr<GOZCISetQueue>> ownedQueues_;
  std::vector<std::unique_ptr<GOZCISetChannel>> ownedChannels_;
};

// The process-wide configuration, set by start-up; null until then. The
// statement parsers fill the container this points at.
extern GOZBaseContainer* pGOZBaseContainer;
