// Application topology of a busy queue manager: 50 or 200 connections with
// ten queue handles each (500 or 2,000 handles over 100 queues). Mode 3 walks
// every application and its queues (one queue inquiry per handle); mode 4
// searches one queue (one connection inquiry and one queue inquiry per
// handle that holds it). The reference is the one connection inquiry of
// mode 3 alone: its replies taken and parsed, no queue inquiries.
//
// Reported per sample: wall time, and nodes per second (nodes_per_s); the
// ratios of mode 3 to the reference and the growth from 50 to 200
// connections are printed at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/QueueMessageProcessorClock.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "requests/VYD_GetAppTopData.h"
#include "requests/VYD_GetConnApp.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kQmgr = "BENCH.QM";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";
constexpr int kQueues = 100;
constexpr int kHandlesEach = 10;

struct Applications {
  std::vector<ZBHCONN> connections;
  explicit Applications(int count) {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    zbm::CreateQueueManager(kQmgr, options);
    zbm::DefineLocalQueue(kQmgr, kReply, 1000000);
    char name[32];
    for (int q = 0; q < kQueues; ++q) {
      std::snprintf(name, sizeof name, "Q.%03d", q);
      zbm::DefineLocalQueue(kQmgr, name);
    }
    for (int c = 0; c < count; ++c) {
      ZBHCONN hc = 0;
      ZBLONG cc = 0, rc = 0;
      ZBCONN(kQmgr, &hc, &cc, &rc);
      for (int h = 0; h < kHandlesEach; ++h) {
        std::snprintf(name, sizeof name, "Q.%03d", (c * kHandlesEach + h) % kQueues);
        ZBOD od = zbm::NewOD(ZBOT_Q, name);
        ZBHOBJ hobj = 0;
        ZBOPEN(hc, &od, ZBOO_OUTPUT, &hobj, &cc, &rc);
      }
      connections.push_back(hc);
    }
  }
  ~Applications() {
    for (ZBHCONN hc : connections) {
      ZBLONG cc = 0, rc = 0;
      ZBDISC(&hc, &cc, &rc);
    }
  }
};

// The monitored resource, a request server and the collection thread.
class Agent {
 public:
  Agent() {
    TolvaExceptionHandler::Get()->Remove();
    QueueMessageProcessorClock::Install(&clock_);
    manager_ = new ZBManagerResource(kQmgr, kReply);
    g_monitoredManager = manager_;
    manager_->SetConnection(new ZBInterface(kQmgr));
    manager_->SetCommandServer(
        new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", kReply, nullptr, manager_->Connection()));
    manager_->SetCommandLevel(910);
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
    thread_ = std::thread([this] {
      while (running_) {
        manager_->ResourceLock().get(1, 0);
        manager_->GetRequestServer()->Process();
        manager_->CommandServer()->ProcessSysCommandMessages(1);
        manager_->ResourceLock().release(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~Agent() {
    running_ = false;
    thread_.join();
    delete manager_;
    g_monitoredManager = nullptr;
    QueueMessageProcessorClock::Install(nullptr);
  }

 private:
  ManualProcessorClock clock_;
  ZBManagerResource* manager_ = nullptr;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

class CountingAgent : public VYD_AppTopAgent {
 public:
  long rows = 0;
  void GetAppTopFilter(std::int32_t* mode, std::int32_t* applType, std::int32_t* maxRow, char*, char*,
                       char*) override {
    *mode = 4;
    *applType = -2;
    *maxRow = -1;
  }
  int GetRowCounter() override { return static_cast<int>(rows); }
  void SetRowCounter() override {}
  int AddData(const void*, int) override { return ++rows, 0; }
};

vyd_qmapptop_row TopologyRow() {
  vyd_qmapptop_row row;
  std::memset(&row, ' ', sizeof row);
  std::memcpy(row.qmname, kQmgr, std::strlen(kQmgr));
  return row;
}

void BM_Mode3(benchmark::State& state) {
  Applications apps(static_cast<int>(state.range(0)));
  Agent agent;
  long nodes = 0;
  for (auto _ : state) {
    vyd_qmapptop_row row = TopologyRow();
    DemandRequest* request = nullptr;
    while (VYD_GetAppTopData(&row, &request, kQmgr, 3, -2, "", "", 0, nullptr) == 1) ++nodes;
  }
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_Mode4(benchmark::State& state) {
  Applications apps(static_cast<int>(state.range(0)));
  Agent agent;
  long nodes = 0;
  for (auto _ : state) {
    CountingAgent table;
    VYD_KeySet appKeys, queueKeys;
    vyd_qmapptop_row row = TopologyRow();
    VYD_FindAppConnByQueue(&row, &appKeys, &queueKeys, kQmgr, "Q.000", "", 4, &table);
    nodes += table.rows;
  }
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_Reference(benchmark::State& state) {
  Applications apps(static_cast<int>(state.range(0)));
  Agent agent;
  long nodes = 0;
  for (auto _ : state) {
    VYD_ConnRow row;
    DemandRequest* request = nullptr;
    std::int32_t kind = 0;
    while (VYD_GetAppObjAll(&row, &request, kQmgr, &kind) == 1) ++nodes;
  }
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Mode3)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mode4)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    // 200 connections next to 50, and mode 3 next to the plain walk.
    for (const char* what : {"BM_Mode3", "BM_Mode4", "BM_Reference"})
      r.PrintRatio(std::string(what) + "/200", std::string(what) + "/50");
    for (const char* n : {"/50", "/200"}) r.PrintRatio(std::string("BM_Mode3") + n, std::string("BM_Reference") + n);
  });
}
