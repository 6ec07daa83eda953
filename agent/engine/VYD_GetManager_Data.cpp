/*
 * Builds one record about the queue manager: its attributes, start, version, and counts over its
 * queues and channels. Attributes come from command replies through two tables from parameter id
 * to field; for the old release, start and connection come from the Windows registry. Reset zeroes
 * the per-cycle counters and the two Populate methods then add one resource per call, so a
 * resource passed twice between resets counts twice. All of them change the working fields, while
 * CopyPublished hands out the snapshot that Publish last took under the mutex.
 */
#include "engine/VYD_GetManager_Data.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelResource.h"
#include "engine/MonitoredManagerFacts.h"
#include "engine/QueueResource.h"
#include "engine/ReplyInteger.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/ConfigFacts.h"
#include "foundation/Conversions.h"
#include "foundation/CounterArithmetic.h"
#include "foundation/MachineInfo.h"
#include "foundation/TextHelpers.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "engine/VYD_FindOriginNode.h"
#include "engine/VYD_Originnode_Data.h"
#include "win/registry.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBInterface.h"

RAS1_UNIT("VYD_GetManager_Data");

namespace {

// Works on arrays alone: given a pointer it would yield the pointer's size, and the copy would be
// cut to that.
#define WIDTH(field) static_cast<int>(sizeof(field))

constexpr const char* kOldReleaseKey = "SOFTWARE\\Vantrel\\Ostrelle for Windows\\2.1";

void Blank(char* field, int width) { std::memset(field, ' ', static_cast<std::size_t>(width)); }

// Copies at most `width` characters and neither pads nor terminates, so callers clear the field
// first. A text of 60 for a field of 48 is cut to 48; a zero or negative length copies nothing.
void CopyField(char* field, int width, const char* text, int length) {
  const int n = length < width ? length : width;
  if (n > 0) std::memcpy(field, text, static_cast<std::size_t>(n));
}

// The integer field parameter `id` of the manager reply fills.
std::int32_t* IntegerField(VYD_ManagerFields& f, std::int32_t id) {
  switch (id) {
    case 2: return &f.ccsid;
    case 31: return &f.commandLevel;
    case 11: return &f.maxHandles;
    case 13: return &f.maxMsgLength;
    case 14: return &f.maxPriority;
    case 30: return &f.syncpoint;
    case 25: return &f.triggerInterval;
    case 33: return &f.maxUncommitted;
    case 47: return &f.authorityEvent;
    case 48: return &f.inhibitEvent;
    case 49: return &f.localEvent;
    case 53: return &f.performanceEvent;
    case 50: return &f.remoteEvent;
    case 52: return &f.startStopEvent;
    case 55: return &f.channelAutoDef;
    case 56: return &f.channelAutoDefEvent;
    case 34: return &f.distributionLists;
    case 58: return &f.clusterWorkloadLength;
    case 51: return &f.configurationEvent;
    case 136: return &f.accountingConnOverride;
    case 135: return &f.accountingInterval;
    case 133: return &f.zbiAccounting;
    case 134: return &f.queueAccounting;
    case 138: return &f.activityRecording;
    case 73: return &f.channelEvent;
    case 97: return &f.clusterWorkloadMruChannels;
    case 98: return &f.clusterWorkloadUseQ;
    case 99: return &f.commandEvent;
    case 93: return &f.ipAddressVersion;
    case 94: return &f.loggerEvent;
    case 124: return &f.autoClusterSenderMonitoring;
    case 122: return &f.channelMonitoring;
    case 123: return &f.queueMonitoring;
    case 137: return &f.traceRouteRecording;
    case 119: return &f.channelInitiatorControl;
    case 120: return &f.commandServerControl;
    case 75: return &f.sslEvent;
    case 92: return &f.sslFipsRequired;
    case 76: return &f.sslResetCount;
    case 130: return &f.autoClusterSenderStatistics;
    case 129: return &f.channelStatistics;
    case 131: return &f.statisticsInterval;
    case 127: return &f.zbiStatistics;
    case 128: return &f.queueStatistics;
    case 183: return &f.treeLifetime;
    case 192: return &f.maxPropertiesLength;
    case 187: return &f.pubSubMode;
    case 206: return &f.pubSubMaxMsgRetryCount;
    case 203: return &f.pubSubNpMsg;
    case 205: return &f.pubSubNpResponse;
    case 207: return &f.pubSubSyncpoint;
    case 68: return &f.markBrowseInterval;
    default: return nullptr;
  }
}

// The text field that parameter `id` fills, with its size in `width` to bound the copy. An id the
// record does not keep gives null and width 0, and Parse_Mgr_Data then skips the parameter.
char* TextField(VYD_ManagerFields& f, std::int32_t id, int* width) {
  switch (id) {
    case 2003: *width = WIDTH(f.commandQueue); return f.commandQueue;
    case 2006: *width = WIDTH(f.deadLetterQueue); return f.deadLetterQueue;
    case 2014: *width = WIDTH(f.description); return f.description;
    case 2026: *width = WIDTH(f.channelAutoDefExit); return f.channelAutoDefExit;
    case 2027: *width = WIDTH(f.alterationDate); return f.alterationDate;
    case 2028: *width = WIDTH(f.alterationTime); return f.alterationTime;
    case 2033: *width = WIDTH(f.clusterWorkloadExit); return f.clusterWorkloadExit;
    case 2034: *width = WIDTH(f.clusterWorkloadData); return f.clusterWorkloadData;
    case 2032: *width = WIDTH(f.qmgrIdentifier); return f.qmgrIdentifier;
    case 2035: *width = WIDTH(f.repositoryName); return f.repositoryName;
    case 2036: *width = WIDTH(f.repositoryNamelist); return f.repositoryNamelist;
    case 2050: *width = WIDTH(f.sslCrlNamelist); return f.sslCrlNamelist;
    case 2049: *width = WIDTH(f.sslKeyRepository); return f.sslKeyRepository;
    case 2051: *width = WIDTH(f.sslCryptoHardware); return f.sslCryptoHardware;
    case 2102: *width = WIDTH(f.parentQmgr); return f.parentQmgr;
    case 2025: *width = WIDTH(f.defaultXmitQueue); return f.defaultXmitQueue;
    default: *width = 0; return nullptr;
  }
}

char PlatformLetter(std::int32_t platform) {
  switch (platform) {
    case 1: return 'M';
    case 2: return 'O';
    case 3: return 'U';
    case 4: return '4';
    case 5: return 'W';
    case 11: return 'N';
    case 12: return 'V';
    case 13: return 'K';
    case 27: return 'E';
    default: return 'R';
  }
}

// Reads value `name` of an open key whole; empty on any failure.
std::vector<unsigned char> ReadValue(HKEY key, const char* name) {
  DWORD size = 0;
  // Asked without a buffer, the call reports just the size, which the second call then needs. A
  // value that grows between the two makes the second one fail, and the result is empty.
  LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &size);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("RegQueryValueEx %s size rc = %d\n", name, static_cast<int>(rc));
  if (rc != ERROR_SUCCESS || size == 0) return {};
  std::vector<unsigned char> data(size);
  rc = RegQueryValueEx(key, name, nullptr, nullptr, data.data(), &size);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("RegQueryValueEx %s rc = %d\n", name, static_cast<int>(rc));
  if (rc != ERROR_SUCCESS) return {};
  // The second call sets `size` to the bytes it really stored; cutting to that lets callers rely
  // on size() when they check for a minimum length.
  data.resize(size);
  return data;
}

