#include "history/VYD_PureEvents.h"

#include <cstdio>
#include <ctime>

#include "juv/ras1.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("VYD_PureEvents");

VYD_PureEvents* g_pureEvents = nullptr;

VYD_PureEvents::VYD_PureEvents() : started_(std::chrono::steady_clock::now()) {}

VYD_PureEvents::~VYD_PureEvents() = default;

void VYD_PureEvents::ProcessEvent(const PCFMessage* message, const char* managerName, const char* hostName,
                                  std::int32_t platform) {
  RAS1_ENTRY("VYD_PureEvents::ProcessEvent");
  if (message == nullptr || !message->HasHeader()) return;
  VYD_PureEventRecord record;
  record.managerName = managerName ? managerName : "";
  record.hostName = hostName ? hostName : "";
  record.platform = platform;
  record.command = message->Command();
  record.reason = message->Reason();
  record.arrivedAt = static_cast<std::int64_t>(std::time(nullptr));
  // The object an event names: a queue, else a channel, else the manager.
  // The lookup moves only the message's cursor, never its data.
  PCFMessage* readable = const_cast<PCFMessage*>(message);
  for (std::int32_t id : {2016, 3501, 2015}) {
    PCFMessageIterator it(readable);
    if (!readable->FindStruc(pcf::kString, id, &it) || it.String() == nullptr) continue;
    record.resourceName.assign(it.String(), static_cast<std::size_t>(it.StringLength()));
    while (!record.resourceName.empty() && record.resourceName.back() == ' ') record.resourceName.pop_back();
    break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  char id[16];
  std::snprintf(id, sizeof id, "H%07u", nextNumber_++ % 10000000u);
  record.eventId = id;
  if (!initialised_) {
    if (pending_.size() >= kMaximumPending) pending_.pop_front();
    pending_.push_back(std::move(record));
    return;
  }
  Deliver(record);
}

bool VYD_PureEvents::CheckInitWaitTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::steady_clock::now() - started_ >= std::chrono::seconds(kInitialWaitSeconds);
}

void VYD_PureEvents::PostInitSignalProcessor() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialised_) return;
  initialised_ = true;
  for (const VYD_PureEventRecord& record : pending_) Deliver(record);
  pending_.clear();
}

void VYD_PureEvents::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

std::deque<VYD_PureEventRecord> VYD_PureEvents::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

std::deque<VYD_PureEventRecord> VYD_PureEvents::Recent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recent_;
}

void VYD_PureEvents::AgeForTest(std::chrono::seconds by) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ -= by;
}

void VYD_PureEvents::Deliver(const VYD_PureEventRecord& record) {
  if (sink_) {
    sink_(record);
    return;
  }
  if (recent_.size() >= kMaximumPending) recent_.pop_front();
  recent_.push_back(record);
}
