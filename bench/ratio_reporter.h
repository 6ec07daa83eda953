// The one way every benchmark reports: repetitions interleaved with its
// reference, the median of each benchmark over them, and the ratio of the
// medians.
//
// - benchratio::Main runs the benchmarks 5 times (unless the command line
//   says otherwise), in random turns with each other, so that a burst of load
//   from elsewhere on the machine falls on both sides of a ratio, and the
//   median keeps one slow repetition from deciding it.
// - A reference that cannot live in the same binary (a library whose names
//   clash with ours) is a Google Benchmark binary of its own: Main then runs
//   one repetition of ours and one of each reference in turn, as many rounds
//   as there are repetitions, and reads the reference's JSON output.
// - After the run Main prints the medians (time per iteration and every user
//   counter) and hands the reporter to the caller's function, which prints
//   ratios with PrintRatio / PrintCounterRatio.
//
// Medians come from the single repetitions, or, when only aggregates are
// reported (--benchmark_report_aggregates_only), from the median aggregate.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

// A reference benchmark binary run in turns with ours. Its results are kept
// under "<label>:<benchmark name>".
struct Reference {
  std::string label;
  std::string path;  // empty: not built, skipped
  std::string args;  // extra arguments before the benchmark flags
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  bool ReportContext(const Context& context) override {
    // Rounds of a run with references call this once per round.
    if (context_printed_) return true;
    context_printed_ = true;
    return ConsoleReporter::ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    // The single repetitions and the aggregates arrive in separate calls;
    // the median aggregate counts only where no single repetition was
    // reported (aggregates-only output).
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string key = Key(r);
      if (r.run_type == Run::RT_Iteration) {
        if (r.iterations == 0) continue;
        singles_.insert(key);
      } else if (r.aggregate_name != "median" || singles_.count(key) != 0) {
        continue;
      }
      std::map<std::string, double> counters;
      for (const auto& [name, c] : r.counters) counters[name] = c.value;
      Add(key, r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit), counters);
      if (r.run_type == Run::RT_Aggregate) series_[key].aggregated = r.repetitions;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One repetition of `name`: seconds per iteration and its user counters.
  void Add(const std::string& name, double seconds, const std::map<std::string, double>& counters) {
    Series& s = series_[name];
    s.seconds.push_back(seconds);
    for (const auto& [c, v] : counters) s.counters[c].push_back(v);
  }

  // Median time per iteration in seconds of `name` ("function",
  // "function/args", "function/threads:N", "label:function"), or a negative
  // value when it did not run.
  double Median(const std::string& name) const {
    auto it = series_.find(name);
    return it == series_.end() ? -1 : MedianOf(it->second.seconds);
  }

  // Median of a user counter of `name`, or a negative value.
  double CounterMedian(const std::string& name, const std::string& counter) const {
    auto it = series_.find(name);
    if (it == series_.end()) return -1;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? -1 : MedianOf(c->second);
  }

  // Prints time(ours) / time(theirs); with `speed` the inverse, i.e. how
  // fast ours runs next to theirs.
  void PrintRatio(const std::string& ours, const std::string& theirs, bool speed = false) const {
    double a = Median(ours), b = Median(theirs);
    if (a <= 0 || b <= 0) return;
    std::printf("%-38s %s %-38s = %8.3f\n", ours.c_str(), speed ? "speed vs" : "/", theirs.c_str(),
                speed ? b / a : a / b);
  }

  // Prints counter(ours) / counter(theirs) with both medians.
  void PrintCounterRatio(const std::string& ours, const std::string& theirs, const std::string& counter) const {
    double a = CounterMedian(ours, counter), b = CounterMedian(theirs, counter);
    if (a < 0 || b <= 0) return;
    std::printf("%-38s / %-38s = %8.3f  (%s %.0f / %.0f)\n", ours.c_str(), theirs.c_str(), a / b, counter.c_str(),
                a, b);
  }

  // The medians of everything that ran, one line per benchmark.
  void PrintMedians() const {
    std::printf("\nMedians:\n");
    for (const auto& [name, s] : series_) {
      std::printf("%-52s %14.1f ns  (%zu runs)", name.c_str(), MedianOf(s.seconds) * 1e9,
                  s.aggregated > 0 ? static_cast<std::size_t>(s.aggregated) : s.seconds.size());
      for (const auto& [c, v] : s.counters) std::printf("  %s=%.6g", c.c_str(), MedianOf(v));
      std::printf("\n");
    }
  }

 private:
  struct Series {
    std::vector<double> seconds;
    std::map<std::string, std::vector<double>> counters;
    long long aggregated = 0;  // repetitions behind a median aggregate (aggregates-only output)
  };

  static double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  static std::string Key(const Run& r) {
    std::string key = r.run_name.function_name;
    if (!r.run_name.args.empty()) key += "/" + r.run_name.args;
    if (!r.run_name.threads.empty()) key += "/" + r.run_name.threads;
    return key;
  }

  bool context_printed_ = false;
  std::set<std::string> singles_;  // benchmarks whose single repetitions were reported
  std::map<std::string, Series> series_;
};

