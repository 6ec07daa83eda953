/*
 * Copies channel definitions from the statistics manager's channel list into flat records, either
 * one channel looked up by name or one record a call along the list. The kind argument picks the
 * step: 0 looks up, 1 starts a walk and gives its first record, 3 ends it, and other values go on
 * with it. Each record is reset, then filled from the entry's current reply through two tables
 * that map parameter ids to fields. The walk's state lives in the caller's record and iterator
 * pointers, which must be passed back unchanged.
 */
#include "requests/VYD_GetChannelDefinitions.h"

#include <cstring>
#include <new>

#include "engine/ChannelResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TolvaExceptionHandler.h"
#include "requests/FillFields.h"
#include "requests/VYD_StatisticsLists.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

namespace {

// Holds for array members only; on a pointer it would give the pointer's size.
#define WIDTH(field) static_cast<int>(sizeof(field))

std::int32_t* IntegerField(VYD_GetChannelDefinitions_Data* r, std::int32_t id) {
  switch (id) {
    case 1511: return &r->channelType;
    case 1501: return &r->transportType;
    case 1502: return &r->batchSize;
    case 1510: return &r->maximumMessageLength;
    case 1085: return &r->clusterQmgrType;
    case 1087: return &r->suspended;
    case 1084: return &r->clusterQmgrDefinitionType;
    default: return nullptr;
  }
}

// Gives the field and its width together; an id without a text field gives null and width 0.
char* TextField(VYD_GetChannelDefinitions_Data* r, std::int32_t id, int* width) {
  switch (id) {
    case 3501: *width = WIDTH(r->channelName); return r->channelName;
    case 3502: *width = WIDTH(r->description); return r->description;
    case 3506: *width = WIDTH(r->connectionName); return r->connectionName;
    case 2030: *width = WIDTH(r->clusterNamelist); return r->clusterNamelist;
    case 2031: *width = WIDTH(r->clusterQmgrName); return r->clusterQmgrName;
    case 2029: *width = WIDTH(r->clusterName); return r->clusterName;
    case 2027: *width = WIDTH(r->alterationDate); return r->alterationDate;
    case 2028: *width = WIDTH(r->alterationTime); return r->alterationTime;
    case 2037: *width = WIDTH(r->clusterDate); return r->clusterDate;
    case 2038: *width = WIDTH(r->clusterTime); return r->clusterTime;
    default: *width = 0; return nullptr;
  }
}

// A group other than 0, 1 or 2 matches nothing, so a walk with group 3 ends on its first call.
bool InGroup(const MonitoredResource& entry, int group) {
  switch (group) {
    case 0: return true;
    case 1: return entry.SubType() != kChannelTypeClusQmgr;
    case 2: return entry.SubType() == kChannelTypeClusQmgr;
    default: return false;
  }
}

void Fill(VYD_GetChannelDefinitions_Data* record, MonitoredResource& entry) {
  record->Parse_Channel_Data(entry.CurrentSample().Message());
  record->seenThisCycle = entry.SeenInLatestPass();
  // Must follow the parse: a type still 0 was not set from the reply, and the list entry's own
  // subtype stands in.
  if (record->channelType == 0) record->channelType = entry.SubType();
}

// Deleting null is harmless, so ending a walk twice, or one that ran out by itself, does nothing
// more.
void EndWalk(VYD_GetChannelDefinitions_Data** record, DataIterator** iterator) {
  delete *iterator;
  *iterator = nullptr;
  delete *record;
  *record = nullptr;
}

bool SameName(const char* field, const char* name, std::size_t width) {
  return std::strncmp(field, name, width) == 0;
}

}  // namespace

void VYD_GetChannelDefinitions_Data__Init(VYD_GetChannelDefinitions_Data* r) {
  // Also clears the link and the channel type, whose 0 is what Fill tests for.
  std::memset(r, 0, sizeof *r);
  r->batchSize = -1;
  std::memset(r->clusterNamelist, ' ', sizeof r->clusterNamelist);
  std::memset(r->clusterQmgrName, ' ', sizeof r->clusterQmgrName);
  std::memset(r->clusterName, ' ', sizeof r->clusterName);
  r->clusterQmgrType = 255;
  r->suspended = 255;
  r->clusterQmgrDefinitionType = 255;
}

