// The multi-process file handler: forked writers sharing one file through
// the named mutex, a lock holder killed with SIGKILL, lock time-outs, and
// roll-overs that fail half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "output/JqtFileHandler.h"
#include "output/JqtFileOps.h"
#include "output/JqtMPFileHandler.h"
#include "output/JqtMPMutex.h"
#include "output_support.h"

using namespace fyrccl;
using outtest::Exists;
using outtest::ReadFile;

namespace {

using Clock = std::chrono::steady_clock;

// Keys of this test run; children inherit the value, so all agree.
int32_t KeyFor(int n) { return fyrtest::MutexKey(1 + n); }  // slots 1..9

// A toolkit logger "mp.app" writing through a multi-process file handler
// "mp.out" whose records are "T <text>\n".
struct MPWriter {
    JqtObj* logger = nullptr;
    JqtObj* handler = nullptr;

    MPWriter(const std::string& file, int32_t key, int maxSize, int maxFiles) {
        logger = JqtGetObject("mp.app", "jqt_basiclogger");
        JqtSetObjProp(logger, "level", "ALL");
        JqtObj* f = JqtGetObject("mp.fmt", "jqt_basicformatter");
        JqtSetObjProp(f, "dateTimeFormat", "'T'");
        handler = JqtGetObject("mp.out", "jqt_multiproc_filehandler");
        JqtHandlerSetFormatter(handler, f);
        JqtReleaseObject(f);
        JqtSetObjProp(handler, "fileName", file.c_str());
        JqtSetObjProp(handler, "maxFileSize", std::to_string(maxSize).c_str());
        JqtSetObjProp(handler, "maxFiles", std::to_string(maxFiles).c_str());
        JqtSetObjProp(handler, "MPFileSemKey", std::to_string(key).c_str());
        JqtAddListener(logger, handler);
    }
    ~MPWriter() {
        JqtReleaseObject(handler);
        JqtReleaseObject(logger);
    }
    MPWriter(const MPWriter&) = delete;
    MPWriter& operator=(const MPWriter&) = delete;
    JqtFileHandlerRecord* record() const { return static_cast<JqtFileHandlerRecord*>(handler->privateData); }
    JqtLogResult Log(const std::string& text) {
        std::u16string u(text.begin(), text.end());
        return JqtTraceMin(logger, nullptr, nullptr, 0, u"{0}", u.c_str());
    }
};

// Runs body in a child process with its own toolkit; the child's exit code
// is body's result. Children never return into the test runner.
pid_t Spawn(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);  // a stuck child must not hold the suite
        CxError err{'-', 0};
        int rc = JqtOpenToolkit(nullptr, &err) ? body() : 90;
        _exit(rc);
    }
    return pid;
}

