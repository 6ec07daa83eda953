#include "history/GOZChannelStatsQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TextHelpers.h"
#include "history/GOZSTHChannelSample.h"
#include "history/GOZStatsSettings.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("GOZChannelStatsQueue");

namespace {

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int CompareParts(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

void ChannelKey(ChannelResource& channel, char* name49) {
  channel.CurrentSample().ResourceName(name49, 49);
  if (name49[0] == '\0') std::snprintf(name49, 49, "%s", channel.ChannelName());
}

// The lines of a heap block that is read and then released, with the
// allocator's block headers just before and just after it, which the
// release reads.
void PrefetchBlock(const void* block, std::size_t bytes) {
  GOZPrefetchLines(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(block) - 16), bytes + 32);
}

// The status entries of a channel were filed by the refresh and lie anywhere
// in the heap, each with its reply in two more blocks that the pass reads
// and then frees. Asks for all of them at once, a level at a time (the
// entries, the reply objects, the reply data), so that the misses overlap
// instead of following one another. The channel's own reply, which names
// its entries and gives the definition values, is as cold and comes along.
void PrefetchStatuses(const ChannelResource& channel) {
  const std::int32_t count = channel.ConnectionCount();
  const PCFMessage* definition = channel.CurrentSample().Message();
  if (definition != nullptr) GOZPrefetchLines(definition, sizeof(PCFMessage));
  for (std::int32_t i = 0; i < count; ++i) PrefetchBlock(channel.Connection(i), sizeof(ChannelConnectionResource));
  if (definition != nullptr && definition->Data() != nullptr)
    GOZPrefetchLines(definition->Data(), GOZReplyBytesRead(definition->DataLength()));
  for (std::int32_t i = 0; i < count; ++i) {
    if (const PCFMessage* message = channel.Connection(i)->CurrentSample().Message())
      PrefetchBlock(message, sizeof(PCFMessage));
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const PCFMessage* message = channel.Connection(i)->CurrentSample().Message();
    if (message == nullptr || message->Data() == nullptr) continue;
    PrefetchBlock(message->Data(), GOZReplyBytesRead(message->DataLength()));
    // The release reads the header of the block after the data as well,
    // which lies past the reply when the reply is shorter than its buffer.
    __builtin_prefetch(message->Data() + message->Capacity());
  }
}

// Status entries that no instance takes are still the list's to delete.
void DropStatuses(ChannelResource& channel) {
  while (ChannelConnectionResource* status = channel.RemoveFirstConnection()) delete status;
}

}  // namespace

GOZChannelStatsQueue::~GOZChannelStatsQueue() = default;

void GOZChannelStatsQueue::CollectHistory(ChannelResource& channel, std::int32_t channelType,
                                          std::int32_t cycle) {
  // Asked for first, so that the lookup below runs while they come in.
  PrefetchStatuses(channel);
  char name[49];
  ChannelKey(channel, name);
  GOZChannelStats* entry = nullptr;
  if (cycle <= 1 && (entries() == 0 || std::strcmp(name, at(entries() - 1)->Name()) > 0)) {
    SetInsertPosition(-1);
  } else {
    entry = find3(name);
    if (entry != nullptr && channelType != 0 && channelType != kChannelTypeClusQmgr && channel.CycleStamp() == cycle &&
        entry->Record().channelType != channelType) {
      // The channel was deleted and defined again under its name as another
      // type: the entries of the old one would go on showing its type and
      // take the new one's samples as theirs. They go, and the new channel
      // starts its own.
      if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Entries for %s replaced: channel type changed\n", name);
      const std::int32_t start = RunStart(name);
      while (start < entries() && std::strcmp(at(start)->Name(), name) == 0) RemoveAt(start);
      SetInsertPosition(start);
      entry = nullptr;
    }
  }
  if (entry == nullptr && channelType != 6) {
    entry = new GOZChannelStats(channel, *this);
    if (entry == nullptr) {
      GOZStatsNoStorage("GOZChannelStats");
      DropStatuses(channel);
      return;
    }
    Insert(entry);
  }
  if (channelType == 6 || (channelType == 7 && !settings_.SvrConnOn())) {
    DropStatuses(channel);
    return;
  }
  switch (channelType) {
    case 3:
    case 7:
    case 8:
      ProcessReceiver(channel, *entry);
      break;
    default:
      if (channel.ConnectionCount() > 0) {
        ChannelConnectionResource* status = channel.Connection(0);
        entry->SetConnectionName(status->Name());
        char job[29] = {};
        GOZChannelStats::GetJobName(*status, job);
        entry->SetJobName(job);
        entry->AddSample(channel, status, true);
        DropStatuses(channel);
      } else if (entry->LastCycle() < channel.CycleStamp()) {
        entry->SetConnectionName("");
        entry->SetJobName("");
        entry->AddSample(channel, nullptr, true);
      }
      break;
  }
}

