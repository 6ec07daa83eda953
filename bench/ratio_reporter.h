// Console output as usual, plus the median real time per iteration of every
// benchmark over its repetitions, for ratios printed after the run. Runs are
// repeated 5 times, in random turns with the other benchmarks, unless the
// command line says otherwise; the median keeps
// one slow repetition on a busy machine from deciding the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times_[Key(r)].push_back(r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }

  // Median time per iteration of `name` ("function" or "function/args"),
  // or a negative value when it did not run.
  double Median(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return -1;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  // Prints time(ours) / time(theirs); with `speed` the inverse, i.e. how
  // fast ours runs next to theirs.
  void PrintRatio(const std::string& ours, const std::string& theirs, bool speed = false) const {
    double a = Median(ours), b = Median(theirs);
    if (a <= 0 || b <= 0) return;
    std::printf("%-34s %s %-34s = %8.3f\n", ours.c_str(), speed ? "speed vs" : "/", theirs.c_str(),
                speed ? b / a : a / b);
  }

 private:
  static std::string Key(const Run& r) {
    std::string key = r.run_name.function_name;
    if (!r.run_name.args.empty()) key += "/" + r.run_name.args;
    if (!r.run_name.threads.empty()) key += "/" + r.run_name.threads;
    return key;
  }
  std::map<std::string, std::vector<double>> times_;
};

// Runs the benchmarks with 5 repetitions by default and hands the reporter
// to `ratios` afterwards.
template <typename Ratios>
int Main(int argc, char** argv, Ratios ratios) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false, interleaving = false;
  for (char* a : args) {
    if (std::strncmp(a, "--benchmark_repetitions", 23) == 0) repetitions = true;
    if (std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0) interleaving = true;
  }
  static char kRepeat[] = "--benchmark_repetitions=5";
  // Repetitions of ours and of the reference take turns, so that a burst of
  // load from elsewhere on the machine falls on both sides of a ratio.
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitions) args.push_back(kRepeat);
  if (!interleaving) args.push_back(kInterleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (medians over the repetitions):\n");
  ratios(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
