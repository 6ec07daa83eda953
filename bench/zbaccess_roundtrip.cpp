// Put+get round trips per second through ZBOpenQueue against the same
// through the bare zbm calls, for 1 KB and 64 KB messages; the ratios are
// the object layer's time next to the bare calls' for one size.
// Also the message tag over 100,000 descriptors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/MessageDescriptor.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBInterface.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbaccess/ZBOpenQueue.h"
#include "zbaccess/ZBPutMessageOptions.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"
#include "ratio_reporter.h"

namespace {

constexpr const char* kQmgr = "BENCHQM";
constexpr const char* kQueue = "BENCH.Q";

// Gives each round-trip benchmark an empty queue of its own, whatever ran before. The exception
// handler is cleared too, because BM_OpenQueueRoundTrip takes any exception found there as a
// failure of its own round trip.
void FreshQueueManager() {
  zbm::Reset();
  zbm::CreateQueueManager(kQmgr);
  zbm::DefineLocalQueue(kQmgr, kQueue, 1000);
  TolvaExceptionHandler::Get()->Remove();
}

void BM_BareRoundTrip(benchmark::State& state) {
  FreshQueueManager();
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hc = 0;
  // Two handles on one queue over one connection. Each iteration gets the message it has just put,
  // so the queue does not grow with the iteration count.
  ZBHOBJ out = 0, in = 0;
  ZBLONG cc, rc, len;
  ZBCONN(name, &hc, &cc, &rc);
  ZBOD od = zbm::NewOD(ZBOT_Q, kQueue);
  ZBOPEN(hc, &od, ZBOO_OUTPUT, &out, &cc, &rc);
  ZBOPEN(hc, &od, ZBOO_INPUT_EXCLUSIVE, &in, &cc, &rc);
  const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
  // Exactly as long as the payload, so the message fits without room to spare.
  std::string buffer(payload.size(), '\0');
  for (auto _ : state) {
    // Descriptors and options are made anew for each call, so nothing a call writes into them
    // reaches the next one. The object-layer benchmark also builds its options inside the loop,
    // which keeps the two comparable.
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
    ZBPUT(hc, out, &md, &pmo, static_cast<ZBLONG>(payload.size()), payload.data(), &cc, &rc);
    ZBMD gmd = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
    ZBGET(hc, in, &gmd, &gmo, static_cast<ZBLONG>(buffer.size()), buffer.data(), &len, &cc, &rc);
    if (cc != ZBCC_OK) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  ZBDISC(&hc, &cc, &rc);
  state.SetItemsProcessed(state.iterations());
  // Counts the payload once per round trip, although it is both put and got.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareRoundTrip)->Arg(1024)->Arg(64 * 1024);

void BM_OpenQueueRoundTrip(benchmark::State& state) {
  FreshQueueManager();
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  {
    // Destructors run in reverse order, so both queues go before the connection they point to. The
    // enclosing block ends all three before the handler is cleared below.
    ZBInterface conn(kQmgr);
    ZBOpenQueue out(&conn, kQueue, ZBOO_OUTPUT);
    ZBOpenQueue in(&conn, kQueue, ZBOO_INPUT_EXCLUSIVE);
    const std::string payload(static_cast<std::size_t>(state.range(0)), 'p');
    ZBMessage message(payload.data(), static_cast<std::int32_t>(payload.size()));
    // Created once with room for the payload and reused, like the plain buffer of the bare
    // benchmark.
    ZBMessage received(static_cast<std::int32_t>(payload.size()));
    for (auto _ : state) {
      ZBPutMessageOptions pmo(ZBPMO_NO_SYNCPOINT, 0);
      out.Put(&message, &pmo, nullptr, nullptr, nullptr);
      ZBGetMessageOptions gmo(ZBGMO_NO_SYNCPOINT, 0);
      in.GetAny(&gmo, &received);
      // Put and GetAny results are not looked at; failures are found through the shared handler,
      // with one check covering both calls. The break leaves the loop at the first failure.
      if (!handler->NoException()) {
        state.SkipWithError("round trip failed");
        break;
      }
      benchmark::DoNotOptimize(received.Data());
    }
  }
  // Comes after the block, so an exception left by the round trip or by the destructors does not
  // reach the next benchmark.
  handler->Remove();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenQueueRoundTrip)->Arg(1024)->Arg(64 * 1024);

void BM_MessageTag100k(benchmark::State& state) {
  std::vector<MessageDescriptor> descriptors(100000);
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    unsigned char id[24] = {};
    // The index fills the first bytes of the id and the rest stay zero, which makes all 100,000
    // ids distinct.
    std::memcpy(id, &i, sizeof i);
    descriptors[i].SetMsgId(id);
  }
  for (auto _ : state) {
    // Folding the tags into one value that is then consumed keeps the compiler from dropping the
    // loop.
    std::uint32_t mix = 0;
    for (const MessageDescriptor& d : descriptors) {
      ZBMessageUniqueifier tag;
      tag.SetMessageTag(d);
      mix ^= tag.TagValue();
    }
    benchmark::DoNotOptimize(mix);
  }
  // One item is one descriptor, so an iteration counts 100,000.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(descriptors.size()));
}
BENCHMARK(BM_MessageTag100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    // The suffix is the benchmark's argument in bytes, so 64 * 1024 appears as 65536.
    r.PrintRatio("BM_OpenQueueRoundTrip/1024", "BM_BareRoundTrip/1024");
    r.PrintRatio("BM_OpenQueueRoundTrip/65536", "BM_BareRoundTrip/65536");
  });
}
