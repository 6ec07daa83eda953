// The collection thread end to end against the stand-in: start-up, the
// status word through connection loss, a silent command server, standby and
// elsewhere, requests during a reconnect, the dynamic reply queue and the
// adaptation of the sample interval.
#include <algorithm>

#include "cycle_fixture.h"
#include "engine/QueueResource.h"
#include "engine/Request.h"
#include "foundation/ZBShutdown.h"
#include "engine/RequestServer.h"
#include "engine/MessageManRequest.h"
#include "engine/MessageManServer.h"

namespace cycletest {
namespace {

constexpr const char* kCommandFile = "SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(60)\n";

// A request that records how it was answered.
class ProbeRequest : public Request {
 public:
  ProbeRequest() : Request(1) {}
  void ProcessRequest() override {
    served = 1;
    RequestServer::RequestCompleted(this);
  }
  void ProcessManagerInactive() override {
    inactive = 1;
    RequestServer::RequestCompleted(this);
  }
  std::atomic<int> served{0};
  std::atomic<int> inactive{0};
};

using CycleStatus = CycleFixture;

TEST_F(CycleStatus, start_with_command_file_goes_initiating_then_active_and_collects) {
  Make();
  Configure(kCommandFile);
  EXPECT_EQ(manager_->SampleInterval(), 60);
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Cycles() >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return !Statuses().empty() && Statuses().back() == 1; }));
  std::vector<int> seen = Statuses();
  EXPECT_EQ(seen.front(), 3);
  EXPECT_EQ(seen.back(), 1);
  EXPECT_EQ(Count("VYDMI125I"), 1);
  EXPECT_EQ(Count("VYDMI197I"), 1);
  // Under load the pass may hand the lock over while replies are still being
  // handled, so the counters are waited for rather than read once.
  auto collected = [&] {
    manager_->ResourceLock().get(1, 0);
    std::string key("APP.ONE");
    key.resize(48, ' ');
    const bool done = manager_->Queues().Find(key.c_str(), 0, 0) != nullptr && manager_->ManagerData().QueueCount() >= 3;
    manager_->ResourceLock().release(1);
    return done;
  };
  EXPECT_TRUE(WaitFor(collected));
}

TEST_F(CycleStatus, queue_manager_down_at_start_gives_4_once_and_connects_when_it_returns) {
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  Make();
  Configure(kCommandFile);
  Start();
  // The name is known: start-up is released before the first connect.
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitStatus(4));
  // Several retry rounds (one scaled minute each) without repeating message 13.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(2 * 60000 / kScale)));
  EXPECT_EQ(manager_->Status(), 4);
  EXPECT_EQ(Count("VYDMI113E"), 1);
  EXPECT_EQ(Count("VYDMI126I"), 1);
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Cycles() >= 1; }));
  EXPECT_EQ(Count("VYDMI125I"), 1);
}

TEST_F(CycleStatus, connection_lost_reconnects_after_the_pause) {
  Make();
  Configure(kCommandFile);
  Start();
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  ASSERT_TRUE(WaitStatus(4, 30));
  ASSERT_TRUE(WaitFor([&] { return Count("VYDMI126I") == 1; }));
  EXPECT_EQ(Count("VYDMI113E"), 1);
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(2); }, 30));
  EXPECT_EQ(Count("VYDMI125I"), 2);
}

struct ShutdownCase {
  const char* name;
  int operation;
  int result;
  int status;
  int verified;
  int needsInitiation;
};