// The value "<prefix>_<n>" where n is the 4-byte value `active`.
std::vector<unsigned char> ReadActive(const char* active, const char* prefix) {
  // Two lookups under one key: the number in `active` picks which numbered value to read. With 3
  // stored in "ActiveConnection" and the prefix "Connection", the bytes of "Connection_3" are
  // returned.
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kOldReleaseKey, 0, KEY_READ, &key);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("RegOpenKeyEx rc = %d\n", static_cast<int>(rc));
  if (rc != ERROR_SUCCESS) return {};
  std::vector<unsigned char> result;
  std::vector<unsigned char> number = ReadValue(key, active);
  // Fewer than 4 bytes cannot hold the number; the result then stays empty, and the key is still
  // closed below.
  if (number.size() >= 4) {
    std::uint32_t n = 0;
    std::memcpy(&n, number.data(), 4);
    char name[64];
    std::snprintf(name, sizeof name, "%s_%u", prefix, n);
    result = ReadValue(key, name);
  }
  RegCloseKey(key);
  return result;
}

// The framework timestamp of a start date and time, shown as the
// installation gives it (no shift between zones); both start readers form
// it here. A year the timestamp cannot hold leaves the stamp as it is.
void StartStamp(const std::tm& tm, char* stamp) {
  char date[16];
  char time[16];
  // A start on 5 March 2024 at 07:08:09 becomes "2024-03-05" and "07.08.09", 11 and 9 bytes with
  // their terminators, so both fit their 16.
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  std::strftime(time, sizeof time, "%H.%M.%S", &tm);
  VYD_FormatDateTime(stamp, VYD_DT_PCF, date, time);
}

}  // namespace

