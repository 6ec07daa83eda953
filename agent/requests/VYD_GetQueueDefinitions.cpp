/*
 * Copies queue definitions out of the replies already held for the monitored queues; no command is
 * sent. A walk opens an iterator over the manager's queue list, and each step clears the caller's
 * record and refills it from the next entry's latest reply. A lookup by name searches the same
 * list and hands out a separate record. FillFieldsFromReply does the storing for both, led by the
 * two functions that map parameter ids to fields.
 */
#include "requests/VYD_GetQueueDefinitions.h"

#include <cstring>
#include <new>

#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TolvaExceptionHandler.h"
#include "requests/FillFields.h"
#include "requests/VYD_StatisticsLists.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

namespace {

#define WIDTH(field) static_cast<int>(sizeof(field))

// Null for an id the record has no integer field for. Two ids may share one field, as 7 and 59 do
// here.
std::int32_t* IntegerField(VYD_GetQueueDefinitions_Data* r, std::int32_t id) {
  switch (id) {
    case 5: return &r->defaultPersistence;
    case 6: return &r->defaultPriority;
    case 20: return &r->queueType;
    case 10: return &r->inhibitPut;
    case 9: return &r->inhibitGet;
    case 7:
    case 59: return &r->definitionType;
    case 12: return &r->usage;
    default: return nullptr;
  }
}

// The width goes out with the address because the texts have no terminator to mark their end.
// Paired ids, such as 2004 and 2037, share a field.
char* TextField(VYD_GetQueueDefinitions_Data* r, std::int32_t id, int* width) {
  switch (id) {
    case 2016: *width = WIDTH(r->qName); return r->qName;
    case 2013: *width = WIDTH(r->description); return r->description;
    case 2029: *width = WIDTH(r->clusterName); return r->clusterName;
    case 2030: *width = WIDTH(r->clusterNamelist); return r->clusterNamelist;
    case 2027: *width = WIDTH(r->alterationDate); return r->alterationDate;
    case 2028: *width = WIDTH(r->alterationTime); return r->alterationTime;
    case 2004:
    case 2037: *width = WIDTH(r->creationDate); return r->creationDate;
    case 2005:
    case 2038: *width = WIDTH(r->creationTime); return r->creationTime;
    case 2002:
    case 2017: *width = WIDTH(r->baseOrRemoteQmgr); return r->baseOrRemoteQmgr;
    case 2018: *width = WIDTH(r->remoteQueue); return r->remoteQueue;
    case 2031: *width = WIDTH(r->clusterQmgrName); return r->clusterQmgrName;
    default: *width = 0; return nullptr;
  }
}

// Parsing clears nothing, so the record must have been initialised before this call.
void Fill(VYD_GetQueueDefinitions_Data* record, MonitoredResource& entry) {
  record->Parse_Q_Data(entry.CurrentSample().Message());
  record->seenThisCycle = entry.SeenInLatestPass();
}

// Clears both pointers after deleting, so a close that follows the natural end of a walk finds nil
// pointers and does no harm.
void EndWalk(VYD_GetQueueDefinitions_Data** record, DataIterator** iterator) {
  delete *iterator;
  *iterator = nullptr;
  delete *record;
  *record = nullptr;
}

bool SameName(const char* field, const char* name) {
  // Compares 48 characters at most, so a name that fills its field without a terminator is not
  // read past its end.
  return std::strncmp(field, name, 48) == 0;
}

}  // namespace

void VYD_GetQueueDefinitions_Data__Init(VYD_GetQueueDefinitions_Data* r) {
  std::memset(r, 0, sizeof *r);
  // The cluster texts start as blanks, so a queue whose reply has no cluster parameters shows
  // blanks there and not zero bytes.
  std::memset(r->clusterName, ' ', sizeof r->clusterName);
  std::memset(r->clusterNamelist, ' ', sizeof r->clusterNamelist);
  std::memset(r->clusterQmgrName, ' ', sizeof r->clusterQmgrName);
}

void VYD_GetQueueDefinitions_Data::Parse_Q_Data(PCFMessage* reply) { FillFieldsFromReply(this, reply, IntegerField, TextField); }

MonitoredResource* VYD_QueueDefinitionsIterator::Next() {
  // The list length is read at every step, so entries added or removed since the last one are
  // taken into account.
  const std::int64_t position = Step(static_cast<std::uint32_t>(list_.entries()));
  return position < 0 ? nullptr : list_.at(static_cast<std::int32_t>(position));
}

void VYD_GetQueueDefinitions(const char* name, const char*, const char* key2, const char* key3,
                             VYD_GetQueueDefinitions_Data** record, void*, DataIterator** iterator, int kind,
                             void*) {
  ZBManagerResource* manager = VYD_StatisticsManager();
  // Comes before any use of the manager, so a walk can be closed even when there is none.
  if (kind == 3) {
    EndWalk(record, iterator);
    return;
  }
  if (kind == 0) {
    *record = nullptr;
    if (manager == nullptr || manager->Queues().entries() == 0) return;
    PZLockGuard lock(manager->ResourceLock());
    MonitoredResourceQueue& list = manager->Queues();
    // A null or empty name skips the search and leaves *record nil.
    for (std::int32_t i = 0; name != nullptr && name[0] != '\0' && i < list.entries(); ++i) {
      auto* queue = static_cast<QueueResource*>(list.at(i));
      if (std::strcmp(queue->QueueName(), name) != 0) continue;
      // The cluster keys count only when key3 is given. With key3 "QM2" and key2 null, a queue
      // matches only if its cluster name is empty and its cluster queue manager is QM2. Without
      // key3 the first queue of that name is taken.
      if (key3 != nullptr && key3[0] != '\0' &&
          (!SameName(queue->ClusterName(), key2 != nullptr ? key2 : "") || !SameName(queue->ClusQmgrName(), key3)))
        continue;
      auto* found = new (std::nothrow) VYD_GetQueueDefinitions_Data;
      if (found == nullptr) {
        // Released first, so the out-of-storage handling does not run with the resource lock held.
        lock.Release();
        TolvaExceptionHandler::Get()->TerminateOnNoMemory("VYD_GetQueueDefinitions_Data");
        return;
      }
      VYD_GetQueueDefinitions_Data__Init(found);
      Fill(found, *queue);
      found->next = nullptr;
      *record = found;
      break;
    }
    return;
  }
  // Opening does not return here on success: it falls through to the step below, so the first call
  // already delivers the first queue.
  if (kind == 1) {
    *record = nullptr;
    *iterator = manager != nullptr ? new VYD_QueueDefinitionsIterator(manager->Queues()) : nullptr;
    if (*iterator == nullptr) {
      if (manager != nullptr && g_log) g_log->LogMessage(3, "Queue Definitions Iterator");
      return;
    }
  }
  // A further call after the end finds no iterator and returns with the record still nil.
  if (*iterator == nullptr) return;
  MonitoredResource* entry = static_cast<VYD_QueueDefinitionsIterator*>(*iterator)->Next();
  if (entry == nullptr) {
    EndWalk(record, iterator);
    return;
  }
  // One record serves the whole walk and is overwritten at each step, so the caller must use or
  // copy its contents before asking for the next.
  if (*record == nullptr) {
    *record = new (std::nothrow) VYD_GetQueueDefinitions_Data;
    if (*record == nullptr) {
      if (g_log) g_log->LogMessage(3, "Get Queue Definitions Data");
      return;
    }
  }
  // Needed at every step: without it, a parameter missing from this reply would show the value of
  // the queue before.
  VYD_GetQueueDefinitions_Data__Init(*record);
  Fill(*record, *entry);
}