TEST_F(CycleStatus, shutdown_test_tells_a_reply_timeout_from_a_lost_connection) {
  Make();
  for (ShutdownCase c : {ShutdownCase{"lost", ZBOP_GET, 1, 0, 1, 1}, ShutdownCase{"timeout", ZBOP_TIMEOUT, 0, 1, 0, 0}}) {
    SCOPED_TRACE(c.name);
    manager_->SetStatus(1);
    manager_->SetCommandServerVerified(1);
    const int cycles = Cycles();
    handler_->Create2(ZBShutdown(2, 2009, nullptr, c.operation));
    EXPECT_EQ(manager_->IsZBShutdown(), c.result);
    EXPECT_TRUE(handler_->NoException());
    EXPECT_EQ(manager_->Status(), c.status);
    EXPECT_EQ(manager_->CommandServerVerified(), c.verified);
    EXPECT_EQ(Cycles(), cycles + (c.operation == ZBOP_TIMEOUT ? 1 : 0));
    EXPECT_EQ(manager_->NeedsInitiation(), 1);  // never initiated here
  }
  EXPECT_EQ(manager_->IsZBShutdown(), 0);
  handler_->SetShutdown();
  EXPECT_EQ(manager_->IsZBShutdown(), 1);
}

TEST_F(CycleStatus, silent_command_server_gives_5_and_is_tested_again_after_70_seconds) {
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  Make();
  Configure(kCommandFile);
  const double begin = ScaledNow();
  Start();
  // The last instant known to come before the first turn of the cycle: the
  // cycle starts after initiation is logged, and its turn is a whole second
  // at most before that, so the retest cannot come before this + 69.
  double beforeCycle = begin;
  ASSERT_TRUE(WaitFor([&] {
    const double now = ScaledNow();
    if (Count("VYDMI125I") != 0) return true;
    beforeCycle = now;
    return false;
  }));
  ASSERT_TRUE(WaitStatus(5, 30));
  EXPECT_EQ(Count("VYDMI116E"), 1);
  ASSERT_EQ(zbm::StartCommandServer(kQmgr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3000 / kScale)));
  // Still 5 with the server back, as long as the retest is provably not yet
  // due (a machine slow enough to pass that point proves nothing here).
  const int meanwhile = manager_->Status();
  if (ScaledNow() - beforeCycle < 69) {
    EXPECT_EQ(meanwhile, 5);
  }
  ASSERT_TRUE(WaitStatus(1, 30));
  EXPECT_GE(ScaledNow() - beforeCycle, 69);
  // The next test comes 70 seconds after the turn that failed.
  EXPECT_GE(ScaledNow() - begin, 70);
  EXPECT_EQ(Count("VYDMI116E"), 1);
  EXPECT_EQ(Count("VYDMI197I"), 1);
}

struct ProbeCase {
  const char* text;
  int status;
};

TEST_F(CycleStatus, status_probe_reports_standby_and_elsewhere) {
  Make();
  for (ProbeCase c : {ProbeCase{"RUNNING AS STANDBY", 8}, ProbeCase{"RUNNING ELSEWHERE", 9},
                      ProbeCase{"RUNNING", 4}, ProbeCase{"ENDED NORMALLY", 4}}) {
    SCOPED_TRACE(c.text);
    WriteStatusFile(c.text);
    manager_->SetStatus(4);
    manager_->setGOZManagerDataStatus();
    EXPECT_EQ(manager_->Status(), c.status);
  }
  // A program that cannot be run changes nothing.
  GOZZBManagerResource::SetStatusProgram("/nonexistent/dspzb");
  WriteStatusFile("RUNNING AS STANDBY");
  manager_->SetStatus(4);
  manager_->setGOZManagerDataStatus();
  EXPECT_EQ(manager_->Status(), 4);
}