// The base is value-initialised first, and the body then replaces the fields that need another
// starting number. An integer field that Parse_Mgr_Data can fill keeps this number until a reply
// brings its parameter.
VYD_GetManager_Data::VYD_GetManager_Data() : VYD_ManagerFields{}, status_(3) {
  next = nullptr;
  std::memset(startTime, '0', sizeof startTime);
  Blank(version, WIDTH(version));
  channelAutoDef = 255;
  channelAutoDefEvent = 255;
  distributionLists = 255;
  configurationEvent = 255;
  Blank(qsgName, WIDTH(qsgName));
  logFigures[0] = 255;
  logFigures[1] = 255;
  logFigures[3] = 255;
  Blank(logDataSet, WIDTH(logDataSet));
  for (std::int32_t* v : {&accountingConnOverride, &accountingInterval, &zbiAccounting, &activityRecording,
                          &channelEvent, &clusterWorkloadMruChannels, &clusterWorkloadUseQ, &commandEvent,
                          &ipAddressVersion, &loggerEvent, &traceRouteRecording, &channelInitiatorControl,
                          &commandServerControl, &sslEvent, &sslFipsRequired, &sslResetCount, &statisticsInterval,
                          &zbiStatistics, &treeLifetime, &pubSubMaxMsgRetryCount})
    *v = -1;
  for (std::int32_t* v : {&queueAccounting, &autoClusterSenderMonitoring, &channelMonitoring, &queueMonitoring,
                          &autoClusterSenderStatistics, &channelStatistics, &queueStatistics})
    *v = -10;
  maxPropertiesLength = -2;
  markBrowseInterval = -2;
  pubSubMode = 255;
  pubSubNpMsg = 255;
  pubSubNpResponse = 255;
  pubSubSyncpoint = 255;
  deadLetterName_[0] = '\0';
  // Seeds the snapshot, so that CopyPublished called before the first Publish gives these defaults
  // rather than unset fields.
  published_ = *this;
}

// Keeps the name in two forms: trimmed and terminated in deadLetterName_ for the strcmp in
// PopulateQueueData, blank-padded in deadLetterQueue for the record. A blank name leaves
// deadLetterName_ empty, which turns that comparison off. `name` must not point into
// deadLetterQueue, which is blanked before the second copy.
void VYD_GetManager_Data::SetDeadLetterQueue(const char* name) {
  std::size_t n = VYDTrimmed(name, 48).size();
  if (n > 0) std::memcpy(deadLetterName_, name, n);
  deadLetterName_[n] = '\0';
  Blank(deadLetterQueue, WIDTH(deadLetterQueue));
  if (n > 0) std::memcpy(deadLetterQueue, name, n);
}

