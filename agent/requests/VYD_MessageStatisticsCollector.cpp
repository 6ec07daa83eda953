#include "requests/VYD_MessageStatisticsCollector.h"

#include <cstring>
#include <algorithm>
#include <ctime>
#include <new>
#include <unordered_map>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TextHelpers.h"
#include "history/MessageStatisticsAgent.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "engine/MessageManRequest.h"
#include "requests/VYD_MsgManipulate.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("VYD_MessageStatisticsCollector");

VYD_MessageStatisticsCollector* g_messageStatistics = nullptr;

namespace {

constexpr int kNotAvailable = 2059;
constexpr int kNoMessage = 2033;

struct SampleRelease {
  void operator()(VYD_MessageStatisticsSample* s) const { delete s; }
};
using SamplePtr = std::unique_ptr<VYD_MessageStatisticsSample, SampleRelease>;

// The samples of one grouped browse, found by their key in constant time
// however many groups there are, reported in the order first seen. It holds
// at most kMaxGroups group samples (fewer when the agent's answer has less
// room) and one sample for the rest, whatever the queue holds.
class GroupSet {
 public:
  // At most `limit` group samples (kMaxGroups when larger).
  explicit GroupSet(std::size_t limit) : limit_(std::min(limit, VYD_MessageStatisticsCollector::kMaxGroups)) {}

  // The sample of `key`, made on first sight; once the set is full, the
  // sample of the further groups. Null when it cannot be made.
  VYD_MessageStatisticsSample* Find(const std::string& key, const std::string& qmgr, const std::string& queue,
                                    int mechanism, int latency, std::time_t when) {
    auto it = index_.find(key);
    if (it != index_.end()) return samples_[it->second].get();
    if (samples_.size() >= limit_) {
      if (!further_)
        further_.reset(new VYD_MessageStatisticsSample(qmgr, queue, VYD_MessageStatisticsCollector::kFurtherGroups,
                                                       mechanism, latency, when));
      return further_.get();
    }
    SamplePtr made(new VYD_MessageStatisticsSample(qmgr, queue, key, mechanism, latency, when));
    if (!made) return nullptr;
    index_.emplace(key, samples_.size());
    samples_.push_back(std::move(made));
    return samples_.back().get();
  }
  // The group samples in the order first seen.
  std::vector<SamplePtr>& Samples() { return samples_; }
  // The further groups' sample; null while the set had room for every group.
  SamplePtr& Further() { return further_; }

 private:
  std::size_t limit_;  // group samples the set makes before the further groups'
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<SamplePtr> samples_;
  SamplePtr further_;  // messages of the groups past kMaxGroups
};

// `count` bytes without the blanks and zero bytes that pad them at the end.
// Identifiers are binary: a zero byte inside one is as much a part of it as
// any other, and two that differ behind it are two groups.
std::string Key(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const char*>(bytes);
  while (count > 0 && (p[count - 1] == ' ' || p[count - 1] == '\0')) --count;
  return std::string(p, count);
}

std::string GroupKey(const ZBMessage& m, int mechanism) {
  switch (mechanism) {
    case VYD_MessageStatisticsSample::kByCorrelId: return Key(m.CorrelId(), 24);
    case VYD_MessageStatisticsSample::kByPutApplName: return Key(m.PutApplName(), 28);
    default: {
      const unsigned char* id = m.GroupId();
      return !MessageDescriptor::NoGroupId(id) ? Key(id, 24) : std::string();
    }
  }
}

std::string Text(const char* s) { return s != nullptr ? s : ""; }

void NoStorage(const char* what) {
  if (g_log != nullptr) g_log->LogMessage(3, what);
}

}  // namespace

VYD_MessageStatisticsCollector::~VYD_MessageStatisticsCollector() = default;

VYD_MessageStatisticsHistory* VYD_MessageStatisticsCollector::Find(const std::string& qmgr) const {
  for (const auto& h : histories_)
    if (h->QueueManager() == qmgr) return h.get();
  return nullptr;
}