// Waits for all children at most limit; kills the rest. Exit codes by pid
// (-1 for a child that had to be killed or died by a signal).
std::map<pid_t, int> WaitAll(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
    std::map<pid_t, int> codes;
    auto deadline = Clock::now() + limit;
    while (codes.size() < pids.size() && Clock::now() < deadline) {
        for (pid_t p : pids) {
            if (codes.count(p)) continue;
            int status = 0;
            if (waitpid(p, &status, WNOHANG) == p) codes[p] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(2000);
    }
    for (pid_t p : pids) {
        if (codes.count(p)) continue;
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
        codes[p] = -1;
    }
    return codes;
}

class MPFileHandler : public ::testing::Test {
  protected:
    void TearDown() override {
        JqtMPSetLockWaitMillis(10000);
        JqtFileOpsSet(nullptr);
        for (int n = 0; n < 8; ++n) JqtMPMutexUnlink(KeyFor(n));
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    fyrtest::TempDir dir_;
};

}  // namespace

TEST_F(MPFileHandler, forked_writers_lose_nothing_interleave_nothing_and_roll_once_per_threshold) {
    constexpr int kWriters = 4, kRecords = 150, kMaxSize = 1000, kMaxFiles = 40;
    const std::string file = Path("mp.log");
    const std::string pad(20, 'x');
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        pids.push_back(Spawn([&, w] {
            MPWriter out(file, KeyFor(0), kMaxSize, kMaxFiles);
            for (int k = 0; k < kRecords; ++k) {
                char body[64];
                std::snprintf(body, sizeof body, "w%d r%04d %s", w, k, pad.c_str());
                if (out.Log(body).errorKind != '-') return 3;
            }
            return 0;
        }));
    }
    for (auto& [pid, code] : WaitAll(pids, std::chrono::seconds(90))) EXPECT_EQ(code, 0) << pid;

    // Oldest backup first, current file last.
    const size_t recordLen = std::string("T w0 r0000 " + pad + "\n").size();
    std::vector<std::string> files;
    for (int i = kMaxFiles - 1; i >= 1; --i) {
        std::string name = Path("mp" + std::to_string(i) + ".log");
        if (!Exists(name)) continue;
        files.push_back(name);
        // Rolled when it reached the limit, exactly once: never a short backup.
        size_t size = ReadFile(name).size();
        EXPECT_GE(size, size_t(kMaxSize)) << name;
        EXPECT_LT(size, kMaxSize + recordLen) << name;
    }
    files.push_back(file);
    EXPECT_LT(files.size(), size_t(kMaxFiles));  // nothing fell off the end
    EXPECT_FALSE(Exists(Path("mp1.log.rolling")));

    const std::regex line("T w(\\d) r(\\d{4}) x{20}");
    std::vector<int> next(kWriters, 0);
    for (const auto& name : files) {
        for (const auto& l : outtest::Lines(ReadFile(name))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << "torn record in " << name << ": " << l;
            int w = std::stoi(m[1]);
            EXPECT_EQ(std::stoi(m[2]), next[w]) << "writer " << w << " in " << name;
            next[w] = std::stoi(m[2]) + 1;
        }
    }
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kRecords) << w;
}

TEST_F(MPFileHandler, writer_killed_holding_the_lock_does_not_stop_the_others) {
    const std::string file = Path("kill.log");
    // A child takes the lock and is killed while it holds it.
    auto killHolder = [&] {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_t holder = Spawn([&] {
            MPWriter out(file, KeyFor(1), 100000, 3);
            out.Log("from the holder");
            JqtMPLockOutcome got = JqtMPLock(out.record());
            char c = got == JqtMPLockOutcome::kOwned || got == JqtMPLockOutcome::kAbandoned ? 'L' : 'F';
            (void)!write(ready[1], &c, 1);
            pause();
            return 0;
        });
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'L');
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    };

    killHolder();
    fyrtest::ToolkitSession session("");
    MPWriter out(file, KeyFor(1), 100000, 3);
    ASSERT_EQ(JqtMPFileHandlerOpen(out.handler).kind, '-');
    auto start = Clock::now();
    EXPECT_EQ(JqtMPLock(out.record()), JqtMPLockOutcome::kAbandoned);
    JqtMPUnlock(out.record());
    EXPECT_EQ(JqtMPLock(out.record()), JqtMPLockOutcome::kOwned);
    JqtMPUnlock(out.record());

    // Through the publish path as well: the record is written, at once.
    killHolder();
    EXPECT_EQ(out.Log("after the crash").errorKind, '-');
    EXPECT_EQ(out.Log("and again").errorKind, '-');
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ReadFile(file), "T from the holder\nT from the holder\nT after the crash\nT and again\n");
}