// Starts the record afresh for a connection. The per-cycle counters and the attributes parsed from
// replies are left alone, apart from the dead-letter queue name, so those keep their last values
// until Reset or the next reply.
void VYD_GetManager_Data::Init(ZBManagerResource& manager) {
  // Character zeros, not binary ones: this is the stamp that remains when no start date can be
  // read.
  std::memset(startTime, '0', sizeof startTime);
  char date[32] = "";
  char time[32] = "";
  GetZBMStartDateTime(nullptr, date, time);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("cDate is [%s], cTime is [%s]\n", date, time);
  // The installation's texts are fixed digit fields: a blank, a sign or a
  // month 13 is no start date, not a date scanned out of it or rolled into
  // another. A start date without a readable time is shown at midnight, as
  // it always has been.
  VYD_DateTimeFields f;
  if (VYD_ReadDateTime(VYD_DT_MQMD, date, time, &f) || VYD_ReadDateTime(VYD_DT_MQMD, date, "000000", &f)) {
    const std::tm tm = VYD_BrokenDown(f);
    StartStamp(tm, startTime);
  }
  // The version is made again from the new connection's first reply: the
  // old release keeps its start and connection in the registry, read when
  // its version is made, and the queue manager may have been started again
  // at that release or at another one.
  Blank(version, WIDTH(version));
  SetStatus(1);
  Blank(systemName, WIDTH(systemName));
  Blank(jobName, WIDTH(jobName));
  timeoutCount = 0;
  mainframeEventCount = 0;
  // Without facts the previous dead-letter name stays in force.
  if (MonitoredManagerFacts* facts = manager.Facts()) SetDeadLetterQueue(facts->DeadLetterQueueName());
  std::memset(pageSetFigures, 0, sizeof pageSetFigures);
}

void VYD_GetManager_Data::InitNames(ZBManagerResource& manager) {
  char host[48];
  // Zeroed first, so that if GetSystemName stores nothing the length below is 0 and hostName stays
  // all blanks. strnlen also copes with a name that fills all 48 bytes without a terminator.
  std::memset(host, 0, sizeof host);
  GetSystemName(host, WIDTH(host));
  Blank(hostName, WIDTH(hostName));
  CopyField(hostName, WIDTH(hostName), host, static_cast<int>(strnlen(host, sizeof host)));
  // The resource's own name is the fallback; the monitored name from the facts replaces it when
  // there are facts.
  const char* name = manager.ManagerName();
  if (MonitoredManagerFacts* facts = manager.Facts()) {
    name = facts->MonitoredName();
    msgAccess = static_cast<char>(facts->MsgAccess());
  }
  Blank(qmgrName, WIDTH(qmgrName));
  CopyField(qmgrName, WIDTH(qmgrName), name, static_cast<int>(strnlen(name, 48)));
  GetZBMPlatform(&platform);
  platformLetter = GetZBMgrType();
}

void VYD_GetManager_Data::Reset() {
  // The counters are one run of fields, from queues in all to the
  // server-connection instances.
  constexpr std::size_t first = offsetof(VYD_ManagerFields, queuesInAll);
  constexpr std::size_t end = offsetof(VYD_ManagerFields, svrconnInstances) + sizeof(std::int32_t);
  // Guards the memset below: 32 counters of 4 bytes are 128 bytes. A new per-cycle counter has to
  // be declared between queuesInAll and svrconnInstances and the 32 raised with it; declared
  // elsewhere, it would keep adding up from cycle to cycle.
  static_assert(end - first == 32 * sizeof(std::int32_t), "every per-cycle counter, nothing else");
  std::memset(reinterpret_cast<char*>(static_cast<VYD_ManagerFields*>(this)) + first, 0, end - first);
}

