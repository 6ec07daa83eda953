// Several processes writing one log file: fyrccl's multi-process file
// handler (named mutex, size check and roll-over per record) against the
// same number of processes appending the same lines with O_APPEND and no
// rotation. Items are records per second over all processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "logtoolkit_bench.h"
#include "ratio_reporter.h"

namespace {

constexpr int kRecordsPerProcess = 5000;

// Runs body in n children and waits for them.
template <class Body>
void InProcesses(int n, Body body) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t p : pids) waitpid(p, nullptr, 0);
}

void BM_fyrccl_multiprocess(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string file = logbench::ScratchDir() + "/mp.log";
    for (auto _ : state) {
        InProcesses(n, [&] {
            JqtObj* logger = logbench::OpenFyrccl("jqt_multiproc_filehandler", file);
            for (int32_t i = 0; i < kRecordsPerProcess; ++i) logbench::Info(logger, "args", i, u"benchmark");
        });
    }
    state.SetItemsProcessed(state.iterations() * n * kRecordsPerProcess);
}

void BM_o_append_multiprocess(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string file = logbench::ScratchDir() + "/append.log";
    for (auto _ : state) {
        InProcesses(n, [&] {
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0644);
            char line[128];
            for (int i = 0; i < kRecordsPerProcess; ++i) {
                timespec ts{};
                clock_gettime(CLOCK_REALTIME, &ts);
                tm t{};
                localtime_r(&ts.tv_sec, &t);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
                int len = std::snprintf(line, sizeof line, "%s.%03ld Record %d of the benchmark run, formatted\n",
                                        stamp, ts.tv_nsec / 1000000, i);
                if (write(fd, line, static_cast<size_t>(len)) != len) break;
            }
            close(fd);
        });
    }
    state.SetItemsProcessed(state.iterations() * n * kRecordsPerProcess);
}

BENCHMARK(BM_fyrccl_multiprocess)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_o_append_multiprocess)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    int rc = benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
        for (const char* n : {"/1", "/4"})
            r.PrintRatio(std::string("BM_fyrccl_multiprocess") + n, std::string("BM_o_append_multiprocess") + n, true);
    });
    logbench::RemoveScratch();
    shm_unlink(("/JQT_SEM_KEY_" + std::to_string(logbench::kMutexKey)).c_str());
    return rc;
}
