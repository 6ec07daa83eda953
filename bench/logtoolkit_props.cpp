// Opening the toolkit with a large properties file: 40,000 lines (about
// 1.4 MB) of object configuration, once with names entered top down and once
// bottom up (every node first, its parent after, so each new node takes over
// children of its parent). The reference reads the same bytes with read(2)
// and counts the lines: what the file costs before any entry is stored.
// bytes_per_second shows the cost per megabyte of each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "JqtToolkit.h"
#include "logtoolkit_bench.h"
#include "ratio_reporter.h"

namespace {

constexpr int kLines = 40000;

// Lines of about 35 bytes: groups of loggers under one application.
std::string TopDown() {
    std::string s;
    for (int i = 0; i < kLines; ++i) {
        char line[96];
        int n = i % 4 == 0 ? std::snprintf(line, sizeof line, "app.group%03d.class = jqt_basiclogger\n", i / 4 % 500)
                           : std::snprintf(line, sizeof line, "app.group%03d.log%05d.level = INFO\n", i / 4 % 500, i);
        s.append(line, static_cast<size_t>(n));
    }
    return s;
}

// A child before its parent, in pairs: p.cN.x, then p.cN.
std::string BottomUp() {
    std::string s = "p.level = INFO\n";
    for (int i = 1; i < kLines; i += 2) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "p.c%05d.x.level = WARN\np.c%05d.level = INFO\n", i, i);
        s.append(line, static_cast<size_t>(n));
    }
    return s;
}

const std::string& File(const char* name, std::string (*make)()) {
    static std::string top, bottom;
    std::string& path = make == TopDown ? top : bottom;
    if (path.empty()) {
        path = logbench::ScratchDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << make();
    }
    return path;
}

int64_t SizeOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<int64_t>(in.tellg());
}

void OpenToolkit(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        CxError err{'-', 0};
        if (!fyrccl::JqtOpenToolkit(path.c_str(), &err)) state.SkipWithError("open failed");
        fyrccl::JqtCloseToolkit();
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

void BM_open_props_top_down(benchmark::State& state) { OpenToolkit(state, File("top.properties", TopDown)); }
void BM_open_props_bottom_up(benchmark::State& state) { OpenToolkit(state, File("bottom.properties", BottomUp)); }

void BM_read_props_bytes(benchmark::State& state) {
    const std::string& path = File("top.properties", TopDown);
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char buf[4096];
        int64_t lines = 0;
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
        close(fd);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

BENCHMARK(BM_open_props_top_down)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_props_bottom_up)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_props_bytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int rc = benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
        r.PrintRatio("BM_open_props_top_down", "BM_read_props_bytes");
        r.PrintRatio("BM_open_props_bottom_up", "BM_read_props_bytes");
    });
    logbench::RemoveScratch();
    return rc;
}
