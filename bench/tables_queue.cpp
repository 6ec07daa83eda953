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
#include "ratio_reporter.h"
#include "engine/VYD_FindOriginNode.h"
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

// The monitored data that the benchmarks share. It also points process-wide settings at its own
// members, which ties their validity to its lifetime.
struct World {
  World() {
    origin = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    // The first pass creates the queues and keeps their pointers, the second works on the same
    // ones. Each queue has thus been counted, refreshed and collected twice, in two passes, before
    // anything is measured.
    for (int pass = 0; pass < 2; ++pass) {
      w.NextPass();
      for (int i = 0; i < kQueues; ++i) {
        if (pass == 0) {
          char name[48];
          std::snprintf(name, sizeof name, "BENCH.Q.%06d", i);
          queues.push_back(w.AddQueue(name));
        }
        HistoryWorld::Count(queues[static_cast<std::size_t>(i)], 10, 5, 20);
        // The second argument cycles through 0 to 99 by queue index, so queue 250 gets 50 and the
        // records are not all alike.
        w.RefreshQueue(queues[static_cast<std::size_t>(i)], i % 100);
        w.Collect(queues[static_cast<std::size_t>(i)]);
      }
    }
    vyd_qmqueue_init();
    vyd_qmqueues_init();
  }
  // Runs before the members are destroyed, so the global list pointers are cleared while the lists
  // in `w` still exist. The origin node is likewise unset before it is deleted.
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

// Built on the first call and kept until the process ends, so 10,000 queues are set up once for
// all the benchmarks. Callers fetch it ahead of their timed loop to keep that work out of the
// measurement.
World& TheWorld() {
  static World world;
  return world;
}

// A walk over one cached list; with `fill` the table's rows are built from
// each record and offered, without it only the list is walked.
template <class Row, class Record, void (*Fetch)(Record**, DataIterator**, int),
          void (*Fill)(Row&, const Record&, const VYD_Originnode_Data&)>
class Walk : public CachedListCursor {
 public:
  // The origin is held by reference and must outlive the cursor. The row is zeroed once here and
  // then reused for each record, so a field that Fill does not write keeps its earlier content.
  Walk(const VYD_Originnode_Data& origin, bool fill) : origin_(origin), fill_(fill) {
    std::memset(&row_, 0, sizeof row_);
  }
  bool First() override { return Call(1); }
  bool Next() override { return Call(2); }
  // Skips the closing call when neither an iterator nor a record is held, as before First.
  void Close() override {
    if (iterator_ != nullptr || record_ != nullptr) Call(3);
  }
  // Needs a current record, that is, a preceding First or Next that returned true, because record_
  // is dereferenced unchecked. The reference walk returns before that and so costs only the
  // virtual call.
  void Rows(CachedListSample& sample) override {
    if (!fill_) return;
    Fill(row_, *record_, origin_);
    sample.Offer(reinterpret_cast<char*>(&row_));
  }

 private:
  // The kind selects the step: 1 starts the walk, 2 moves on and 3 closes it. Fetch updates both
  // pointers through their addresses, and a null record marks the end. Closing reports false even
  // if a record pointer remains.
  bool Call(int kind) {
    Fetch(&record_, &iterator_, kind);
    return record_ != nullptr && kind != 3;
  }
  const VYD_Originnode_Data& origin_;
  bool fill_;
  Row row_;
  Record* record_ = nullptr;
  DataIterator* iterator_ = nullptr;
};

// Adapts the request function to the three-argument shape that Walk takes as a template parameter,
// fixing the queue manager to the "QM1" of the origin node.
void FetchDefinitions(VYD_GetQueueDefinitions_Data** record, DataIterator** iterator, int kind) {
  VYD_GetQueueDefinitions("", "QM1", "", "", record, nullptr, iterator, kind, nullptr);
}
void FillQmqueue(vyd_qmqueue_row& row, const VYD_GetQueueDefinitions_Data& record, const VYD_Originnode_Data& o) {
  vyd_qmqueue_agent::FillRow(row, record, o.Platform(), o.CCSID());
}
void FetchStatistics(VYD_GetQueueStatistics_Data** record, DataIterator** iterator, int kind) {
  VYD_GetQueueStatistics("", "QM1", record, 0, iterator, kind, nullptr);
}
// A row is filled in two steps: FillRecord from the record as a whole, then FillSample from the
// `rows` within it.
void FillQmqueues(vyd_qmqueues_row& row, const VYD_GetQueueStatistics_Data& record, const VYD_Originnode_Data& o) {
  vyd_qmqueues_agent::FillRecord(row, record, o.Platform(), o.CCSID());
  vyd_qmqueues_agent::FillSample(row, record, record.rows);
}

// The definitions walk (QMQUEUE rows) and the statistics walk (QMQUEUES rows).
using Definitions = Walk<vyd_qmqueue_row, VYD_GetQueueDefinitions_Data, FetchDefinitions, FillQmqueue>;
using Statistics = Walk<vyd_qmqueues_row, VYD_GetQueueStatistics_Data, FetchStatistics, FillQmqueues>;

// Runs the sample and its reference through the same code, differing only in `fill`, so the ratio
// between them isolates building and offering the rows.
template <class Cursor>
void RunSample(benchmark::State& state, const char* table, unsigned rowSize, bool fill) {
  World& world = TheWorld();
  vog::TestRequest request(table);
  double lockSeconds = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    // A cursor belongs to one walk, so each iteration makes a new one with null pointers. Its
    // construction is timed in both variants.
    Cursor cursor(*world.origin, fill);
    CachedListSample sample(*request.object(), 0, 0, rowSize);
    sample.Run(&world.w.manager, cursor);
    // Summed over the iterations and averaged below: 0.5 seconds over 100 iterations is reported
    // as 5 ms per sample.
    lockSeconds += std::chrono::duration<double>(sample.LockHeld()).count();
    // Must be read before ClearCount. Each iteration overwrites it, so the counter shows the rows
    // of the last sample, not a total.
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
  // Called for its side effect alone: the lists, the origin node and the agents must be set up
  // before the request samples them.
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

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    std::printf("(each sample over its reference walk)\n");
    // Both names must match the registered benchmarks, the sample first and its reference second.
    r.PrintRatio("BM_QmqueueSample", "BM_QmqueueWalkReference");
    r.PrintRatio("BM_QmqueuesSample", "BM_QmqueuesWalkReference");
  });
}