// Adds one queue's current sample to the counters. The dead-letter depths are set before the type
// is sorted out, because the dead-letter queue may be an alias, for which the counting below
// returns early.
void VYD_GetManager_Data::PopulateQueueData(MonitoredResource& queue) {
  Sample& sample = queue.CurrentSample();
  const std::int32_t type = sample.QueueType();
  auto integer = [&sample](std::int32_t id) {
    // Starts at 0, so a parameter that Find2 does not fill in reads as 0.
    std::int32_t v = 0;
    sample.Find2(id, &v);
    return v;
  };
  char name[49];
  sample.ResourceName(name, sizeof name);
  if (deadLetterName_[0] != '\0' && std::strcmp(name, deadLetterName_) == 0) {
    // For an alias the depths are taken from the queue it names, found by its base name in the
    // manager's queue list. One step is followed, no further.
    if (type == 3) {
      const char* base = nullptr;
      std::int32_t length = sample.Find3(2002, &base);
      if (length > 48) length = 48;
      while (length > 0 && (base[length - 1] == ' ' || base[length - 1] == '\0')) --length;
      ZBManagerResource* manager = queue.Manager();
      if (length > 0 && manager != nullptr) {
        char padded[49];
        // The list is searched with a 48-character, blank-padded name, while the sample's text may
        // be shorter or end in blanks or nulls. A base name of 7 characters is thus followed by 41
        // blanks.
        std::memset(padded, ' ', 48);
        std::memcpy(padded, base, static_cast<std::size_t>(length));
        padded[48] = '\0';
        if (MonitoredResource* target = manager->Queues().Find(padded, 48, 0)) {
          // Cleared once the target is found, so an alias whose base queue is not in the list
          // keeps the depths set before.
          dlqDepth = 0;
          dlqMaxDepth = 0;
          target->CurrentSample().Find2(3, &dlqDepth);
          target->CurrentSample().Find2(15, &dlqMaxDepth);
        }
      }
    } else {
      dlqDepth = integer(3);
      dlqMaxDepth = integer(15);
    }
  }
  // Type 1 alone goes on to the detailed counts below; alias, remote and cluster queues are
  // counted by kind and leave, and other types are not counted at all.
  switch (type) {
    case 3: ++aliasQueues; return;
    case 6: ++remoteQueues; return;
    case 7: ++clusterQueues; return;
    case 1: break;
    default: return;
  }
  ++localQueues;
  if (integer(12) == 1) ++xmitQueues;
  switch (integer(7)) {
    case 1: ++predefinedQueues; break;
    case 2: ++permDynQueues; break;
    case 3: ++tempDynQueues; break;
    default: break;
  }
  // The two parameters are tested separately, and each adds 1 when non-zero, whatever its size:
  // values 5 and 1 raise openCount by 2, not by 6.
  if (integer(17) != 0) ++openCount;
  if (integer(18) != 0) ++openCount;
  const std::int32_t depth = integer(3);
  // The limit is a percentage of the maximum depth: 5000 at 80 gives 400000 / 100 = 4000, and a
  // depth of exactly 4000 already counts as high. The product is formed in double because a large
  // maximum depth times the percentage would overflow 32 bits.
  const double product = static_cast<double>(integer(15)) * integer(40);
  const double threshold = product == 0 ? 0 : product / 100.0;
  if (depth >= threshold) ++highDepthQueues;
  // A negative depth is taken as 0, so one odd sample cannot lower the total.
  localMessages = counters::SaturatingAdd(localMessages, depth < 0 ? 0 : depth);
  if (integer(9) == 1) ++getInhibitedQueues;
  if (integer(10) == 1) ++putInhibitedQueues;
}

// Counts one channel, first by how a cluster channel was defined, whether or not it runs, then as
// active or inactive by its number of connections. A resource that is not a ChannelResource is
// ignored.
void VYD_GetManager_Data::PopulateChannelData(MonitoredResource& resource) {
  auto* channel = dynamic_cast<ChannelResource*>(&resource);
  if (channel == nullptr) return;
  const std::int32_t type = channel->SubType();
  std::int32_t definitionType = 0;
  if (type == kChannelTypeClusQmgr) {
    channel->CurrentSample().Find2(1084, &definitionType);
    if (definitionType == 2) ++autoClusterSenders;
    else if (definitionType == 3) ++clusterReceivers;
    else if (definitionType == 1 || definitionType == 4) ++clusterSenders;
  }
  const std::int32_t instances = channel->ConnectionCount();
  if (instances == 0) {
    // Cluster queue-manager channels and type 6 are left out of the inactive total even though
    // they have no connection.
    if (type != kChannelTypeClusQmgr && type != 6) ++inactiveChannels;
    switch (type) {
      case 1:
      case 9: ++inactiveSenders; break;
      case 2: ++inactiveServers; break;
      case 3:
      case 8: ++inactiveReceivers; break;
      case 4: ++inactiveRequesters; break;
      default: break;
    }
    return;
  }
  if (type == kChannelTypeClusQmgr && definitionType == 2) ++activeAutoClusterChannels;
  // This total counts connections, while activeChannels counts the channel once: a type 7 channel
  // with 5 connections adds 5 here and 1 there.
  if (type == 7) svrconnInstances += instances;
  for (std::int32_t i = 0; i < instances; ++i) {
    // Declared inside the loop so that a missing connection, or one without the parameter, does
    // not inherit the answer of the connection before it. The count is per connection: two in
    // doubt on one channel add 2.
    std::int32_t indoubt = 0;
    if (ChannelConnectionResource* c = channel->Connection(i)) c->CurrentSample().Find2(1528, &indoubt);
    if (indoubt == 1) ++indoubtChannels;
  }
  ++activeChannels;
  switch (type) {
    case 1:
    case 9: ++activeSenders; break;
    case 2: ++activeServers; break;
    case 3:
    case 8: ++activeReceivers; break;
    case 4:
    case 6: ++activeRequesters; break;
    default: break;
  }
}