TEST_F(CycleStatus, status_program_that_hangs_or_leaves_its_output_open_does_not_hold_the_collection) {
  Make();
  GOZZBManagerResource::Timing().statusProbeMs = 300;
  struct Case {
    const char* what;
    const char* script;
    int status;
  } cases[] = {
      {"never ends", "echo 'STATUS(RUNNING AS STANDBY)'\nexec sleep 20\n", 4},
      {"ends, its child keeps the output open", "sleep 20 &\necho 'STATUS(RUNNING ELSEWHERE)'\n", 9},
      {"closes its output, then never ends", "echo 'STATUS(RUNNING ELSEWHERE)'\nexec >&-\nexec sleep 20\n", 4},
      {"writes without end", "exec timeout 20 yes 'STATUS(RUNNING ELSEWHERE)'\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path program = statusDir_ / "dspzb_script";
    std::filesystem::remove(program);
    std::ofstream(program) << "#!/bin/sh\n" << c.script;
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    GOZZBManagerResource::SetStatusProgram(program.c_str());
    manager_->SetStatus(4);
    const auto start = std::chrono::steady_clock::now();
    manager_->setGOZManagerDataStatus();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(manager_->Status(), c.status);
  }
}

TEST_F(CycleStatus, standby_queue_manager_keeps_8_without_repeating_message_13) {
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  WriteStatusFile("RUNNING AS STANDBY");
  Make();
  Configure(kCommandFile);
  Start();
  ASSERT_TRUE(WaitStatus(8));
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(70000 / kScale)));
  EXPECT_EQ(manager_->Status(), 8);
  EXPECT_EQ(Count("VYDMI113E"), 1);
  WriteStatusFile("RUNNING ELSEWHERE");
  ASSERT_TRUE(WaitStatus(9));
}

TEST_F(CycleStatus, requests_while_reconnecting_are_answered_as_manager_inactive) {
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  Make();
  Configure(kCommandFile);
  Start();
  ASSERT_TRUE(WaitStatus(4));
  ASSERT_TRUE(WaitFor([&] { return manager_->GetRequestServer() && manager_->GetMessageManServer(); }));
  ProbeRequest request;
  *manager_->GetRequestServer() << &request;  // waits for the answer
  EXPECT_EQ(request.inactive.load(), 1);
  EXPECT_EQ(request.served.load(), 0);
  MessageManRequest browse(2);
  *manager_->GetMessageManServer() << &browse;
  EXPECT_EQ(browse.CompletionCode(), 2);
  EXPECT_EQ(browse.Reason(), 2059);
}

// Once the collection thread has ended nobody serves requests: the manager
// no longer reads active, and a new request is answered at once.
TEST_F(CycleStatus, requests_after_the_collection_thread_ended_are_answered_at_once) {
  Make();
  Configure(kCommandFile);
  Start();
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
  Stop();
  EXPECT_NE(manager_->Status(), 1);
  ProbeRequest request;
  MessageManRequest browse(2);
  std::atomic<int> answered{0};
  std::thread caller([&] {
    *manager_->GetRequestServer() << &request;
    *manager_->GetMessageManServer() << &browse;
    answered = 1;
  });
  EXPECT_TRUE(WaitFor([&] { return answered.load() == 1; }, 10));
  while (answered.load() == 0) {  // frees the waiter should nobody answer
    manager_->GetRequestServer()->ProcessManagerInactive();
    manager_->GetMessageManServer()->ProcessManagerInactive();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  caller.join();
  EXPECT_EQ(request.inactive.load(), 1);
  EXPECT_EQ(browse.Reason(), 2059);
}

TEST_F(CycleStatus, request_is_served_by_the_running_cycle) {
  Make();
  Configure(kCommandFile);
  Start();
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
  ProbeRequest request;
  *manager_->GetRequestServer() << &request;
  EXPECT_EQ(request.served.load(), 1);
  EXPECT_EQ(request.inactive.load(), 0);
}

TEST_F(CycleStatus, steady_requests_do_not_starve_the_sample_passes) {
  Make();
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(5)\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Cycles() >= 1; }));
  const int before = Cycles();
  std::atomic<bool> busy{true};
  std::atomic<int> served{0};
  std::thread client([&] {
    while (busy) {
      ProbeRequest request;
      *manager_->GetRequestServer() << &request;
      served += request.served.load();
    }
  });
  // Requests keep arriving faster than one slice while the passes go on:
  // 4 passes of 5 seconds come within a scaled minute unless the requests
  // hold them back (the wait is in real seconds, for a loaded machine).
  const int servedBefore4 = [&] {
    EXPECT_TRUE(WaitFor([&] { return Cycles() - before >= 4; }, 60));
    return served.load();
  }();
  busy = false;
  client.join();
  EXPECT_GE(Cycles() - before, 4);
  EXPECT_GT(servedBefore4, 4) << "requests kept flowing while the passes ran";
}