void VYD_MessageStatisticsCollector::collectStatistics(const char* qmgr, const char* queue, const char* userId,
                                                       int mechanism, int latency, int recordInHistory,
                                                       VYD_Originnode_Data* origin, MessageStatisticsAgent* agent) {
  RAS1_ENTRY("collectStatistics");
  const std::string qmgrName = Text(qmgr);
  const std::string queueName = Text(queue);

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::time_t collectionTime = now.tv_sec;
  const double currentSeconds = static_cast<double>(collectionTime) + static_cast<double>(now.tv_nsec) / 1e9;
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    std::tm tm{};
    hmvregtm(&collectionTime, &tm);
    RAS1_PRINTF("Current CollectionTime = %02d/%02d/%04d %02d:%02d, currentSeconds = %.2f", tm.tm_mon + 1,
                tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, currentSeconds);
  }

  SamplePtr single;
  std::unique_ptr<GroupSet> groups;
  if (mechanism == VYD_MessageStatisticsSample::kWholeQueue) {
    single.reset(new VYD_MessageStatisticsSample(qmgrName, queueName, "", mechanism, latency, collectionTime));
    if (!single) return NoStorage("VYD_MessageStatisticsSample");
  } else {
    groups.reset(new (std::nothrow)
                     GroupSet(agent != nullptr ? agent->GroupRoom() : VYD_MessageStatisticsCollector::kMaxGroups));
    if (!groups) return NoStorage("RWHashTable");
  }

  char name[49] = {};
  std::strncpy(name, queueName.c_str(), 48);
  MessageManRequest* request = nullptr;
  int result = VYD_MsgManipulate(&request, kMsgStartBrowse, origin, name, nullptr, nullptr, nullptr, userId,
                                 nullptr, nullptr);
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("VYD_MsgManipulate Return Code = %ld\n", static_cast<long>(result));

  int steps = 0;
  while (result == 0) {
    ++steps;
    result = VYD_MsgManipulate(&request, kMsgNextBrowse, origin, name, nullptr, nullptr, nullptr, userId, nullptr,
                               nullptr);
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("VYD_MsgManipulate Return Code == %ld\n", static_cast<long>(result));
    if (request == nullptr || request->Messages().empty()) break;
    std::unique_ptr<ZBMessage> message(request->Messages().front());
    request->Messages().erase(request->Messages().begin());

    // A put time that is no time (another application's blanks or made-up
    // digits) tells no age: the message counts as new, as one put in the
    // future does, never as decades old.
    std::time_t putTime = 0;
    int putHundredths = 0;
    double age = 0.0;
    if (VYD_MessagePutTime(message->PutDate(), message->PutTime(), &putTime, &putHundredths))
      age = 100.0 * currentSeconds - (100.0 * static_cast<double>(putTime) + putHundredths);
    if (age < 0.0) age = 0.0;
    if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("Message retrieved: PutDate=%.8s,PutTime=%.8s,Duration=%.2f", message->PutDate(),
                  message->PutTime(), age / 100.0);

    VYD_MessageStatisticsSample* counter = single.get();
    if (groups) {
      counter = groups->Find(GroupKey(*message, mechanism), qmgrName, queueName, mechanism, latency, collectionTime);
      if (counter == nullptr) NoStorage("VYD_MessageStatisticsSample");
    }
    if (counter != nullptr) {
      counter->updateStatistics(age, message->Priority());
      // The length the queue manager reported: the fetched bytes stop at the
      // browse buffer, or at none for a user who may not read data.
      counter->updateMaxMessageSize(message->MessageLength());
    }
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Get Count=%d,status=%d", steps, result);
  std::vector<std::string> reached;
  if (request != nullptr) {
    reached = request->Reached();
    VYD_MsgManipulate(&request, kMsgEndBrowse, origin, name, nullptr, nullptr, nullptr, userId, nullptr, nullptr);
    // Not queued (the queue manager went away): released here all the same.
    VYD_FreeData9(request);
    request = nullptr;
  }

  const bool succeeded = steps > 1 || (steps == 1 && (result == 0 || result == kNoMessage));
  if (!succeeded) {
    if (!(result == kNotAvailable && recordInHistory) && g_log != nullptr) {
      const std::string user = Text(userId).substr(0, 16);
      g_log->LogMessage(110, qmgrName.c_str(), queueName.c_str(), user.c_str(), result);
    }
    return;
  }

  std::unique_ptr<PZLockGuard> hold;
  VYD_MessageStatisticsHistory* history = nullptr;
  if (recordInHistory) {
    hold = std::make_unique<PZLockGuard>(lock_);
    history = Find(qmgrName);
    if (history == nullptr && historySwitch_ != 0) {
      const int interval = historyInterval_;
      hold.reset();
      setHistoryOn(qmgrName.c_str(), interval);
      hold = std::make_unique<PZLockGuard>(lock_);
      history = Find(qmgrName);
    }
  }

  auto report = [&](SamplePtr& s) {
    s->setReachedQueues(reached);
    if (agent != nullptr) agent->returnSample(*s);
    if (history != nullptr) history->addSample(s.release());
  };
  if (single) {
    report(single);
  } else if (groups->Samples().empty() && !groups->Further()) {
    SamplePtr empty(new VYD_MessageStatisticsSample(qmgrName, queueName, "", mechanism, latency, collectionTime));
    if (!empty) return NoStorage("VYD_MessageStatisticsSample");
    report(empty);
  } else {
    for (SamplePtr& s : groups->Samples()) report(s);
    if (groups->Further()) report(groups->Further());
  }
}

