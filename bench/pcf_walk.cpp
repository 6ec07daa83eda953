// Building and walking a large PCF reply, in bytes per second, next to a
// plain memcpy of the same number of bytes: the model's cost per byte over
// the cheapest possible handling of the data.
//
// The reply: 10,000 parameters, alternately a 164-character string (184
// bytes) and an integer (16 bytes), about 1 MB in all.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ConfigFacts.h"
#include "juv/ras1.h"
#include "ratio_reporter.h"
#include "zbaccess/PCFMessage.h"

namespace {

constexpr int kParameters = 10000;
const std::string kText(164, 'Q');

std::unique_ptr<PCFMessage> BuildReply() {
  auto m = std::make_unique<PCFMessage>(PCFMessage::kCommandSize, 0);  // no maximum
  m->SetType(2);
  m->SetCommand(13);
  for (int i = 0; i < kParameters; ++i) {
    if (i % 2 == 0) m->NewParameter3(2016, kText.data(), static_cast<std::int32_t>(kText.size()), 0);
    else m->NewParameter1(i, i);
  }
  return m;
}

// Reads what a reply parser reads: type, id, value, and each text copied out.
std::int64_t WalkReply(PCFMessage& m) {
  std::int64_t sum = 0;
  char text[265];
  PCFMessageIterator it(&m);
  for (std::int32_t i = 0, n = m.NumberParameters(); i < n; ++i, it.Next()) {
    sum += it.Parameter();
    if (it.Type() == 3) {
      sum += it.IntegerValue();
    } else if (it.Type() == 4) {
      CopyString(text, it.String(), 264, it.StringLength());
      sum += text[0];
    }
  }
  return sum;
}

void BM_PcfBuild(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto m = BuildReply();
    bytes += m->DataLength();
    benchmark::DoNotOptimize(m->Data());
  }
  state.SetBytesProcessed(bytes);
}

void BM_PcfWalk(benchmark::State& state) {
  auto m = BuildReply();
  for (auto _ : state) benchmark::DoNotOptimize(WalkReply(*m));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m->DataLength()));
}

void BM_PcfBuildAndWalk(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto m = BuildReply();
    benchmark::DoNotOptimize(WalkReply(*m));
    bytes += m->DataLength();
  }
  state.SetBytesProcessed(bytes);
}

// Taking over the reply as a big-endian EBCDIC queue manager sends it: every
// integer swapped, every text converted.
void BM_PcfTranslateBigEndianEbcdic(benchmark::State& state) {
  ConfigFacts::SetConnectionCCSID(819);
  auto m = BuildReply();
  // Swap every 32-bit word that is an integer field: walk the native reply
  // and swap header, fixed fields and values.
  std::vector<unsigned char> foreign(m->Data(), m->Data() + m->DataLength());
  auto swap = [&](std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, &foreign[off], 4);
    v = __builtin_bswap32(v);
    std::memcpy(&foreign[off], &v, 4);
  };
  for (std::size_t off = 0; off < 36; off += 4) swap(off);
  PCFMessageIterator it(m.get());
  for (std::int32_t i = 0; i < m->NumberParameters(); ++i, it.Next()) {
    std::size_t at = static_cast<std::size_t>(it.Offset());
    std::size_t words = it.Type() == 3 ? 4 : 5;
    for (std::size_t w = 0; w < words; ++w) swap(at + 4 * w);
  }
  for (auto _ : state) {
    ZBMessage received(foreign.data(), static_cast<std::int32_t>(foreign.size()));
    received.SetEncoding(273);
    received.SetCodedCharSetId(500);
    PCFMessage reply(0);
    reply << received;
    benchmark::DoNotOptimize(reply.Data());
  }
  ConfigFacts::Reset();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(foreign.size()));
}

// The floor: copying the same bytes once.
void BM_Memcpy(benchmark::State& state) {
  auto m = BuildReply();
  std::vector<unsigned char> dest(static_cast<std::size_t>(m->DataLength()));
  for (auto _ : state) {
    std::memcpy(dest.data(), m->Data(), dest.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dest.size()));
}

const bool kQuiet = RAS1_Configure("*:none");

}  // namespace

BENCHMARK(BM_PcfBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PcfWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PcfBuildAndWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PcfTranslateBigEndianEbcdic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    r.PrintRatio("BM_PcfBuildAndWalk", "BM_Memcpy", true);
    r.PrintRatio("BM_PcfBuild", "BM_Memcpy", true);
    r.PrintRatio("BM_PcfWalk", "BM_Memcpy", true);
  });
}
