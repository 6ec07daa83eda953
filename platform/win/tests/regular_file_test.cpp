// Files named from outside (the registry file, the event log, anything the
// agent and the launcher open by a configured name): a FIFO, a device or a
// directory under the name is refused at once and nothing blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "win/eventlog.h"
#include "win/regular_file.h"
#include "win/registry.h"

namespace {

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/winregfileXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir_ + "/dir").c_str(), 0700), 0);
    std::ofstream(dir_ + "/file") << "text";
  }
  void TearDown() override {
    unsetenv("VYD_EVENTLOG_FILE");
    win::registry_reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
};

TEST_F(RegularFile, only_a_regular_file_opens_and_nothing_waits) {
  struct Case {
    std::string path;
    int flags;
    int error;  // 0: opens
  } cases[] = {
      {dir_ + "/file", O_RDONLY, 0},
      {dir_ + "/file", O_WRONLY | O_TRUNC, 0},
      {dir_ + "/new", O_WRONLY | O_CREAT | O_APPEND, 0},
      {dir_ + "/fifo", O_RDONLY, EINVAL},
      {dir_ + "/fifo", O_RDWR | O_CREAT | O_APPEND, EINVAL},
      {"/dev/zero", O_RDONLY, EINVAL},
      {"/dev/null", O_WRONLY | O_TRUNC, EINVAL},
      {dir_ + "/dir", O_RDONLY, EISDIR},
      {dir_ + "/missing", O_RDONLY, ENOENT},
      {"", O_RDONLY, ENOENT},
  };
  auto begin = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
    errno = 0;
    int fd = win::OpenRegularFile(c.path.c_str(), c.flags);
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again for the reads";
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/file").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "truncated once known to be a regular file";
}

TEST_F(RegularFile, registry_file_and_event_log_under_a_fifo_device_or_directory_fail_at_once) {
  const std::string reg = dir_ + "/good.reg";
  std::ofstream(reg) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"V\"=\"1\"\n";
  ASSERT_TRUE(win::registry_load(reg));
  auto begin = std::chrono::steady_clock::now();
  for (const std::string& path : {dir_ + "/fifo", std::string("/dev/zero"), dir_ + "/dir"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(win::registry_load(path));
    EXPECT_FALSE(win::registry_save(path));
    setenv("VYD_EVENTLOG_FILE", path.c_str(), 1);
    HANDLE log = RegisterEventSource(nullptr, "RegularFileTest");
    ASSERT_NE(log, nullptr);
    LPCSTR strings[] = {"entry"};
    EXPECT_FALSE(ReportEvent(log, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(log);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

// The event log named by the environment in a directory others can write:
// a link planted there does not lead the entries into the file it names,
// and a file another user made there in advance gets none of them.
TEST_F(RegularFile, event_log_goes_into_no_link_and_no_file_of_another_user) {
  ASSERT_EQ(symlink((dir_ + "/file").c_str(), (dir_ + "/link.log").c_str()), 0);
  std::ofstream(dir_ + "/foreign.log").flush();
  const bool foreign = chown((dir_ + "/foreign.log").c_str(), 65534, 65534) == 0;  // root only
  for (const std::string& name : {std::string("link.log"), std::string("foreign.log")}) {
    if (name == "foreign.log" && !foreign) continue;
    SCOPED_TRACE(name);
    setenv("VYD_EVENTLOG_FILE", (dir_ + "/" + name).c_str(), 1);
    HANDLE log = RegisterEventSource(nullptr, "RegularFileTest");
    ASSERT_NE(log, nullptr);
    LPCSTR strings[] = {"entry"};
    EXPECT_FALSE(ReportEvent(log, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(log);
  }
  std::string text;
  ASSERT_EQ(win::ReadRegularFile((dir_ + "/file").c_str(), 1000, &text), 0);
  EXPECT_EQ(text, "text");
  ASSERT_EQ(win::ReadRegularFile((dir_ + "/foreign.log").c_str(), 1000, &text), 0);
  EXPECT_EQ(text, "");
}

}  // namespace