void VYD_GetChannelDefinitions_Data::Parse_Channel_Data(PCFMessage* reply) { FillFieldsFromReply(this, reply, IntegerField, TextField); }

MonitoredResource* VYD_ChannelDefinitionsIterator::Next() {
  // The list's size is read anew at each step, and a negative position means the end.
  const std::int64_t position = Step(static_cast<std::uint32_t>(list_.entries()));
  return position < 0 ? nullptr : list_.at(static_cast<std::int32_t>(position));
}

void VYD_GetChannelDefinitions(const char* name, const char*, std::int32_t channelType, int typeGroup,
                               const char* key2, const char* key3, VYD_GetChannelDefinitions_Data** record, void*,
                               DataIterator** iterator, int kind, void*) {
  ZBManagerResource* manager = VYD_StatisticsManager();
  // Handled before the manager is looked at, so a walk can be ended even when there is none.
  if (kind == 3) {
    EndWalk(record, iterator);
    return;
  }
  if (kind == 0) {
    if (manager == nullptr || manager->Channels().entries() == 0) return;
    PZLockGuard lock(manager->ResourceLock());
    MonitoredResourceQueue& list = manager->Channels();
    // A null or empty name matches no channel. Without a match *record keeps its old value, so the
    // caller must clear it beforehand to tell the outcomes apart.
    for (std::int32_t i = 0; name != nullptr && name[0] != '\0' && i < list.entries(); ++i) {
      auto* channel = static_cast<ChannelResource*>(list.at(i));
      if (std::strcmp(channel->ChannelName(), name) != 0) continue;
      // The second key counts only when the third is given; a null second key then matches only an
      // empty one.
      if (key3 != nullptr && key3[0] != '\0' &&
          (!SameName(channel->KeyName2(), key2 != nullptr ? key2 : "", 48) ||
           !SameName(channel->KeyName3(), key3, 48)))
        continue;
      if (channelType != 0 && channel->SubType() != channelType) continue;
      auto* found = new (std::nothrow) VYD_GetChannelDefinitions_Data;
      if (found == nullptr) {
        // Released first so that the handler does not run with the lock held.
        lock.Release();
        TolvaExceptionHandler::Get()->TerminateOnNoMemory("VYD_GetChannelDefinitions_Data");
        return;
      }
      VYD_GetChannelDefinitions_Data__Init(found);
      Fill(found, *channel);
      found->next = nullptr;
      *record = found;
      // The first match in list order wins; the record now belongs to the caller.
      break;
    }
    return;
  }
  // Both pointers are overwritten without a delete, so an earlier walk must have ended before
  // this.
  if (kind == 1) {
    *record = nullptr;
    *iterator =
        manager != nullptr ? new VYD_ChannelDefinitionsIterator(manager->Channels()) : nullptr;
    if (*iterator == nullptr) {
      if (manager != nullptr && g_log) g_log->LogMessage(3, "Channel Definitions Iterator");
      return;
    }
  }
  if (*iterator == nullptr) return;
  auto* walk = static_cast<VYD_ChannelDefinitionsIterator*>(*iterator);
  MonitoredResource* entry = walk->Next();
  while (entry != nullptr && !InGroup(*entry, typeGroup)) entry = walk->Next();
  if (entry == nullptr) {
    EndWalk(record, iterator);
    return;
  }
  // One record serves the whole walk: each call overwrites it, and the end deletes it, so callers
  // must copy what they keep.
  if (*record == nullptr) {
    *record = new (std::nothrow) VYD_GetChannelDefinitions_Data;
    if (*record == nullptr) {
      TolvaExceptionHandler::Get()->TerminateOnNoMemory("VYD_GetChannelDefinitions_Data");
      return;
    }
  }
  // Without this reset, fields missing from this reply would still show the previous channel's
  // values.
  VYD_GetChannelDefinitions_Data__Init(*record);
  Fill(*record, *entry);
}