TEST_F(CycleStatus, undefined_reply_queue_uses_dynamic_queue_from_rqmodel) {
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kReplyQueue), 0);
  ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "VYD.REPLY.MODEL"), 0);
  Make();
  Configure("SET MANAGER NAME(QM1) RQMODEL(VYD.REPLY.MODEL)\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Cycles() >= 1; }));
  bool dynamic = false;
  for (const std::string& name : zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue))
    if (name.rfind("VYD.GOZ.AGENT.QUEUE.", 0) == 0) dynamic = true;
  EXPECT_TRUE(dynamic);
}

TEST_F(CycleStatus, undefined_reply_queue_without_model_stops_naming_the_reply_queue) {
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kReplyQueue), 0);
  pGOZBaseContainer = nullptr;  // no configuration, so no RQMODEL either
  Make();
  Start();
  ASSERT_TRUE(WaitFor([&] { return handler_->IsShutdown(); }));
  daemon_.join();
  pGOZBaseContainer = container_;
  EXPECT_EQ(manager_->Connection(), nullptr);
}

GOZZBManagerResource* g_slowPassManager = nullptr;

// The clock jumps 10 seconds once the first pass has begun (its cycle count
// is taken at the start of the pass), so that pass looks 10 seconds long.
double SlowPassClock() {
  return ScaledNow() + (g_slowPassManager && g_slowPassManager->CycleCount() >= 1 ? 10 : 0);
}

TEST_F(CycleStatus, slow_first_pass_raises_the_sample_interval_by_half) {
  Make();
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(2)\n");
  ASSERT_EQ(manager_->SampleInterval(), 2);
  g_slowPassManager = manager_;
  GOZZBManagerResource::Timing().now = &SlowPassClock;
  const double begin = ScaledNow();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1 && !GOZZBManagerResource::FirstCycle().load(); }));
  // The pass took 10 seconds plus its own time, which is no more than the
  // time since the start.
  const double atMost = 10 + (ScaledNow() - begin);
  Stop();
  g_slowPassManager = nullptr;
  const int adapted = manager_->SampleInterval();
  EXPECT_GE(adapted, 15);
  EXPECT_LE(adapted, static_cast<int>(atMost * 1.5));
  EXPECT_EQ(container_->iSampInt, adapted);
  EXPECT_EQ(manager_->ManagerInquiryTimeout(), adapted);
  EXPECT_EQ(Count("VYDMI207W"), 1);
  EXPECT_NE(LogText().find("(2)"), std::string::npos);
}

TEST_F(CycleStatus, fast_first_pass_keeps_the_interval_and_sets_the_inquiry_timeout) {
  Make();
  Configure(kCommandFile);
  const double begin = ScaledNow();
  Start();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1 && !GOZZBManagerResource::FirstCycle().load(); }));
  // Only a pass that took longer than the interval is adapted; on a machine
  // so loaded that this one may have, the rule is the slow-pass case's.
  if (ScaledNow() - begin <= 60) {
    EXPECT_EQ(manager_->SampleInterval(), 60);
    EXPECT_EQ(Count("VYDMI207W"), 0);
  }
  EXPECT_EQ(manager_->ManagerInquiryTimeout(), manager_->SampleInterval());
}

TEST_F(CycleStatus, stop_while_queue_manager_is_down_is_seen_within_a_slice) {
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  // Real-sized connect slices: only the shutdown test between them ends the wait early.
  GOZZBManagerResource::Timing().connectSliceMs = 5000;
  Make();
  Start();
  ASSERT_TRUE(WaitStatus(4));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double begin = RealSeconds();
  handler_->SetShutdown();  // no post of the wake event
  daemon_.join();
  // Well inside the 5-second slice, with room for a loaded machine.
  EXPECT_LT(RealSeconds() - begin, 3.0);
}

}  // namespace
}  // namespace cycletest