// Merges one reply into the record: each parameter is tried as the platform, then as a number,
// then as text. Unknown ids are skipped, and fields the reply does not mention keep their values,
// so a partial reply is harmless to the rest.
void VYD_GetManager_Data::Parse_Mgr_Data(PCFMessage* reply) {
  if (reply == nullptr) return;
  const std::int32_t count = reply->NumberParameters();
  PCFMessageIterator p(reply);
  // Both bounds are needed: the count comes from the message, and AtEnd stops the walk if fewer
  // parameters are really there.
  for (std::int32_t i = 0; i < count && !p.AtEnd(); ++i, p.Next()) {
    const std::int32_t id = p.Parameter();
    // A number sent as anything but a number keeps the field as the last
    // reply left it: taken as 0, a command level would refuse every take
    // action and a platform would name another system.
    if (id == 32) {
      // A local queue manager keeps the platform of the machine.
      if (ConfigFacts::FirstManagerRemote() && TakeReplyInteger(p, &platform))
        platformLetter = PlatformLetter(platform);
      continue;
    }
    if (std::int32_t* field = IntegerField(*this, id)) {
      if (!TakeReplyInteger(p, field)) continue;
      if (id == 2) {
        // The origin-node record is given the connection's character set, not the number just
        // parsed, which goes to `ccsid`. Either pointer may still be null, and the record is then
        // left as it is.
        VYD_Originnode_Data* origin = VYD_FindOriginNode(nullptr);
        if (origin != nullptr && g_currentConnection != nullptr) origin->SetCCSID(g_currentConnection->CCSID());
      }
      continue;
    }
    int width = 0;
    char* field = TextField(*this, id, &width);
    if (field == nullptr || (p.Type() != pcf::kString && p.Type() != pcf::kByteString)) continue;
    // The record lives across replies: a text shorter than the one before
    // must not leave that one's tail behind it.
    Blank(field, width);
    CopyField(field, width, p.String(), p.StringLength());
    if (id == 2006) {
      // A copy, because SetDeadLetterQueue blanks deadLetterQueue before copying its argument
      // there; handed the field itself, it would lose the name. The copy also supplies the
      // terminator the field lacks.
      char name[49];
      std::memcpy(name, deadLetterQueue, 48);
      name[48] = '\0';
      SetDeadLetterQueue(name);
    }
  }
}