TEST_F(MPFileHandler, record_not_written_for_want_of_the_lock_reports_an_error) {
    const std::string file = Path("busy.log");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = Spawn([&] {
        MPWriter out(file, KeyFor(2), 100000, 3);
        out.Log("holder");
        JqtMPLock(out.record());
        (void)!write(ready[1], "L", 1);
        char c;
        (void)!read(release[0], &c, 1);
        JqtMPUnlock(out.record());
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    fyrtest::ToolkitSession session("");
    MPWriter out(file, KeyFor(2), 100000, 3);
    JqtMPSetLockWaitMillis(200);
    JqtLogResult r = out.Log("dropped");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ETIMEDOUT);
    (void)!write(release[1], "R", 1);
    EXPECT_EQ(WaitAll({holder}, std::chrono::seconds(10))[holder], 0);
    EXPECT_EQ(out.Log("written").errorKind, '-');
    EXPECT_EQ(ReadFile(file), "T holder\nT written\n");
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(MPFileHandler, roll_writes_a_fresh_backup_and_empties_the_current_file) {
    fyrtest::ToolkitSession session("");
    std::ofstream(Path("two1.log")) << std::string(100, 'S');  // stale and longer
    std::ofstream(Path("two.log")) << std::string(30, 'x');
    MPWriter out(Path("two.log"), KeyFor(3), 20, 2);
    EXPECT_EQ(out.Log("rec").errorKind, '-');
    EXPECT_EQ(ReadFile(Path("two1.log")), std::string(30, 'x'));
    EXPECT_EQ(ReadFile(Path("two.log")), "T rec\n");
    EXPECT_FALSE(Exists(Path("two2.log")));
}

// Bytes that someone outside the handlers appends, or a file that someone
// else empties, count in the roll decision within a few records: the size
// under the mutex is not only what the handlers wrote.
TEST_F(MPFileHandler, roll_decision_sees_changes_made_outside_the_handlers) {
    struct Case {
        const char* what;
        int before;               // records before the change
        std::string change;       // run by a shell in the run's directory
        int after;                // records after it ("T after\n", 8 bytes)
        int limit;                // maxFileSize
        bool rolled;              // backup 1 holds the file as changed
    };
    const Case cases[] = {
        {"appended", 1, "head -c 1000 /dev/zero >> a.log", 20, 100, true},
        // The handlers' own count stays below the limit: only a read of the
        // file finds it full.
        {"appended, under the own count's limit", 3, "head -c 2000 /dev/zero >> a.log", 18, 1000, true},
        {"emptied", 9, ": > a.log", 12, 100, false},
    };
    for (const Case& c : cases) {
        fyrtest::TempDir run_dir;
        const std::string& d = run_dir.path();
        fyrtest::ToolkitSession session("");
        MPWriter out(d + "/a.log", KeyFor(4), c.limit, 3);
        for (int i = 0; i < c.before; ++i) EXPECT_EQ(out.Log("1234567").errorKind, '-') << c.what;
        EXPECT_EQ(std::system(("cd '" + d + "' && " + c.change).c_str()), 0) << c.what;
        for (int i = 0; i < c.after; ++i) EXPECT_EQ(out.Log("after").errorKind, '-') << c.what;
        EXPECT_EQ(Exists(d + "/a1.log"), c.rolled) << c.what;
        if (c.rolled) {
            EXPECT_EQ(ReadFile(d + "/a1.log").substr(0, 10), "T 1234567\n") << c.what;
            EXPECT_GE(ReadFile(d + "/a1.log").size(), 1010u) << c.what;
        } else {
            EXPECT_EQ(ReadFile(d + "/a.log").size(), c.after * 8u) << c.what;
        }
    }
}

namespace {

CxError OpenFailingAside(int* file, const char* name, int flags, int mode) {
    std::string n = name;
    if (n.size() > 8 && n.compare(n.size() - 8, 8, ".rolling") == 0) return CxErrorRuntime(EROFS);
    return JqtFileOpsDefault().open(file, name, flags, mode);
}

}  // namespace

TEST_F(MPFileHandler, failed_copy_leaves_current_file_and_backups_as_they_were) {
    fyrtest::ToolkitSession session("");
    std::ofstream(Path("c1.log")) << "B1\n";
    std::ofstream(Path("c.log")) << std::string(30, 'x');
    // Made before the writer: the writer's tear-down closes its file
    // through them.
    JqtFileOps ops = JqtFileOpsDefault();
    ops.open = OpenFailingAside;
    MPWriter out(Path("c.log"), KeyFor(4), 20, 3);
    JqtFileOpsSet(&ops);
    testing::internal::CaptureStdout();
    JqtLogResult r = out.Log("rec");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, EROFS);
    EXPECT_EQ(printed, "ERR opening " + Path("c1.log") + " pre rollover\n");
    EXPECT_EQ(ReadFile(Path("c1.log")), "B1\n");
    EXPECT_FALSE(Exists(Path("c2.log")));
    EXPECT_EQ(ReadFile(Path("c.log")), std::string(30, 'x') + "T rec\n");
}

TEST_F(MPFileHandler, always_appends_and_keeps_its_first_mutex) {
    fyrtest::ToolkitSession session("");
    std::ofstream(Path("a.log")) << "old\n";
    MPWriter out(Path("a.log"), KeyFor(5), 100000, 3);
    JqtSetObjProp(out.handler, "appending", "false");
    EXPECT_EQ(out.Log("one").errorKind, '-');
    JqtMPMutex* first = out.record()->mutex;
    JqtSetObjProp(out.handler, "MPFileSemKey", std::to_string(KeyFor(6)).c_str());
    EXPECT_EQ(out.Log("two").errorKind, '-');
    EXPECT_EQ(out.record()->mutex, first);
    EXPECT_EQ(ReadFile(Path("a.log")), "old\nT one\nT two\n");
}

TEST_F(MPFileHandler, mutex_of_another_user_is_refused_and_nothing_is_written) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to hand a file to another user";
    char name[64];
    ASSERT_TRUE(JqtMPMutexName(KeyFor(7), name, sizeof name));
    int fd = shm_open((std::string("/") + name).c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);

    fyrtest::ToolkitSession session("");
    MPWriter out(Path("x.log"), KeyFor(7), 100000, 3);
    JqtLogResult r = out.Log("never");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, EACCES);
    EXPECT_FALSE(Exists(Path("x.log")));
}

