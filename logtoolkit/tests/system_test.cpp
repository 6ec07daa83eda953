// The POSIX system layer: mutexes, files, paths, processes and threads.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "CxChars.h"
#include "CxFile.h"
#include "CxFilePath.h"
#include "CxMutex.h"
#include "CxProcess.h"
#include "CxSystem.h"
#include "CxThread.h"
#include "test_support.h"

using namespace fyrccl;

// Locking twice from one thread would hang or fail on a plain mutex, so two locks and two matching
// unlocks show the recursion. Destroy takes the address of the handle in order to null it, and a
// second destroy of the nulled handle answers 'p' with 22 (EINVAL).
TEST(Mutex, is_recursive_and_destroy_clears_the_handle) {
    CxMutexHandle m = nullptr;
    ASSERT_EQ(CxMutexCreate(&m).kind, '-');
    EXPECT_EQ(CxMutexLock(m).kind, '-');
    EXPECT_EQ(CxMutexLock(m).kind, '-');
    EXPECT_EQ(CxMutexUnlock(m).kind, '-');
    EXPECT_EQ(CxMutexUnlock(m).kind, '-');
    EXPECT_EQ(CxMutexDestroy(&m).kind, '-');
    EXPECT_EQ(m, nullptr);
    CxError e = CxMutexDestroy(&m);
    EXPECT_EQ(e.kind, 'p');
    EXPECT_EQ(e.code, 22);
}

TEST(Clock, counts_milliseconds_since_1970) {
    double now = CxSystemTimeMillis();
    // 1.7e12 milliseconds falls in November 2023. A clock that counted seconds would give about
    // 1.7e9 and fail here.
    EXPECT_GT(now, 1.7e12);
    // The cast drops a fraction, so equality holds only for whole milliseconds.
    EXPECT_EQ(now, static_cast<double>(static_cast<int64_t>(now)));
}

TEST(HostName, plain_name_stands_when_the_resolver_does_not_know_it) {
    char plain[256] = "";
    ASSERT_EQ(gethostname(plain, sizeof plain), 0);
    CxSystemSetHostLookup([](const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; });
    char name[256];
    CxError e = CxSystemHostName(name, sizeof name);
    // The hook outlives this call, so it is taken out before the checks; the second lookup below
    // needs the real resolver.
    CxSystemSetHostLookup(nullptr);
    EXPECT_EQ(e.kind, '-');
    EXPECT_STREQ(name, plain);
    // With the machine's own resolver: a name either way.
    e = CxSystemHostName(name, sizeof name);
    EXPECT_EQ(e.kind, '-');
    EXPECT_GT(std::strlen(name), 0u);
}

TEST(Files, write_seek_truncate_size_and_close) {
    fyrtest::TempDir dir;
    std::string path = dir.path() + "/f.log";
    int fd = -1;
    ASSERT_EQ(CxFileOpen(&fd, path.c_str(), O_RDWR | O_CREAT).kind, '-');
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The open was given no mode, so owner-only access is what CxFileOpen chooses itself for a new
    // file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    size_t n = 0;
    ASSERT_EQ(CxFileWrite(fd, "hello", 5, &n).kind, '-');
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(CxFileFlush(fd).kind, '-');
    // Moving past the end does not grow a file: the size stays 5 until something is written there.
    EXPECT_EQ(CxFileSeek(fd, 100, SEEK_SET).kind, '-');
    int64_t size = -1;
    EXPECT_EQ(CxFileSize(fd, &size).kind, '-');
    EXPECT_EQ(size, 5);
    EXPECT_EQ(CxFileSizeByName(path.c_str(), &size).kind, '-');
    EXPECT_EQ(size, 5);
    // No length is passed. With the offset at 100 and 5 bytes in the file, the size of 0
    // afterwards shows that the file is emptied, not cut at the offset.
    EXPECT_EQ(CxFileTruncate(fd).kind, '-');
    EXPECT_EQ(CxFileSize(fd, &size).kind, '-');
    EXPECT_EQ(size, 0);
    CxFileStatRecord rec{};
    EXPECT_EQ(CxFileStat(&rec, path.c_str()).kind, '-');
    EXPECT_EQ(rec.size, 0);
    EXPECT_GT(rec.modifyTime, 0);
    EXPECT_EQ(CxFileClose(&fd).kind, '-');
    // The descriptor is reset through its pointer, so a number the system may hand out again is
    // not kept.
    EXPECT_EQ(fd, -1);
}