// Turns a command level into dotted text, the first two digits standing alone and the rest
// following: 701 gives "7.0.1". Padding to three digits keeps both digits present for a small
// level, so 80 becomes "080" and then "0.8.0".
void VYD_GetManager_Data::VersionText(std::int32_t level, char (&text)[24]) {
  if (level == kOldReleaseLevel) {
    std::snprintf(text, sizeof text, "2.1.0");
    return;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", level);
  std::snprintf(text, sizeof text, "%c.%c.%s", digits[0], digits[1], digits + 2);
}

// Walks the reply on its own and does not use commandLevel, so it does not depend on
// Parse_Mgr_Data having run. A reply without a readable level leaves the version as it was.
void VYD_GetManager_Data::setZBVersion(PCFMessage* reply) {
  if (reply == nullptr) return;
  // The command level the parse keeps: of a reply that names it twice, the
  // last one, so that the version and the level never tell two releases.
  std::int32_t level = 0;
  bool found = false;
  const std::int32_t count = reply->NumberParameters();
  PCFMessageIterator p(reply);
  for (std::int32_t i = 0; i < count && !p.AtEnd(); ++i, p.Next())
    if (p.Parameter() == 31 && TakeReplyInteger(p, &level)) found = true;
  if (!found) return;
  char text[24];
  VersionText(level, text);
  // Has to wait until the level is known, which is why Init cannot do it. The registry's start
  // replaces the one Init stored; if it cannot be read, Init's stays.
  if (level == kOldReleaseLevel) {
    SetZBWinValues(connectionName, WIDTH(connectionName), connectionPartner, WIDTH(connectionPartner));
    SetZBWinStartDateTime(startTime);
  }
  Blank(version, WIDTH(version));
  CopyField(version, WIDTH(version), text, static_cast<int>(std::strlen(text)));
  if (g_monitoredManager != nullptr) g_monitoredManager->SetVersionId(text);
}

void VYD_GetManager_Data::SetZBWinValues(char* name, int nameSize, char* partner, int partnerSize) {
  const char unknown[] = "UNKNOWN";
  std::memset(name, 0, static_cast<std::size_t>(nameSize));
  std::memset(partner, 0, static_cast<std::size_t>(partnerSize));
  // WIDTH counts the terminator, so 8 bytes are copied. Here the fields are filled with nulls, not
  // blanks, and "UNKNOWN" stays if the registry value is missing or short.
  CopyField(name, nameSize, unknown, WIDTH(unknown));
  CopyField(partner, partnerSize, unknown, WIDTH(unknown));
  std::vector<unsigned char> value = ReadActive("ActiveConnection", "Connection");
  // Shorter than the release wrote it: leave both unknown.
  if (value.size() < 225) return;
  CopyField(name, nameSize, reinterpret_cast<const char*>(value.data()), 48);
  // The partner is the 48 bytes from offset 177, ending at 177 + 48 = 225, which is the minimum
  // size checked above.
  CopyField(partner, partnerSize, reinterpret_cast<const char*>(value.data()) + 177, 48);
}

// Overwrites `start` when the whole chain succeeds; a missing or short value, or a time that
// cannot be broken down, leaves the caller's stamp untouched.
void VYD_GetManager_Data::SetZBWinStartDateTime(char* start) {
  std::vector<unsigned char> value = ReadActive("ActiveQueueManager", "QueueManager");
  if (value.size() < 444) return;
  std::uint32_t seconds = 0;
  // The start is the 4 bytes at offset 440, hence the minimum of 444. It is read unsigned, so
  // widening to time_t cannot turn a large value negative.
  std::memcpy(&seconds, value.data() + 440, 4);
  const std::time_t t = static_cast<std::time_t>(seconds);
  struct tm tm {};
  if (hmvreltm(&t, &tm) == nullptr) return;
  StartStamp(tm, start);
}

// Copies the working fields, the dead-letter name and the status one by one, since the mutex and
// the atomic status rule out plain assignment. The snapshot of this object is not touched:
// CopyPublished shows the new fields after the next Publish. No lock is taken, so neither object's
// fields may be changing meanwhile.
void VYD_GetManager_Data::CopyFrom(const VYD_GetManager_Data& other) {
  if (&other == this) return;
  static_cast<VYD_ManagerFields&>(*this) = other;
  std::memcpy(deadLetterName_, other.deadLetterName_, sizeof deadLetterName_);
  status_.store(other.status_.load());
}

// The mutex guards the snapshot, not the working fields read here, so this must run while nothing
// else is changing them, such as on the thread that fills the record.
void VYD_GetManager_Data::Publish() {
  std::lock_guard<std::mutex> lock(publishedMutex_);
  published_ = *this;
}

// Gives a reader the fields of one Publish as a whole, never half of a newer one. The lock is held
// just for that copy.
void VYD_GetManager_Data::CopyPublished(VYD_GetManager_Data& out) const {
  {
    std::lock_guard<std::mutex> lock(publishedMutex_);
    static_cast<VYD_ManagerFields&>(out) = published_;
  }
  // The snapshot has no trimmed name, so it is made again from the copied field and always matches
  // it.
  std::size_t n = VYDTrimmed(out.deadLetterQueue, 48).size();
  std::memcpy(out.deadLetterName_, out.deadLetterQueue, n);
  out.deadLetterName_[n] = '\0';
  // The status is read live, not from the snapshot, and may therefore be newer than the fields
  // beside it.
  out.status_.store(status_.load());
}
