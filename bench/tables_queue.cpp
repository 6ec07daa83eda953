// QMQUEUE and QMQUEUES samples with 10,000 monitored queues, each against a
// reference in the same run: the bare cursor walk over the same list under
// the same lock (no rows built, none offered). The ratio shows what filling
// and offering the rows costs over walking the list; the lock-hold counter
// is how long one sample keeps the collection thread waiting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/MonitoredResourceQueue.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_FindOriginNode.h"
#include "requests/VYD_GetQueueDefinitions.h"
#include "requests/VYD_GetQueueStatistics.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmqueue_agent.h"
#include "tables/agents/vyd_qmqueues_agent.h"
#include "tables/common/CachedListSample.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;
constexpr int kQueues = 10000;

struct World {
  World() {
    origin = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    for (int pass = 0; pass < 2; ++pass) {
      w.NextPass();
      for (int i = 0; i < kQueues; ++i) {
        if (pass == 0) {
          char name[48];
          std::snprintf(name, sizeof name, "BENCH.Q.%06d", i);
          queues.push_back(w.AddQueue(name));
        }
        HistoryWorld::Count(queues[static_cast<std::size_t>(i)], 10, 5, 20);
        w.RefreshQueue(queues[static_cast<std::size_t>(i)], i % 100);
        w.Collect(queues[static_cast<std::size_t>(i)]);
      }
    }
    vyd_qmqueue_init();
    vyd_qmqueues_init();
  }
  ~World() {
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin;
  }
  HistoryWorld w;
  std::vector<QueueResource*> queues;
  VYD_Originnode_Data* origin = nullptr;
};

World& TheWorld() {
  static World world;
  return world;
}

// The definitions walk; with `fill` the QMQUEUE rows are built and offered.
class Definitions : public CachedListCursor {
 public:
  Definitions(const VYD_Originnode_Data& origin, bool fill) : origin_(origin), fill_(fill) {
    std::memset(&row_, 0, sizeof row_);
  }
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  void Close() override {
    if (iterator_ != nullptr || record_ != nullptr) Call(3);
  }
  void Rows(CachedListSample& sample) override {
    if (!fill_) return;
    vyd_qmqueue_agent::FillRow(row_, *record_, origin_.Platform(), origin_.CCSID());
    sample.Offer(reinterpret_cast<char*>(&row_));
  }

 private:
  bool Call(int kind) {
    VYD_GetQueueDefinitions("", "QM1", "", "", &record_, nullptr, &iterator_, kind, nullptr);
    return record_ != nullptr && kind != 3;
  }
  const VYD_Originnode_Data& origin_;
  bool fill_;
  vyd_qmqueue_row row_;
  VYD_GetQueueDefinitions_Data* record_ = nullptr;
  DataIterator* iterator_ = nullptr;
};

// The statistics walk; with `fill` the QMQUEUES rows are built and offered.
class Statistics : public CachedListCursor {
 public:
  Statistics(const VYD_Originnode_Data& origin, bool fill) : origin_(origin), fill_(fill) {
    std::memset(&row_, 0, sizeof row_);
  }
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  void Close() override {
    if (iterator_ != nullptr || record_ != nullptr) Call(3);
  }
  void Rows(CachedListSample& sample) override {
    if (!fill_) return;
    vyd_qmqueues_agent::FillRecord(row_, *record_, origin_.Platform(), origin_.CCSID());
    vyd_qmqueues_agent::FillSample(row_, *record_, record_->rows);
    sample.Offer(reinterpret_cast<char*>(&row_));
  }

 private:
  bool Call(int kind) {
    VYD_GetQueueStatistics("", "QM1", &record_, 0, &iterator_, kind, nullptr);
    return record_ != nullptr && kind != 3;
  }
  const VYD_Originnode_Data& origin_;
  bool fill_;
  vyd_qmqueues_row row_;
  VYD_GetQueueStatistics_Data* record_ = nullptr;
  DataIterator* iterator_ = nullptr;
};

template <class Cursor>
void RunSample(benchmark::State& state, const char* table, unsigned rowSize, bool fill) {
  World& world = TheWorld();
  vog::TestRequest request(table);
  double lockSeconds = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    Cursor cursor(*world.origin, fill);
    CachedListSample sample(*request.object(), 0, 0, rowSize);
    sample.Run(&world.w.manager, cursor);
    lockSeconds += std::chrono::duration<double>(sample.LockHeld()).count();
    rows = request.object()->NumDataItems();
    request.object()->ClearCount();
  }
  state.counters["lock_ms_per_sample"] = lockSeconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_QmqueueSample(benchmark::State& s) { RunSample<Definitions>(s, "QMQUEUE", sizeof(vyd_qmqueue_row), true); }
void BM_QmqueueWalkReference(benchmark::State& s) {
  RunSample<Definitions>(s, "QMQUEUE", sizeof(vyd_qmqueue_row), false);
}
void BM_QmqueuesSample(benchmark::State& s) {
  RunSample<Statistics>(s, "QMQUEUES", sizeof(vyd_qmqueues_row), true);
}
void BM_QmqueuesWalkReference(benchmark::State& s) {
  RunSample<Statistics>(s, "QMQUEUES", sizeof(vyd_qmqueues_row), false);
}

// The whole agent through the framework stand-in, as a request sees it.
void BM_QmqueueAgentSample(benchmark::State& state) {
  TheWorld();
  vog::TestRequest request("QMQUEUE");
  std::size_t rows = 0;
  for (auto _ : state) rows = request.Sample().size();
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_QmqueueWalkReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmqueueSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmqueuesWalkReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmqueuesSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmqueueAgentSample)->Unit(benchmark::kMillisecond);

// Prints each sample's time as a multiple of its reference walk.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const double t = r.GetAdjustedRealTime();
      if (name.find("WalkReference") != std::string::npos) {
        reference_ = t;
      } else if (reference_ > 0 && name.find("AgentSample") == std::string::npos) {
        std::printf("  %s / reference walk = %.2f\n", name.c_str(), t / reference_);
      }
    }
  }

 private:
  double reference_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
