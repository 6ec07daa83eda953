// Rows per second through AddData -> CheckForException -> IsColumnException
// on QMANAGER (106 columns), with 1 and 10 conditions that every row passes,
// and with one that rejects every row.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tables/gen/vyd_qmanager.h"
#include "vog/RequestDetail.h"
#include "vog/harness.h"
#include "ratio_reporter.h"

namespace {

// Overrides TakeSample with an empty body because RunFilter feeds its rows straight into AddData.
class BenchQmanager : public vyd_qmanager_base {
 public:
  using vyd_qmanager_base::vyd_qmanager_base;
  void TakeSample() override {}
};

// Builds n rows in one contiguous block, the form in which RunFilter hands them to AddData.
std::vector<vyd_qmanager_row> MakeRows(int n) {
  std::vector<vyd_qmanager_row> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    vyd_qmanager_row& r = rows[static_cast<std::size_t>(i)];
    // Blanks pad the text columns, so the copies below need no terminator. Integer columns not set
    // here then hold blank bytes rather than zero, which still satisfies conditions such as Q_OPEN
    // not equal to 99.
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.qmname, "QM.BENCH", 8);
    std::memcpy(r.commandq, "SYSTEM.ADMIN.COMMAND.QUEUE", 26);
    r.status = 1;
    // With 64 rows this runs from 100 to 163, so the condition Q_TOTAL >= 100 holds for each of
    // them.
    r.q_total = 100 + i;
    r.ch_total = 7;
  }
  return rows;
}

// Only the QMNAME value depends on `pass`: with false it is "OTHER", which no row built by
// MakeRows carries.
std::vector<RequestCondition> Conditions(int n, bool pass) {
  using vog::Cond;
  // Spread over the catalogue: early and late columns, text and integers.
  std::vector<RequestCondition> all = {
      Cond("QMNAME", IntfOper_EQ, pass ? "QM.BENCH" : "OTHER"),
      Cond("STATUS", IntfOper_EQ, "1"),
      Cond("Q_TOTAL", IntfOper_GE, "100"),
      Cond("CH_TOTAL", IntfOper_LT, "8"),
      Cond("COMMANDQ", IntfOper_EQ, "SYSTEM.ADMIN.COMMAND.QUEUE"),
      Cond("DLQ_NAME", IntfOper_NE, "DEAD"),
      Cond("Q_OPEN", IntfOper_NE, "99"),
      Cond("CH_SVRCONN", IntfOper_NE, "99"),
      Cond("QSGNAME", IntfOper_NE, "QSG1"),
      Cond("LM_MTAPEP", IntfOper_NE, "99"),
  };
  // Keeps the first n conditions, so 1 leaves QMNAME alone and 10 keeps the whole list. QMNAME
  // must stay first, or the rejecting run with one condition would reject nothing.
  all.resize(static_cast<std::size_t>(n));
  return all;
}

void RunFilter(benchmark::State& state, bool pass) {
  const int kRows = 64;
  RequestDetail request;
  request.table = "QMANAGER";
  request.conditions = Conditions(static_cast<int>(state.range(0)), pass);
  BenchQmanager table(&request, nullptr, nullptr);
  std::vector<vyd_qmanager_row> rows = MakeRows(kRows);
  for (auto _ : state) {
    unsigned status = table.AddData(reinterpret_cast<char*>(rows.data()), kRows);
    benchmark::DoNotOptimize(status);
    // Cleared after each batch so that rows do not carry over into the next iteration. The call is
    // inside the timed loop, so its cost is part of the result.
    table.ClearCount();
  }
  // Counts rows, not batches: 64 items for each iteration.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_AddDataAccepted(benchmark::State& state) { RunFilter(state, true); }
void BM_AddDataRejected(benchmark::State& state) { RunFilter(state, false); }

}  // namespace

BENCHMARK(BM_AddDataAccepted)->Arg(1)->Arg(10);
BENCHMARK(BM_AddDataRejected)->Arg(1)->Arg(10);

int main(int argc, char** argv) {
  return benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
    r.PrintRatio("BM_AddDataAccepted/10", "BM_AddDataAccepted/1");
    r.PrintRatio("BM_AddDataRejected/10", "BM_AddDataRejected/1");
  });
}