void GOZChannelStatsQueue::ProcessReceiver(ChannelResource& channel, GOZChannelStats& first) {
  const std::string name(first.Name());
  // Instances only ever join the channel's run after its start, so the
  // start found once holds for the whole call.
  const std::int32_t runStart = RunStart(name.c_str(), first);
  // The run's entries lie anywhere in the heap: ask for all the instances
  // the statuses may reach at once rather than one miss after another.
  const std::int32_t reach = runStart + static_cast<std::int32_t>(channel.ConnectionCount()) + 1;
  for (std::int32_t i = runStart; i < reach && i < entries(); ++i) PrefetchEntry(i, sizeof(GOZChannelStats));
  if (channel.ConnectionCount() > 0) {
    // The first instance continues the channel's first entry.
    if (first.ConnectionName()[0] == '\0') {
      ChannelConnectionResource* status = channel.Connection(0);
      first.SetConnectionName(status->Name());
      char job[29] = {};
      GOZChannelStats::GetJobName(*status, job);
      first.SetJobName(job);
    }
    // Statuses usually come in the order of their instances. Where one's key
    // is not below the last found one's, every instance before that one
    // sorts below it too, so its search starts at the last found instance
    // instead of the run's start.
    std::int32_t lastFound = -1;
    char lastConn[265];
    char lastJob[29];
    while (ChannelConnectionResource* status = channel.RemoveFirstConnection()) {
      std::unique_ptr<ChannelConnectionResource> owned(status);
      char job[29] = {};
      GOZChannelStats::GetJobName(*status, job);
      const std::string_view conn = VYDTrimmed(status->Name());
      std::int32_t from = runStart;
      if (lastFound >= 0) {
        int c = CompareParts(conn, VYDTrimmed(lastConn));
        if (c == 0) c = CompareParts(VYDTrimmed(job), VYDTrimmed(lastJob));
        if (c >= 0) from = lastFound;
      }
      std::int32_t position = 0;
      GOZChannelStats* instance = find2(name.c_str(), status->Name(), job, &position, from);
      lastFound = -1;
      if (instance != nullptr && conn.size() < sizeof lastConn) {
        lastFound = position;
        std::memcpy(lastConn, conn.data(), conn.size());
        lastConn[conn.size()] = '\0';
        std::memcpy(lastJob, job, sizeof lastJob);
      }
      if (instance == nullptr) {
        instance = new GOZChannelStats(channel, *this);
        if (instance == nullptr) {
          GOZStatsNoStorage("GOZChannelStats");
          DropStatuses(channel);
          return;
        }
        instance->SetConnectionName(status->Name());
        instance->SetJobName(job);
        Insert(instance);
      } else if (GOZStats* next = at(position + 1)) {
        next->PrefetchSlots(sizeof(GOZSTHChannelSample));
      }
      instance->AddSample(channel, status, true);
    }
  } else if (first.LastCycle() < channel.CycleStamp()) {
    first.AddSample(channel, nullptr, false);
  }

  // Review the channel's run of instances: stop the unseen ones, and hide
  // stopped duplicates of a connection that another instance carries on.
  ZBManagerResource* manager = channel.Manager();
  const std::int32_t cycle = manager != nullptr ? manager->CycleCount() : channel.CycleStamp();
  std::int32_t i = runStart;
  int duplicates = 0;
  bool runningSeen = false;
  for (; i < entries() && name == at(i)->Name(); ++i) {
    GOZChannelStats& e = *at(i);
    GOZChannelStats* next = at(i + 1);
    const bool nextSameChannel = next != nullptr && name == next->Name();
    if (e.LastCycle() < cycle) {
      e.SetStopped();
      if (duplicates > 0) e.SetSuperseded();
    }
    e.SetDefinitionCycle(channel.CycleStamp());
    e.SetVisible(1);
    if (nextSameChannel && std::strcmp(next->ConnectionName(), e.ConnectionName()) == 0) {
      ++duplicates;
      if (e.Running())
        runningSeen = true;
      else
        e.SetVisible(0);
      continue;
    }
    if (nextSameChannel && !e.Running() && e.ConnectionName()[0] == ' ') e.SetVisible(0);
    if (!e.Running() && runningSeen && duplicates > 0) e.SetVisible(0);
    if (!e.Running() && duplicates == 0) e.SetJobName("");
    duplicates = 0;
    runningSeen = false;
  }
  // The pass looks the next channel up next, galloping from this run's
  // start into the entries after it: ask for their names now.
  for (std::int32_t ahead = i; ahead < i + 16; ++ahead) PrefetchEntry(ahead, sizeof(GOZStats) / 2);
}