// Another user who made the mutex's object first and keeps it locked does
// not hold the writer: it is refused at once, not waited for.
TEST_F(MPFileHandler, mutex_of_another_user_held_locked_is_refused_without_waiting) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to hand a file to another user";
    char name[64];
    ASSERT_TRUE(JqtMPMutexName(KeyFor(8), name, sizeof name));
    int fd = shm_open((std::string("/") + name).c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    fyrtest::ToolkitSession session("");
    MPWriter out(Path("y.log"), KeyFor(8), 100000, 3);
    std::promise<JqtLogResult> done;
    std::future<JqtLogResult> result = done.get_future();
    std::thread writer([&] { done.set_value(out.Log("never")); });
    const bool answered = result.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    close(fd);  // lets a writer that waited go on
    writer.join();
    EXPECT_TRUE(answered);
    JqtLogResult r = result.get();
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, EACCES);
    JqtMPMutexUnlink(KeyFor(8));
}

// The object's own lock, kept by some other opener of this user's (stopped
// half-way through setting it up, or another program): the record is
// refused after the lock wait, not held for ever, and the mutex is opened
// at the next record once the lock is free.
TEST_F(MPFileHandler, mutex_kept_locked_by_another_opener_is_waited_for_a_bounded_time) {
    char name[64];
    ASSERT_TRUE(JqtMPMutexName(KeyFor(7), name, sizeof name));
    int fd = shm_open((std::string("/") + name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    fyrtest::ToolkitSession session("");
    MPWriter out(Path("kept.log"), KeyFor(7), 100000, 3);
    JqtMPSetLockWaitMillis(300);
    std::promise<JqtLogResult> done;
    std::future<JqtLogResult> result = done.get_future();
    std::thread writer([&] { done.set_value(out.Log("refused")); });
    const bool answered = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    close(fd);  // lets a writer that waited go on
    writer.join();
    EXPECT_TRUE(answered);
    JqtLogResult r = result.get();
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ETIMEDOUT);
    EXPECT_EQ(out.Log("written").errorKind, '-');
    EXPECT_EQ(ReadFile(Path("kept.log")), "T written\n");
}

namespace {

// File operations of a writer that dies, as if killed, when its countdown
// of operations runs out: the operation it dies at is not carried out.
int g_opsLeft = 0;
void Tick() {
    if (g_opsLeft > 0 && --g_opsLeft == 0) _exit(7);
}
const JqtFileOps& Real() { return JqtFileOpsDefault(); }
const JqtFileOps kDying = {
    [](int* f, const char* n, int fl, int m) { return Tick(), Real().open(f, n, fl, m); },
    [](int f, void* b, size_t c, size_t* r) { return Tick(), Real().read(f, b, c, r); },
    [](int f, const void* d, size_t c, size_t* w) { return Tick(), Real().write(f, d, c, w); },
    [](int f, int64_t o, int w) { return Tick(), Real().seek(f, o, w); },
    [](int f) { return Tick(), Real().truncate(f); },
    [](int f, int64_t* s) { return Tick(), Real().size(f, s); },
    [](int f) { return Tick(), Real().flush(f); },
    [](int* f) { return Tick(), Real().close(f); },
    [](const char* n) { return Tick(), Real().remove(n); },
    [](const char* a, const char* b) { return Tick(), Real().rename(a, b); },
};

}  // namespace

// Whatever file operation of a roll the writer dies at, the records it had
// written, and the next writer's, are each found exactly once, oldest first.
TEST_F(MPFileHandler, writer_killed_at_any_step_of_a_roll_loses_and_repeats_nothing) {
    const int kFiles = 4;
    bool finished = false;
    fyrtest::ToolkitSession session("");
    for (int k = 1; k <= 100 && !finished; ++k) {
        for (int i = 0; i < kFiles; ++i) std::remove(Path(i ? "k" + std::to_string(i) + ".log" : "k.log").c_str());
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = Spawn([&] {
            MPWriter out(Path("k.log"), KeyFor(7), 10, kFiles);
            g_opsLeft = k;
            JqtFileOpsSet(&kDying);
            for (char n = '1'; n <= '3'; ++n) {  // the third rolls
                if (out.Log(std::string("r") + n).errorKind != '-') return 3;
                (void)!write(report[1], &n, 1);
            }
            return 0;
        });
        close(report[1]);
        std::string written;
        char c;
        while (read(report[0], &c, 1) == 1) written.push_back(c);
        close(report[0]);
        int code = WaitAll({child}, std::chrono::seconds(20))[child];
        ASSERT_TRUE(code == 0 || code == 7) << "k=" << k << " code " << code;
        finished = code == 0;
        {
            MPWriter out(Path("k.log"), KeyFor(7), 1000, kFiles);
            EXPECT_EQ(out.Log("after").errorKind, '-') << "k=" << k;
        }
        std::string expected, found;
        for (char n : written) expected += std::string("T r") + n + "\n";
        expected += "T after\n";
        for (int i = kFiles - 1; i >= 0; --i) found += ReadFile(Path(i ? "k" + std::to_string(i) + ".log" : "k.log"));
        EXPECT_EQ(found, expected) << "killed at file operation " << k;
        EXPECT_FALSE(Exists(Path("k1.log.rolled")) || Exists(Path("k1.log.rolling"))) << "k=" << k;
    }
    EXPECT_TRUE(finished) << "every operation of the run was tried";
}

// Someone else moves the file away and starts a new one: the next record
// goes to the file under the name, and the moved file keeps what it had.
TEST_F(MPFileHandler, follows_the_name_after_a_rotation_by_someone_else) {
    fyrtest::ToolkitSession session("");
    MPWriter out(Path("rot.log"), KeyFor(0), 100000, 3);
    EXPECT_EQ(out.Log("before").errorKind, '-');
    ASSERT_EQ(std::rename(Path("rot.log").c_str(), Path("rot.old").c_str()), 0);
    std::ofstream(Path("rot.log")) << "";
    EXPECT_EQ(out.Log("after move").errorKind, '-');
    ASSERT_EQ(std::remove(Path("rot.log").c_str()), 0);
    EXPECT_EQ(out.Log("after delete").errorKind, '-');
    EXPECT_EQ(ReadFile(Path("rot.old")), "T before\n");
    EXPECT_EQ(ReadFile(Path("rot.log")), "T after delete\n");
}

// Runs body in a forked child that shares the caller's toolkit state as it
// was at the fork; waits for it and returns its exit code.
int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        _exit(body());
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process moves the file, removes it, puts another file under the
// name or moves its directory away while the writer keeps the file open and
// has looked at the name once: the next record goes under the name.
TEST_F(MPFileHandler, follows_the_name_after_another_process_moves_or_removes_the_file) {
    struct Case {
        const char* what;
        std::string command;    // run by a shell in the run's directory
        std::string movedTo;    // where the records before went, when kept
        std::string underName;  // what the name holds at the end
    };
    const Case cases[] = {
        {"moved", "mv w/a.log w/a.old", "w/a.old", "T after\n"},
        {"removed", "rm w/a.log", "", "T after\n"},
        {"replaced", "printf 'other\\n' > w/b && mv w/b w/a.log", "", "other\nT after\n"},
        {"directory moved", "mv w w.old && mkdir w", "w.old/a.log", "T after\n"},
        {"mode changed", "chmod 600 w/a.log", "", "T before\nT before\nT after\n"},
    };
    for (const Case& c : cases) {
        fyrtest::TempDir run_dir;
        const std::string& d = run_dir.path();
        ASSERT_EQ(mkdir((d + "/w").c_str(), 0700), 0);
        fyrtest::ToolkitSession session("");
        MPWriter out(d + "/w/a.log", KeyFor(0), 100000, 3);
        EXPECT_EQ(out.Log("before").errorKind, '-') << c.what;
        EXPECT_EQ(out.Log("before").errorKind, '-') << c.what;
        if (!out.record()->watch.active) GTEST_SKIP() << "the kernel gives no file watch here";
        EXPECT_EQ(std::system(("cd '" + d + "' && " + c.command).c_str()), 0) << c.what;
        EXPECT_EQ(out.Log("after").errorKind, '-') << c.what;
        if (!c.movedTo.empty()) {
            EXPECT_EQ(ReadFile(d + "/" + c.movedTo), "T before\nT before\n") << c.what;
        }
        EXPECT_EQ(ReadFile(d + "/w/a.log"), c.underName) << c.what;
    }
}

// A child forked from a writer writes through the handler it inherited:
// each of the two notices a move on its own; the child's records do not
// take the parent's notice away.
TEST_F(MPFileHandler, forked_child_and_parent_each_notice_a_move) {
    fyrtest::ToolkitSession session("");
    MPWriter out(Path("f.log"), KeyFor(0), 100000, 3);
    EXPECT_EQ(out.Log("parent 1").errorKind, '-');
    EXPECT_EQ(out.Log("parent 2").errorKind, '-');
    int rc = InChild([&] {
        if (out.Log("child 1").errorKind != '-') return 1;
        if (std::rename(Path("f.log").c_str(), Path("f.old").c_str()) != 0) return 2;
        return out.Log("child 2").errorKind == '-' ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.Log("parent 3").errorKind, '-');
    EXPECT_EQ(ReadFile(Path("f.old")), "T parent 1\nT parent 2\nT child 1\n");
    EXPECT_EQ(ReadFile(Path("f.log")), "T child 2\nT parent 3\n");
}

// The watch is set up by whichever thread writes first; a move after that
// thread ended is still noticed by the records of the others.
TEST_F(MPFileHandler, notices_a_move_after_the_thread_that_watched_first_ended) {
    fyrtest::ToolkitSession session("");
    MPWriter out(Path("t.log"), KeyFor(0), 100000, 3);
    std::thread first([&] {
        EXPECT_EQ(out.Log("thread 1").errorKind, '-');
        EXPECT_EQ(out.Log("thread 2").errorKind, '-');
    });
    first.join();
    if (!out.record()->watch.active) GTEST_SKIP() << "the kernel gives no file watch here";
    ASSERT_EQ(std::rename(Path("t.log").c_str(), Path("t.old").c_str()), 0);
    EXPECT_EQ(out.Log("main").errorKind, '-');
    EXPECT_EQ(ReadFile(Path("t.old")), "T thread 1\nT thread 2\n");
    EXPECT_EQ(ReadFile(Path("t.log")), "T main\n");
}

TEST_F(MPFileHandler, file_name_over_the_limit_is_reported_not_ignored) {
    fyrtest::ToolkitSession session("");
    MPWriter out(Path(std::string(300, 'n') + ".log"), KeyFor(0), 100000, 3);
    JqtLogResult r = out.Log("lost");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ENAMETOOLONG);
}

// A roll another writer committed and left unfinished is finished by the
// next one whatever file count its properties give, even one that keeps no
// backups or lies at the end of the integers: the copy becomes backup 1.
TEST_F(MPFileHandler, unfinished_roll_is_finished_whatever_the_file_count) {
    for (int count : {0, INT32_MIN}) {
        const std::string tag = count == 0 ? "ua" : "ub";
        std::ofstream(Path(tag + ".log")) << "old\n";
        std::ofstream(Path(tag + "1.log.rolled")) << "old\n";
        fyrtest::ToolkitSession session("");
        MPWriter out(Path(tag + ".log"), KeyFor(6), 100000, count);
        EXPECT_EQ(out.Log("rec").errorKind, '-') << count;
        EXPECT_EQ(ReadFile(Path(tag + "1.log")), "old\n") << count;
        EXPECT_EQ(ReadFile(Path(tag + ".log")), "T rec\n") << count;
        EXPECT_FALSE(Exists(Path(tag + "1.log.rolled"))) << count;
    }
}
