// Statistics histories: one collection pass of CollectHistory over every
// queue (or channel instance) followed by CleanUp, at 1,000 and 10,000
// objects (time should grow about tenfold: the ratio of the medians is
// printed at the end), and one QMQ_SH sample through the framework stand-in
// while 10,000 queues are listed.
//
// Resources get their replies once in the set-up; each timed pass advances
// the manager's cycle and re-stamps the replies, as a refresh would.
//
// Both sizes are timed in the steady state of a running agent: the set-up
// runs passes until every entry holds a full hour of samples and CleanUp
// trims one per pass. Otherwise the small list, which runs hundreds of
// passes, is timed recycling its samples while the large one, which runs a
// few dozen, is timed growing its heap, and the ratio compares the two
// regimes rather than the two sizes.
//
// The Cold variants also push the set-up's writes out of the processor's
// caches before each timed pass, as the minute between two passes of a
// running agent does. Warm, the small list's replies and statuses are still
// cached from the set-up and the large list's are not, so the warm ratio
// also counts the cache's capacity; cold, both sizes start from memory and
// the ratio is the pass's own growth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "history/tests/history_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmq_sh_agent.h"
#include "vog/harness.h"
#include "ratio_reporter.h"

namespace {

using histtest::HistoryWorld;

std::string Name(const char* prefix, int i) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s.%06d", prefix, i);
  return buffer;
}

// Passes a minute apart until the oldest sample is past the hour CleanUp
// keeps untaken samples for.
constexpr int kWarmUpPasses = 3600 / 60 + 2;

// Writes a buffer several times the size of the last-level cache.
void EvictCaches() {
  static std::vector<unsigned char> sweep(256u << 20);
  for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
  benchmark::ClobberMemory();
}

// Re-stamps a resource's reply with the running cycle.
void Restamp(MonitoredResource* r) {
  Sample& current = r->CurrentSample();
  Sample copy(current.Message() != nullptr ? new PCFMessage(*current.Message()) : nullptr);
  r->ApplySample(copy);
}

template <bool kCold>
void BM_QueuePass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  HistoryWorld w;
  std::vector<QueueResource*> queues;
  w.NextPass();
  for (int i = 0; i < n; ++i) {
    QueueResource* q = w.AddQueue(Name("Q", i));
    w.RefreshQueue(q, i % 100);
    queues.push_back(q);
  }
  for (QueueResource* q : queues) w.Collect(q);
  auto pass = [&] {
    for (QueueResource* q : queues) w.Collect(q);
    w.queues.CleanUp(w.manager);
  };
  for (int i = 0; i < kWarmUpPasses; ++i) {
    w.NextPass();
    for (QueueResource* q : queues) Restamp(q);
    pass();
  }
  for (auto _ : state) {
    w.NextPass();
    state.PauseTiming();
    for (QueueResource* q : queues) Restamp(q);
    if (kCold) EvictCaches();
    state.ResumeTiming();
    pass();
  }
  state.counters["objects"] = n;
}

template <bool kCold>
void BM_ChannelPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  HistoryWorld w;
  // Receivers with ten partners each: n instances in all.
  std::vector<ChannelResource*> channels;
  w.NextPass();
  for (int i = 0; i < n / 10; ++i) {
    ChannelResource* c = w.AddChannel(Name("RCV", i), 3);
    w.RefreshChannel(c);
    channels.push_back(c);
  }
  auto feedStatus = [&](int pass) {
    for (ChannelResource* c : channels)
      for (int p = 0; p < 10; ++p)
        HistoryWorld::Status(c, Name("partner", p), Name("J", p), {{1534, pass * 10 + p}});
  };
  feedStatus(0);
  for (ChannelResource* c : channels) w.Collect(c);
  int passes = 1;
  auto pass = [&] {
    for (ChannelResource* c : channels) w.Collect(c);
    w.channels.CleanUp(w.manager);
  };
  auto refresh = [&] {
    for (ChannelResource* c : channels) Restamp(c);
    feedStatus(passes++);
  };
  for (int i = 0; i < kWarmUpPasses; ++i) {
    w.NextPass();
    refresh();
    pass();
  }
  for (auto _ : state) {
    w.NextPass();
    state.PauseTiming();
    refresh();
    if (kCold) EvictCaches();
    state.ResumeTiming();
    pass();
  }
  state.counters["objects"] = n;
}

void BM_QmqShSample(benchmark::State& state) {
  HistoryWorld w;
  w.NextPass();
  for (int i = 0; i < 10000; ++i) {
    QueueResource* q = w.AddQueue(Name("Q", i));
    w.RefreshQueue(q, i % 100);
    w.Collect(q);
  }
  vog::ResetForTest();
  VYD_Originnode_Data origin("QM1", "host", 11, 1, 437);
  VYD_SetOriginNode(&origin);
  VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
  vyd_qmq_sh_init();
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("QNAME", IntfOper_EQ, Name("Q", 7777))};
  vog::TestRequest request("QMQ_SH", options);
  for (auto _ : state) benchmark::DoNotOptimize(request.Sample());
  request.Close();
  vog::ResetForTest();
  VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
  VYD_SetOriginNode(nullptr);
}

}  // namespace

BENCHMARK(BM_QueuePass<false>)->Name("BM_QueuePass")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelPass<false>)->Name("BM_ChannelPass")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Each cold pass costs a sweep of the cache besides: a fixed number of them.
BENCHMARK(BM_QueuePass<true>)->Name("BM_QueuePassCold")->Arg(1000)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelPass<true>)->Name("BM_ChannelPassCold")->Arg(1000)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QmqShSample)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    std::printf("(ten times the objects: linear is 10)\n");
    r.PrintRatio("BM_QueuePass/10000", "BM_QueuePass/1000");
    r.PrintRatio("BM_ChannelPass/10000", "BM_ChannelPass/1000");
    r.PrintRatio("BM_QueuePassCold/10000", "BM_QueuePassCold/1000");
    r.PrintRatio("BM_ChannelPassCold/10000", "BM_ChannelPassCold/1000");
  });
}
