// Put+get round trips per second through the bare zbm calls.
#include <benchmark/benchmark.h>

#include <string>

#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"
#include "ratio_reporter.h"

namespace {

// Holds the connection and both queue handles for one benchmark run. Construction goes from queue
// manager to queue to connection to handles, as each step uses the one before.
struct Setup {
  ZBHCONN hc = 0;
  ZBHOBJ out = 0, in = 0;
  Setup() {
    zbm::Reset();
    zbm::CreateQueueManager("BENCHQM");
    zbm::DefineLocalQueue("BENCHQM", "BENCH.Q", 1000);
    char name[48];
    zbm::SetField(name, "BENCHQM");
    ZBLONG cc, rc;
    ZBCONN(name, &hc, &cc, &rc);
    ZBOD od = zbm::NewOD(ZBOT_Q, "BENCH.Q");
    ZBOPEN(hc, &od, ZBOO_OUTPUT, &out, &cc, &rc);
    ZBOPEN(hc, &od, ZBOO_INPUT_EXCLUSIVE, &in, &cc, &rc);
  }
  // Disconnects while the queue manager still exists, then resets, so that the next run starts
  // from nothing.
  ~Setup() {
    ZBLONG cc, rc;
    ZBDISC(&hc, &cc, &rc);
    zbm::Reset();
  }
};

void BM_BareRoundTrip(benchmark::State& state) {
  // Set up ahead of the loop and torn down after it, so neither is timed.
  Setup s;
  const std::string payload(size_t(state.range(0)), 'p');
  // Sized to the payload, so each get receives the whole message put just before it.
  std::string buffer(payload.size(), '\0');
  for (auto _ : state) {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
    ZBLONG cc, rc, len;
    ZBPUT(s.hc, s.out, &md, &pmo, ZBLONG(payload.size()), payload.data(), &cc, &rc);
    ZBMD gmd = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
    ZBGET(s.hc, s.in, &gmd, &gmo, ZBLONG(buffer.size()), buffer.data(), &len, &cc, &rc);
    if (cc != ZBCC_OK) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Payloads of 1 KB and 64 KB, so the cost per call can be told from the cost per byte.
BENCHMARK(BM_BareRoundTrip)->Arg(1024)->Arg(64 * 1024);

}  // namespace

BENCHRATIO_MAIN();
