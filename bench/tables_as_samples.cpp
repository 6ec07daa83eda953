// QMQ_STAT and QMQ_ACCT samples (query type 1: the 5 kept records) over 5
// records of 10,000 queue groups each, 50,000 rows a sample, through the
// framework stand-in; the same rows copied into a row store as the
// reference. The agents hold the container's lock for the whole container
// operation, so the collection thread, which takes the same lock to add and
// prune records, waits meanwhile: BM_CollectionWait* play the collection
// thread beside a thread that samples without pause and report its waits.
// After the run the ratios sample / reference are printed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/collection/GOZZBManagerResource.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZQueueStatistics.h"
#include "history/tests/as_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmq_acct_agent.h"
#include "tables/agents/vyd_qmq_stat_agent.h"
#include "tables/common/ASTableAgentCommon.h"
#include "vog/harness.h"
#include "ratio_reporter.h"

namespace {

using astest::Pair;
using astest::Param;

constexpr int kRecords = 5;
constexpr int kGroups = 10000;

template <class Record>
Record* Parsed(std::int32_t command, std::vector<Param> params) {
  std::unique_ptr<PCFMessage> m(astest::Message(command, astest::Interval(std::move(params))));
  auto* record = new Record();
  record->parsePCF(m.get());
  return record;
}

std::vector<Param> Groups(std::int32_t groupId, int record) {
  std::vector<Param> groups;
  groups.reserve(kGroups + 1);
  if (groupId == 8010) groups.push_back(Param::Str(3024, "APP" + std::to_string(record)));
  for (int g = 0; g < kGroups; ++g) {
    char name[48];
    std::snprintf(name, sizeof name, "APP.QUEUE.%06d", g);
    groups.push_back(Param::Group(groupId, {Param::Str(2016, name), Pair(735, g, record)}));
  }
  return groups;
}

// The monitored resource with full containers and the two tables
// registered; made once for the whole run.
struct World {
  World() {
    resource = new GOZZBManagerResource("QM1", "VYD.GOZ.AGENT.QUEUE");
    g_GOZZBManagerResource = resource;
    origin = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin);
    vog::ResetForTest();
    vyd_qmq_stat_init();
    vyd_qmq_acct_init();
    for (int r = 0; r < kRecords; ++r) {
      {
        ASExclusiveHold hold(resource->StatisticsLock());
        resource->StatisticsContainer().QueueStatistics().Append(Parsed<GOZQueueStatistics>(165, Groups(8011, r)));
      }
      ASExclusiveHold hold(resource->AccountingLock());
      resource->AccountingContainer().QueueAccounting().Append(Parsed<GOZQueueAccounting>(168, Groups(8010, r)));
    }
  }
  GOZZBManagerResource* resource;
  VYD_Originnode_Data* origin;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

std::unique_ptr<vog::TestRequest> OpenNewest(const char* table) {
  TheWorld();
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("QUERYTYPE", IntfOper_EQ, "1")};
  return std::make_unique<vog::TestRequest>(table, options);
}

void RunSample(benchmark::State& state, const char* table) {
  auto request = OpenNewest(table);
  std::size_t rows = 0;
  for (auto _ : state) rows = request->Sample().size();
  if (rows != static_cast<std::size_t>(kRecords) * kGroups) state.SkipWithError("unexpected row count");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
}

void BM_QmqStatSample(benchmark::State& state) { RunSample(state, "QMQ_STAT"); }
void BM_QmqAcctSample(benchmark::State& state) { RunSample(state, "QMQ_ACCT"); }

// The floor: the same number of rows copied one by one into a growing row
// store and handed over as strings, as the harness receives them.
void RunReference(benchmark::State& state, std::size_t rowSize) {
  const std::size_t n = static_cast<std::size_t>(kRecords) * kGroups;
  std::vector<char> row(rowSize, ' ');
  for (auto _ : state) {
    std::vector<char> store;
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(row.data(), &i, sizeof i);
      store.insert(store.end(), row.begin(), row.end());
    }
    std::vector<std::string> handed;
    handed.reserve(n);
    for (std::size_t i = 0; i < n; ++i) handed.emplace_back(store.data() + i * rowSize, rowSize);
    benchmark::DoNotOptimize(handed.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
void BM_ReferenceStatRows(benchmark::State& state) { RunReference(state, sizeof(vyd_qmq_stat_row)); }
void BM_ReferenceAcctRows(benchmark::State& state) { RunReference(state, sizeof(vyd_qmq_acct_row)); }

// Each iteration: the collection thread takes the container's lock
// exclusively (as CheckLists does) while another thread samples the table
// without pause, and records how long it waited.
void RunCollectionWait(benchmark::State& state, const char* table, PZLock& (GOZZBManagerResource::*lock)()) {
  auto request = OpenNewest(table);
  PZLock& containerLock = (TheWorld().resource->*lock)();
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling.load()) request->Sample();
  });
  double worst = 0, total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    containerLock.get(1, 0);
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    containerLock.release(1);
    worst = waited > worst ? waited : worst;
    total += waited;
    // Between passes the collection thread does other work.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sampling.store(false);
  sampler.join();
  state.counters["wait_max_ms"] = worst;
  state.counters["wait_avg_ms"] = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
}
void BM_CollectionWaitQmqStat(benchmark::State& state) {
  RunCollectionWait(state, "QMQ_STAT", &GOZZBManagerResource::StatisticsLock);
}
void BM_CollectionWaitQmqAcct(benchmark::State& state) {
  RunCollectionWait(state, "QMQ_ACCT", &GOZZBManagerResource::AccountingLock);
}

BENCHMARK(BM_QmqStatSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceStatRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmqAcctSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceAcctRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionWaitQmqStat)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectionWaitQmqAcct)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    std::printf("(time per sample over copying the same rows)\n");
    r.PrintRatio("BM_QmqStatSample", "BM_ReferenceStatRows");
    r.PrintRatio("BM_QmqAcctSample", "BM_ReferenceAcctRows");
  });
}
