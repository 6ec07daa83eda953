/*
 * Keeps samples in arrival order and hands them to an agent, either leaving them in place
 * (reportHistory) or removing them (returnHistory).
 */
#include "history/VYD_MessageStatisticsHistory.h"

#include "foundation/TextHelpers.h"
#include "history/MessageStatisticsAgent.h"
#include "juv/ras1.h"

RAS1_UNIT("VYD_MessageStatisticsHistory");

void VYD_MessageStatisticsHistory::addSample(VYD_MessageStatisticsSample* sample) {
  if (sample == nullptr) return;
  // Dropping before adding keeps the bound: at 10000 samples one goes and the new one makes 10000
  // again.
  if (samples_.size() >= kMaxSamples) {
    samples_.pop_front();
    // Once per run of drops, so a forgotten history does not flood the trace.
    if (dropped_++ == 0 && (RAS1_FLAGS() & RAS1_DETAIL))
      RAS1_PRINTF("Message statistics history of %s full: oldest samples dropped\n", qmgr_.c_str());
  }
  // From here the history owns the sample and deletes it.
  samples_.emplace_back(sample);
}

void VYD_MessageStatisticsHistory::reportHistory(const char* queue, MessageStatisticsAgent* agent) const {
  if (agent == nullptr) return;
  // Names compare without their trailing blanks, as the queue manager's do.
  auto trimmed = [](std::string name) {
    name.resize(VYDTrimmedLength(name.data(), name.size()));
    return name;
  };
  const std::string wanted = trimmed(queue != nullptr ? queue : "");
  for (const auto& s : samples_)
    if (wanted.empty() || trimmed(s->QueueName()) == wanted) agent->returnSample(*s);
}

void VYD_MessageStatisticsHistory::returnHistory(MessageStatisticsAgent* agent) {
  while (!samples_.empty()) {
    // Ownership moves out before the agent is called, so each sample is freed after its turn; with
    // a null agent the samples are simply discarded.
    std::unique_ptr<VYD_MessageStatisticsSample, Release> s = std::move(samples_.front());
    samples_.pop_front();
    if (agent != nullptr) agent->returnSample(*s);
  }
  // Back at 0, the next run of drops is traced again.
  dropped_ = 0;
}
