// Files whose names come from outside (the properties file, log file names in
// it) are opened only when they are regular files: a FIFO, a device or a
// directory gets a clear error at once, through the exported calls, and the
// toolkit lock is never held waiting on one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <string>

#include "JqtObj.h"
#include "JqtToolkit.h"
#include "fyrccl.h"
#include "output/JqtMPMutex.h"
#include "test_support.h"

namespace {

constexpr auto kPromptly = std::chrono::seconds(1);

JqtLogResult LogError(JqtObj* logger, const char* key, ...) {
    va_list args;
    va_start(args, key);
    JqtLogResult r = ::JqtLogErrorVA(logger, FYRCCL_TEST_BUNDLE, key, args);
    va_end(args);
    return r;
}

struct Odd {
    const char* what;
    std::string path;
    int code;
};

// A FIFO, a device and a directory, in a fresh directory of the test.
std::vector<Odd> OddFiles(const fyrtest::TempDir& dir, const char* zero) {
    std::string fifo = dir.path() + "/pipe.log";
    std::string folder = dir.path() + "/folder.log";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    return {{"fifo", fifo, EINVAL}, {"device", zero, EINVAL}, {"directory", folder, EISDIR}};
}

class Watchdog {
  public:
    Watchdog() { alarm(20); }  // a hang fails the test instead of stalling the suite
    ~Watchdog() { alarm(0); }
};

}  // namespace

TEST(OutsideFiles, properties_file_that_is_no_regular_file_fails_the_open_at_once) {
    Watchdog dog;
    fyrtest::TempDir dir;
    for (const Odd& odd : OddFiles(dir, "/dev/zero")) {
        auto start = std::chrono::steady_clock::now();
        CxError err{'-', 0};
        EXPECT_EQ(::JqtOpenToolkit(odd.path.c_str(), &err), 0) << odd.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly) << odd.what;
        EXPECT_EQ(err.kind, 'p') << odd.what;
        EXPECT_EQ(err.code, odd.code) << odd.what;
        EXPECT_NE(::JqtGetPlatformErrStr(err.kind, err.code), nullptr);
    }
    CxError err{'-', 0};
    EXPECT_EQ(::JqtOpenToolkit(nullptr, &err), 1);  // still usable afterwards
    fyrccl::JqtCloseToolkit();
}

// Each file handler, configured with such a name, opens nothing and returns
// the error with every record, at once.
TEST(OutsideFiles, log_file_that_is_no_regular_file_gives_each_record_an_error) {
    Watchdog dog;
    const int32_t key = fyrtest::MutexKey(11);
    for (const char* cls : {"jqt_filehandler", "jqt_multiproc_filehandler"}) {
        fyrtest::TempDir dir;
        for (const Odd& odd : OddFiles(dir, "/dev/null")) {
            std::string props = dir.Write("odd.properties",
                                          "lg.className = jqt_basiclogger\n"
                                          "lg.listenerNames = hd\n"
                                          "hd.className = " + std::string(cls) + "\n"
                                          "hd.MPFileSemKey = " + std::to_string(key) + "\n"
                                          "hd.fileName = " + odd.path + "\n");
            CxError err{'-', 0};
            ASSERT_EQ(::JqtOpenToolkit(props.c_str(), &err), 1) << cls << " " << odd.what;
            JqtObj* logger = ::JqtGetObject("lg", nullptr);
            ASSERT_NE(logger, nullptr);
            for (int i = 0; i < 2; ++i) {
                auto start = std::chrono::steady_clock::now();
                JqtLogResult r = LogError(logger, "plain");
                EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly) << cls << " " << odd.what;
                EXPECT_EQ(r.errorKind, 'p') << cls << " " << odd.what;
                EXPECT_EQ(r.errorCode, odd.code) << cls << " " << odd.what;
            }
            fyrccl::JqtWithLockVoid([&] { fyrccl::JqtReleaseObject(logger); });
            fyrccl::JqtCloseToolkit();
        }
    }
    fyrccl::JqtMPMutexUnlink(key);
}