namespace detail {

inline bool HasFlag(const char* arg, const char* flag) { return std::strncmp(arg, flag, std::strlen(flag)) == 0; }

// The name a run is kept under: the function, its arguments and threads,
// without the parts that only say how it was timed.
inline std::string PlainName(const std::string& name) {
  std::string out, part;
  auto flush = [&] {
    bool timing = part == "real_time" || part == "process_time" || part == "manual_time" ||
                  HasFlag(part.c_str(), "min_time:") || HasFlag(part.c_str(), "min_warmup_time:") ||
                  HasFlag(part.c_str(), "iterations:") || HasFlag(part.c_str(), "repeats:");
    if (!timing) out += (out.empty() ? "" : "/") + part;
    part.clear();
  };
  for (char c : name) {
    if (c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return out;
}

// One repetition of a reference binary, read from its JSON output (one key
// per line); its runs go into the reporter under "<label>:<name>".
inline void RunReference(const Reference& ref, const std::string& flags, RatioReporter* reporter) {
  std::string cmd = ref.path + " " + ref.args + " --benchmark_repetitions=1 --benchmark_format=json" + flags +
                    " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  static const char* const kNotCounters[] = {
      "name",     "family_index", "per_family_instance_index", "run_name",       "run_type",       "repetitions",
      "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "aggregate_name",
      "aggregate_unit", "error_occurred", "error_message", "label"};
  bool in_runs = false, in_run = false;
  std::map<std::string, std::string> row;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string l = line;
    l.erase(0, l.find_first_not_of(" \t"));
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ',')) l.pop_back();
    if (!in_runs) {
      in_runs = HasFlag(l.c_str(), "\"benchmarks\"");
    } else if (l == "{") {
      in_run = true;
      row.clear();
    } else if (in_run && l == "}") {
      in_run = false;
      if (row["run_type"] != "iteration" || row.count("error_occurred")) continue;
      const std::string& unit = row["time_unit"];
      double scale = unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : 1.0;
      std::map<std::string, double> counters;
      for (const auto& field : row) {
        const std::string& k = field.first;
        if (std::none_of(std::begin(kNotCounters), std::end(kNotCounters), [&](const char* n) { return k == n; }))
          counters[k] = std::atof(field.second.c_str());
      }
      reporter->Add(ref.label + ":" + PlainName(row["name"]), std::atof(row["real_time"].c_str()) * scale, counters);
    } else if (in_run) {
      std::size_t colon = l.find("\": ");
      if (l.size() < 2 || l[0] != '"' || colon == std::string::npos) continue;
      std::string value = l.substr(colon + 3);
      if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
      row[l.substr(1, colon - 1)] = value;
    }
  }
  pclose(p);
}

}  // namespace detail

// Runs the benchmarks (see the top of this file), prints the medians and
// hands the reporter to `ratios`. References whose path is empty are left out.
template <typename Ratios>
int Main(int argc, char** argv, Ratios ratios, const std::vector<Reference>& references = {}) {
  std::vector<Reference> refs;
  for (const Reference& r : references)
    if (!r.path.empty()) refs.push_back(r);
  int rounds = 5;
  bool repetitions = false, interleaving = false;
  std::string child_flags;  // what the references run with besides one repetition
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    char* a = argv[i];
    if (detail::HasFlag(a, "--benchmark_repetitions=")) {
      repetitions = true;
      rounds = std::max(1, std::atoi(a + std::strlen("--benchmark_repetitions=")));
      if (!refs.empty()) continue;  // one per round instead
    }
    if (detail::HasFlag(a, "--benchmark_enable_random_interleaving")) interleaving = true;
    if (!refs.empty() && (detail::HasFlag(a, "--benchmark_report_aggregates_only") ||
                          detail::HasFlag(a, "--benchmark_display_aggregates_only")))
      continue;  // one repetition per round has no aggregates; the medians follow
    if (detail::HasFlag(a, "--benchmark_filter=") || detail::HasFlag(a, "--benchmark_min_time="))
      child_flags += std::string(" '") + a + "'";
    args.push_back(a);
  }
  static char kRepeat[] = "--benchmark_repetitions=5";
  static char kOnce[] = "--benchmark_repetitions=1";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!refs.empty())
    args.push_back(kOnce);
  else if (!repetitions)
    args.push_back(kRepeat);
  if (!interleaving) args.push_back(kInterleave);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  if (refs.empty()) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    // Ours and each reference take turns, one repetition at a time.
    for (int round = 0; round < rounds; ++round) {
      benchmark::RunSpecifiedBenchmarks(&reporter);
      for (const Reference& r : refs) detail::RunReference(r, child_flags, &reporter);
    }
  }
  reporter.PrintMedians();
  std::printf("\nRatios (medians over the repetitions):\n");
  ratios(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio

// Drop-in for BENCHMARK_MAIN() in a benchmark that prints no ratio: its
// repetitions interleave and its medians print like every other's.
#define BENCHRATIO_MAIN()                                                                  \
  int main(int argc, char** argv) {                                                        \
    return benchratio::Main(argc, argv, [](const benchratio::RatioReporter&) {});          \
  }