void VYD_MessageStatisticsCollector::ReportHistory(const char* qmgr, const char* queue,
                                                   MessageStatisticsAgent* agent) {
  PZLockGuard hold(lock_);
  if (VYD_MessageStatisticsHistory* h = Find(Text(qmgr))) h->reportHistory(queue, agent);
}

void VYD_MessageStatisticsCollector::returnHistory(const char* qmgr, MessageStatisticsAgent* agent) {
  PZLockGuard hold(lock_);
  if (VYD_MessageStatisticsHistory* h = Find(Text(qmgr))) h->returnHistory(agent);
}

void VYD_MessageStatisticsCollector::setHistoryOn(const char* qmgr, int interval) {
  PZLockGuard hold(lock_);
  historySwitch_ = 1;
  historyInterval_ = interval;
  if (qmgr == nullptr) return;
  if (VYD_MessageStatisticsHistory* h = Find(qmgr)) {
    h->setInterval(interval);
    return;
  }
  std::unique_ptr<VYD_MessageStatisticsHistory, Release> made(new VYD_MessageStatisticsHistory(qmgr, interval));
  if (!made) return NoStorage("VYD_MessageStatisticsHistory");
  histories_.push_back(std::move(made));
}

void VYD_MessageStatisticsCollector::setHistoryOff(const char* qmgr) {
  PZLockGuard hold(lock_);
  historySwitch_ = 0;
  historyInterval_ = 0;
  const std::string name = Text(qmgr);
  for (auto it = histories_.begin(); it != histories_.end(); ++it) {
    if ((*it)->QueueManager() == name) {
      histories_.erase(it);
      return;
    }
  }
}

int VYD_MessageStatisticsCollector::HistorySwitch() {
  PZLockGuard hold(lock_);
  return historySwitch_;
}

int VYD_MessageStatisticsCollector::HistoryInterval() {
  PZLockGuard hold(lock_);
  return historyInterval_;
}

long VYD_MessageStatisticsCollector::HistorySize(const char* qmgr) {
  PZLockGuard hold(lock_);
  const VYD_MessageStatisticsHistory* h = Find(Text(qmgr));
  return h != nullptr ? static_cast<long>(h->Size()) : -1;
}