TEST(Files, failures_carry_the_right_error_kind) {
    int fd = -1;
    CxError e = CxFileOpen(&fd, "/nonexistent/dir/x", O_RDONLY);
    EXPECT_EQ(e.kind, 'p');
    EXPECT_EQ(e.code, ENOENT);
    // 12345 stands for a descriptor this process does not have open.
    EXPECT_EQ(CxFileFlush(12345).code, EBADF);
    int bad = 12345;
    e = CxFileClose(&bad);
    EXPECT_EQ(e.kind, 'p');
    // The descriptor is cleared even when the close fails.
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(CxFileStat(nullptr, "").code, 22);
    CxFileStatRecord rec{};
    EXPECT_EQ(CxFileStat(&rec, "").code, 22);
    // A failed delete or rename is of kind 'w', where a failed open is 'p'.
    EXPECT_EQ(CxFileDelete("/nonexistent/x").kind, 'w');
    EXPECT_EQ(CxFileRename("/nonexistent/x", "/nonexistent/y").kind, 'w');
}

// The facts of an open file and of its name agree; a directory is no
// regular file, and the file moved away is no longer what the name shows.
TEST(Files, facts_of_an_open_file_and_of_its_name) {
    fyrtest::TempDir dir;
    std::string path = dir.path() + "/f.log";
    int fd = -1;
    ASSERT_EQ(CxFileOpen(&fd, path.c_str(), O_RDWR | O_CREAT | O_APPEND).kind, '-');
    size_t n = 0;
    ASSERT_EQ(CxFileWrite(fd, "hello", 5, &n).kind, '-');
    CxFileFactsRecord open{}, named{};
    ASSERT_EQ(CxFileFacts(fd, &open).kind, '-');
    ASSERT_EQ(CxFileFactsByName(path.c_str(), &named).kind, '-');
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(open.regular && named.regular);
    EXPECT_EQ(open.size, 5);
    EXPECT_EQ(named.size, 5);
    // Inode and device together identify a file, whatever name it has. Comparing them tells
    // whether an open descriptor and a path still mean the same file.
    EXPECT_EQ(open.inode, static_cast<uint64_t>(st.st_ino));
    EXPECT_EQ(open.device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(named.inode, open.inode);
    EXPECT_EQ(named.device, open.device);
    // Asking about a directory succeeds; only the regular flag tells it from a file.
    ASSERT_EQ(CxFileFactsByName(dir.path().c_str(), &named).kind, '-');
    EXPECT_FALSE(named.regular);
    ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
    EXPECT_EQ(CxFileFactsByName(path.c_str(), &named).code, ENOENT);
    // An empty name is refused as an argument (EINVAL), unlike a name that is not there (ENOENT).
    EXPECT_EQ(CxFileFactsByName("", &named).code, EINVAL);
    EXPECT_EQ(CxFileFacts(-1, &open).code, EBADF);
    EXPECT_EQ(CxFileClose(&fd).kind, '-');
}

TEST(Files, rename_replaces_and_delete_removes) {
    fyrtest::TempDir dir;
    std::string a = dir.Write("a", "A");
    std::string b = dir.Write("b", "BB");
    EXPECT_EQ(CxFileRename(a.c_str(), b.c_str()).kind, '-');
    int64_t size = 0;
    EXPECT_EQ(CxFileSizeByName(b.c_str(), &size).kind, '-');
    // The files hold one and two bytes, so a size of 1 under b's name shows that a's content took
    // its place.
    EXPECT_EQ(size, 1);
    EXPECT_EQ(CxFileDelete(b.c_str()).kind, '-');
    EXPECT_NE(CxFileSizeByName(b.c_str(), &size).kind, '-');
}

TEST(Paths, native_names_stay_as_they_are_here) {
    char buf[64];
    EXPECT_TRUE(CxFileNativePath("/var/log/x.log", buf, sizeof buf));
    EXPECT_STREQ(buf, "/var/log/x.log");
    EXPECT_TRUE(CxFileNativePath("logs/x.log", buf, sizeof buf));
    EXPECT_STREQ(buf, "logs/x.log");
    EXPECT_FALSE(CxFileNativePath(nullptr, buf, sizeof buf));
    char small[4];
    EXPECT_FALSE(CxFileNativePath("/var/log", small, sizeof small));  // never a cut name
    EXPECT_TRUE(CxFileRootPath("", buf, sizeof buf));
    EXPECT_STREQ(buf, "/");
}

TEST(Paths, records_use_forward_separators) {
    CxFilePathRecord r;
    // The text is a\b/c\d.log: 11 characters with separators at 1, 3 and 5. The parent is cut at
    // 5, which leaves "a/b/c" with its last separator at 3.
    ASSERT_TRUE(CxFilePathInit(&r, "a\\b/c\\d.log"));
    EXPECT_STREQ(r.text, "a/b/c/d.log");
    EXPECT_EQ(r.length, 11);
    EXPECT_EQ(r.lastSeparator, 5);
    CxFilePathRecord p;
    ASSERT_TRUE(CxFilePathParent(&r, &p));
    EXPECT_STREQ(p.text, "a/b/c");
    EXPECT_EQ(p.lastSeparator, 3);
    std::string tooLong(261, 'x');
    EXPECT_FALSE(CxFilePathInit(&r, tooLong.c_str()));
    // A length of -1 marks a record without a path, and the queries below answer 22 for it. These
    // path calls return a bare error number, 0 for success.
    EXPECT_EQ(r.length, -1);
    EXPECT_FALSE(CxFilePathInit(&r, nullptr));
    EXPECT_EQ(CxFilePathIsDir(&r), 22);
    EXPECT_EQ(CxFilePathExists(&r), 22);
}

TEST(Paths, make_dirs_creates_missing_levels_and_refuses_a_file) {
    fyrtest::TempDir dir;
    CxFilePathRecord r;
    ASSERT_TRUE(CxFilePathInit(&r, (dir.path() + "/one/two/three").c_str()));
    EXPECT_EQ(CxFilePathIsDir(&r), 2);
    EXPECT_EQ(CxFilePathMakeDirs(&r, 0700), 0);
    EXPECT_EQ(CxFilePathIsDir(&r), 0);
    // Levels that already exist are no error, so the call can be repeated.
    EXPECT_EQ(CxFilePathMakeDirs(&r, 0700), 0);
    std::string file = dir.Write("plain", "x");
    ASSERT_TRUE(CxFilePathInit(&r, file.c_str()));
    // 20 is ENOTDIR: the path exists but is a plain file, which is left in place.
    EXPECT_EQ(CxFilePathMakeDirs(&r, 0700), 20);
    EXPECT_EQ(CxFilePathExists(&r), 0);
}

TEST(Chars, ascii_classes) {
    EXPECT_TRUE(CxCharsIsDigit('0') && CxCharsIsDigit('9') && !CxCharsIsDigit('a'));
    EXPECT_TRUE(CxCharsIsDecimalDigit('5') && !CxCharsIsDecimalDigit('/'));
    // 0xE9 is a letter in Latin-1 but lies beyond ASCII, so it does not count.
    EXPECT_TRUE(CxCharsIsLetter('A') && CxCharsIsLetter('z') && !CxCharsIsLetter('1') && !CxCharsIsLetter(0xE9));
}

TEST(Process, starts_a_child_with_arguments_as_given) {
    fyrtest::TempDir dir;
    std::string out = dir.path() + "/out";
    // The list starts after the program's name and ends with a null. For sh -c the word after the
    // script becomes $0, so "a b;c" is $1 and the output path $2. Passed through another shell, "a
    // b;c" would be split at the space and the semicolon.
    const char* args[] = {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b;c", out.c_str(), nullptr};
    CxProcessHandle child = 0;
    ASSERT_EQ(CxProcessStart(&child, "sh", args).kind, '-');
    int status = 0;
    // The output is complete only once the child has ended, so the wait comes before the size
    // check.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(CxProcessClose(&child).kind, '-');
    int64_t size = 0;
    EXPECT_EQ(CxFileSizeByName(out.c_str(), &size).kind, '-');
    EXPECT_EQ(size, 5);  // "a b;c" arrived as one argument
    EXPECT_EQ(CxProcessStart(&child, "", args).code, 22);
    // A program that cannot be started is reported by the start call itself, not through a child's
    // exit status.
    EXPECT_EQ(CxProcessStart(&child, "/nonexistent/prog", args).kind, 'w');
    EXPECT_EQ(CxProcessClose(nullptr).code, 22);
}

// A program named without a directory is looked for in the absolute PATH
// entries only: one put in the current directory (an empty or relative
// entry) must not run.
TEST(Process, program_is_not_taken_from_the_current_directory) {
    fyrtest::TempDir dir;
    const std::string marker = dir.path() + "/ran";
    ASSERT_EQ(mkdir((dir.path() + "/bin").c_str(), 0755), 0);
    // The first probe is within reach of an empty or "." entry, the second of the relative "bin"
    // and of the absolute path used last.
    for (const char* where : {"/fyrccl_probe", "/bin/fyrccl_probe"}) {
        // The temporary stream closes the script at the end of this statement; a file still open
        // for writing may be refused execution.
        std::ofstream(dir.path() + where) << "#!/bin/sh\necho \"$0\" >> '" << marker << "'\n";
        ASSERT_EQ(chmod((dir.path() + where).c_str(), 0755), 0);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const char* oldPath = std::getenv("PATH");
    const bool hadPath = oldPath != nullptr;
    // Copied because setenv may invalidate the pointer from getenv. hadPath keeps an unset PATH
    // apart from an empty one.
    const std::string savedPath = hadPath ? oldPath : "";
    const char* none[] = {nullptr};
    auto start = [&](const std::string& path) {
        setenv("PATH", path.c_str(), 1);
        CxProcessHandle child = 0;
        CxError e = CxProcessStart(&child, "fyrccl_probe", none);
        int status = 0;
        // Waiting for a started child makes sure its line is in the marker before that is read.
        if (e.kind == '-') waitpid(child, &status, 0);
        return e;
    };
    for (const char* path : {":/usr/bin", ".:/usr/bin", "bin:/usr/bin"}) {
        CxError e = start(path);
        EXPECT_EQ(e.kind, 'w') << path;
        EXPECT_EQ(e.code, ENOENT) << path;
    }
    // The result is only kept here and checked after PATH and the directory are restored, so a
    // failed check cannot leave them changed for later tests.
    CxError found = start("/nonexistent:" + dir.path() + "/bin");
    if (hadPath) setenv("PATH", savedPath.c_str(), 1);
    else unsetenv("PATH");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(found.kind, '-');
    std::ifstream in(marker);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each probe that runs appends its own path. Exactly one line therefore shows that none of the
    // three earlier starts ran anything, and that the absolute entry was used.
    EXPECT_EQ(all, dir.path() + "/bin/fyrccl_probe\n");
}

TEST(Process, environment_pid_and_directory) {
    setenv("FYRCCL_TEST_VAR", "v1", 1);
    EXPECT_STREQ(CxProcessGetEnv("FYRCCL_TEST_VAR"), "v1");
    EXPECT_EQ(CxProcessGetEnv("FYRCCL_NO_SUCH_VAR"), nullptr);
    EXPECT_EQ(CxProcessGetPid(), getpid());
    char cwd[4096];
    EXPECT_EQ(CxProcessGetCwd(cwd, sizeof cwd).kind, '-');
    EXPECT_GT(std::strlen(cwd), 0u);
    // Filled beforehand, so the empty string afterwards shows that a failed call clears the buffer
    // instead of leaving old or cut text.
    char tiny[2] = "x";
    EXPECT_EQ(CxProcessGetCwd(tiny, sizeof tiny).kind, 'p');
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(CxProcessGetCwd(nullptr, 10).code, 22);
}

TEST(Threads, start_runs_the_routine_and_join_waits) {
    EXPECT_TRUE(CxThreadInit());
    // Static, so that the routine can reach it without a capture; 0 means the thread has not
    // stored its id yet.
    static std::atomic<uint64_t> seen{0};
    CxThreadHandle t;
    ASSERT_EQ(CxThreadStart(&t, 0, [](void*) -> void* {
                  // The pause makes it likely that the join begins while the thread still runs. A
                  // join that did not wait would then find seen at 0.
                  CxThreadSleep(5);
                  seen = CxThreadSelf();
                  return nullptr;
              }, nullptr).kind,
              '-');
    EXPECT_EQ(CxThreadJoin(t).kind, '-');
    EXPECT_NE(seen.load(), 0u);
    EXPECT_NE(seen.load(), CxThreadSelf());
}
