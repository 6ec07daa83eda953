// A running collection cycle over a stand-in manager that raises real queue
// events: the event queues defined, one application queue of depth 10 with
// depth-high (80%) and depth-low (20%) events on and queue-full events,
// the manager's performance and inhibit events enabled, histories in a
// scratch folder and the pure-event list in place.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "history/VYD_PureEvents.h"
#include "tables/agents/vyd_qmev_det_agent.h"
#include "tables/agents/vyd_qmeventc_agent.h"
#include "tables/agents/vyd_qmeventh_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {

inline const char* const kEventQueues[] = {"SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT",
                                           "SYSTEM.ADMIN.PERFM.EVENT",  "SYSTEM.ADMIN.LOGGER.EVENT",
                                           "SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.ADMIN.COMMAND.EVENT"};

// The rows of the event tables.
inline const vyd_qmeventc_row& C(const std::string& b) { return *reinterpret_cast<const vyd_qmeventc_row*>(b.data()); }
inline const vyd_qmeventh_row& H(const std::string& b) { return *reinterpret_cast<const vyd_qmeventh_row*>(b.data()); }
inline const vyd_qmev_det_row& D(const std::string& b) { return *reinterpret_cast<const vyd_qmev_det_row*>(b.data()); }

// The rows a request of `table` under `conditions` answers.
inline std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions = {}) {
  vog::TestRequest::Options options;
  options.conditions = std::move(conditions);
  vog::TestRequest request(table, options);
  EXPECT_TRUE(request.ok());
  return request.Sample();
}

// The column's text without trailing blanks and NULs.
inline std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class EventQueueCycle : public CycleFixture {
 protected:
  explicit EventQueueCycle(const char* queue) : queue_(queue) {}

  void SetUp() override {
    CycleFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, queue_, 10, {{40, 80}, {41, 20}, {42, 1}, {43, 1}}), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 53, int32_t{1}), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 73, int32_t{1}), 0);
    char dir[] = "/tmp/vydevcycXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv("WYGOZ_HIST_DIR", dir, 1);
    g_pureEvents = new VYD_PureEvents();
    vog::ResetForTest();
  }
  void TearDown() override {
    vog::ResetForTest();
    g_GOZZBManagerResource = nullptr;
    CycleFixture::TearDown();
    delete g_pureEvents;
    g_pureEvents = nullptr;
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }

  // Makes the monitored manager, where the tables find it, and runs the
  // collection cycle with events removed from their queues, up to its first
  // complete pass. Callers stop on a fatal failure (ASSERT_NO_FATAL_FAILURE).
  void StartMonitoring() {
    Make();
    g_GOZZBManagerResource = manager_;
    Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(60)\n");
    Start();
    ASSERT_TRUE(manager_->WaitInitiation());
    ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));
  }

  // Puts n one-byte messages on the queue.
  void Put(int n) { PutMessages(queue_, n); }
  // Gets every message off the queue.
  void Drain() { DrainQueue(queue_); }

  const char* queue_;
  std::string dir_;
};

}  // namespace cycletest