GOZChannelStats* GOZChannelStatsQueue::find2(const char* channelName, const char* connectionName,
                                             const char* jobName, std::int32_t* position, std::int32_t first) {
  if (position != nullptr) *position = 0;
  SetInsertPosition(-1);
  // Job names compare without their trailing blanks, like connection
  // names: a reply may pad what another left short.
  const std::string_view conn = VYDTrimmed(connectionName);
  const std::string_view job = VYDTrimmed(jobName);
  for (std::int32_t i = std::max(first, 0); i < entries(); ++i) {
    GOZChannelStats* e = at(i);
    int c = Sign(std::strcmp(e->Name(), channelName != nullptr ? channelName : ""));
    if (c == 0) c = CompareParts(e->ConnectionKey(), conn);
    if (c == 0 && e->JobName()[0] != '\0') c = CompareParts(VYDTrimmed(e->JobName()), job);
    if (c < 0) continue;
    if (c == 0) {
      if (position != nullptr) *position = i;
      return e;
    }
    SetInsertPosition(i);
    return nullptr;
  }
  return nullptr;
}

std::int32_t GOZChannelStatsQueue::RunStart(const char* channelName, const GOZChannelStats& first) {
  // The lookup that found the channel's first entry left the cursor on it
  // (a pass visits the channels in order, so that is the usual case): no
  // search over the whole list, whose probes are all cache misses.
  const std::int32_t cursor = Cursor();
  if (at(cursor) == &first && (cursor == 0 || std::strcmp(at(cursor - 1)->Name(), channelName) < 0)) return cursor;
  return RunStart(channelName);
}

std::int32_t GOZChannelStatsQueue::RunStart(const char* channelName) const {
  std::int32_t lo = 0, hi = entries();
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const GOZChannelStats* entry = at(mid);
    if (entry == nullptr) break;  // never: mid stays inside the list
    if (std::strcmp(entry->Name(), channelName) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

GOZChannelStats* GOZChannelStatsQueue::find1(const char* channelName, const char* connectionName) {
  const std::int32_t lo = RunStart(channelName);
  const std::string_view conn = VYDTrimmed(connectionName);
  for (std::int32_t i = lo; i < entries() && std::strcmp(at(i)->Name(), channelName) == 0; ++i) {
    if (conn.empty() || at(i)->ConnectionKey() == conn) return at(i);
  }
  return nullptr;
}

int GOZChannelStatsQueue::Purge(std::int32_t position) { return RemoveAt(position) ? 1 : 0; }

void GOZChannelStatsQueue::CleanupDefinitionQueue(GOZStats& entry, ZBManagerResource& manager) {
  auto& stats = static_cast<GOZChannelStats&>(entry);
  char padded[21];
  std::memset(padded, ' ', 20);
  padded[20] = '\0';
  std::memcpy(padded, entry.Name(), std::min<std::size_t>(20, std::strlen(entry.Name())));
  MonitoredResourceQueue& channels = manager.Channels();
  const std::int32_t type = stats.Record().channelType;
  MonitoredResource* channel = channels.Find(padded, 20, type);
  if (channel == nullptr || channel->TestUpdated() != 0) return;
  if ((type == 3 || type == 7 || type == 8) && find1(entry.Name(), "") != nullptr) return;
  if (RAS1_FLAGS() & RAS1_FLOW)
    RAS1_PRINTF("Channel Definition entry for %s removed\n", static_cast<ChannelResource*>(channel)->ChannelName());
  for (std::int32_t i = 0; i < channels.entries(); ++i) {
    if (channels.at(i) == channel) {
      delete channels.removeAt(i);
      break;
    }
  }
}
