// Several processes writing one log file: fyrccl's multi-process file
// handler (named mutex, file check and roll-over per record) against the
// same number of processes appending the same lines with O_APPEND and no
// rotation. Each process first gets ready (the toolkit or the file opened,
// one record written), then all start together; the time is from the start until the last one has
// written its records. Items are records per second over all processes.
//
// A third set of processes appends the same lines as the O_APPEND writers,
// each write under one process-shared robust mutex, which waiters spin for
// and never sleep on, and with nothing else under it: about the most any
// writer can do that serialises every write through a mutex, as the
// multi-process handler must. Its ratio to O_APPEND is about the ceiling
// for the handler's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "logtoolkit_bench.h"
#include "ratio_reporter.h"

namespace {

constexpr int kRecordsPerProcess = 5000;

// Runs ready() and then, once all n children are ready, body() in each of
// them; returns the seconds from the common start until the last one
// finished its work (its exit is not timed), or a negative value when a
// child did not do all its work.
template <class Ready, class Body>
double InProcesses(int n, Ready ready, Body body) {
    int readyPipe[2], goPipe[2], donePipe[2];
    if (pipe(readyPipe) != 0 || pipe(goPipe) != 0 || pipe(donePipe) != 0) return -1;
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            close(readyPipe[0]);
            close(goPipe[1]);
            close(donePipe[0]);
            auto state = ready();
            char c = 'r';
            (void)!write(readyPipe[1], &c, 1);
            c = read(goPipe[0], &c, 1) == 1 && body(state) ? 'y' : 'n';
            (void)!write(donePipe[1], &c, 1);
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(readyPipe[1]);
    close(goPipe[0]);
    close(donePipe[1]);
    char c;
    for (int i = 0; i < n; ++i)
        if (read(readyPipe[0], &c, 1) != 1) break;
    auto start = std::chrono::steady_clock::now();
    std::string go(static_cast<size_t>(n), 'g');
    (void)!write(goPipe[1], go.data(), go.size());
    bool complete = true;
    for (int i = 0; i < n; ++i) complete = read(donePipe[0], &c, 1) == 1 && c == 'y' && complete;
    auto end = std::chrono::steady_clock::now();
    for (pid_t p : pids) waitpid(p, nullptr, 0);
    close(readyPipe[0]);
    close(goPipe[1]);
    close(donePipe[0]);
    return complete ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_fyrccl_multiprocess(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string props = logbench::WriteProps("jqt_multiproc_filehandler", logbench::ScratchDir() + "/mp.log");
    for (auto _ : state) {
        double s = InProcesses(
            n,
            [&] {
                // One record first: the message, number and date formats are
                // made once per process, not per record.
                JqtObj* logger = logbench::OpenFyrcclFrom(props);
                logbench::Info(logger, "args", int32_t{-1}, u"warm-up");
                return logger;
            },
            [](JqtObj* logger) {
                for (int32_t i = 0; i < kRecordsPerProcess; ++i)
                    if (logbench::Info(logger, "args", i, u"benchmark").errorKind != '-') return false;
                return logger != nullptr;
            });
        if (s < 0) state.SkipWithError("a writer failed");
        state.SetIterationTime(s < 0 ? 0 : s);
    }
    state.SetItemsProcessed(state.iterations() * n * kRecordsPerProcess);
}

// Formats the reference writers' line for record i; returns its length.
int FormatLine(char (&line)[128], int i) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
    return std::snprintf(line, sizeof line, "%s.%03ld Record %d of the benchmark run, formatted\n", stamp,
                         ts.tv_nsec / 1000000, i);
}

// The O_APPEND writers; with `mutex`, each write is made holding it.
void AppendInProcesses(benchmark::State& state, const char* fileName, pthread_mutex_t* mutex) {
    const int n = static_cast<int>(state.range(0));
    const std::string file = logbench::ScratchDir() + fileName;
    for (auto _ : state) {
        double s = InProcesses(
            n,
            [&] {
                int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
                (void)!write(fd, "warm-up\n", 8);
                return fd;
            },
            [mutex](int fd) {
                char line[128];
                for (int i = 0; i < kRecordsPerProcess; ++i) {
                    int len = FormatLine(line, i);
                    if (mutex != nullptr) {
                        int rc;
                        while ((rc = pthread_mutex_trylock(mutex)) == EBUSY) __builtin_ia32_pause();
                        if (rc != 0) return false;
                    }
                    bool written = write(fd, line, static_cast<size_t>(len)) == len;
                    if (mutex != nullptr) pthread_mutex_unlock(mutex);
                    if (!written) return false;
                }
                return close(fd) == 0;
            });
        if (s < 0) state.SkipWithError("a writer failed");
        state.SetIterationTime(s < 0 ? 0 : s);
    }
    state.SetItemsProcessed(state.iterations() * n * kRecordsPerProcess);
}

void BM_o_append_multiprocess(benchmark::State& state) { AppendInProcesses(state, "/append.log", nullptr); }

void BM_locked_append_multiprocess(benchmark::State& state) {
    auto* mutex = static_cast<pthread_mutex_t*>(
        mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    pthread_mutexattr_t attr;
    if (mutex == MAP_FAILED || pthread_mutexattr_init(&attr) != 0) {
        state.SkipWithError("no shared mutex");
        return;
    }
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    AppendInProcesses(state, "/locked.log", mutex);
    pthread_mutex_destroy(mutex);
    munmap(mutex, sizeof(pthread_mutex_t));
}

#define MPBENCH(fn) BENCHMARK(fn)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
MPBENCH(BM_fyrccl_multiprocess);
MPBENCH(BM_o_append_multiprocess);
MPBENCH(BM_locked_append_multiprocess);

}  // namespace

int main(int argc, char** argv) {
    int rc = benchratio::Main(argc, argv, [](const benchratio::RatioReporter& r) {
        for (const char* procs : {"/1", "/4"})
            r.PrintRatio(std::string("BM_fyrccl_multiprocess") + procs, std::string("BM_o_append_multiprocess") + procs,
                         true);
        std::printf("(about the ceiling for any writer that holds a mutex across each write:)\n");
        for (const char* procs : {"/1", "/4"})
            r.PrintRatio(std::string("BM_locked_append_multiprocess") + procs,
                         std::string("BM_o_append_multiprocess") + procs, true);
    });
    logbench::RemoveScratch();
    shm_unlink(("/JQT_SEM_KEY_" + std::to_string(logbench::kMutexKey)).c_str());
    return rc;
}
