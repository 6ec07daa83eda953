#include "juv/ras1.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.h"

RAS1_UNIT("TraceTest");

namespace {

class Ras1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    RAS1_CaptureStart();
    RAS1_CaptureReset();
  }
  void TearDown() override {
    RAS1_Configure(nullptr);
    RAS1_CaptureStop();
    RAS1_CaptureReset();
  }
};

TEST_F(Ras1Test, spec_sets_unit_flags_and_default) {
  struct Case {
    const char* spec;
    unsigned expected;
  } cases[] = {
      {nullptr, RAS1_ERROR},
      {"", RAS1_ERROR},
      {"TraceTest:0x41", 0x41},
      {"tracetest:65", 0x41},
      {"*:0x10", 0x10},
      {"*:0x10,TraceTest:detail|flow", 0x41},
      {"TraceTest:all,TraceTest:none", 0},
      {"Other:0x41", RAS1_ERROR},
      {" TraceTest : state+error ", 0x90},
      // A number is decimal unless it starts with 0x: a leading zero is no octal.
      {"TraceTest:064", 0x40},
      {"TraceTest:0128", 0x80},
      {"TraceTest:0X51", 0x51},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RAS1_Configure(c.spec)) << (c.spec ? c.spec : "(null)");
    EXPECT_EQ(RAS1_FLAGS(), c.expected) << (c.spec ? c.spec : "(null)");
  }
}

TEST_F(Ras1Test, bad_spec_is_refused_and_keeps_previous_flags) {
  ASSERT_TRUE(RAS1_Configure("TraceTest:0x40"));
  for (const char* bad : {"TraceTest", "TraceTest:loud", ":0x1", "TraceTest:0x1zz", "TraceTest:0x",
                          "TraceTest:0x0x5", "TraceTest:08x", "TraceTest:0x100000000"}) {
    EXPECT_FALSE(RAS1_Configure(bad)) << bad;
    EXPECT_EQ(RAS1_FLAGS(), 0x40u) << bad;
  }
}

TEST_F(Ras1Test, settings_naming_very_many_units_are_taken_at_once) {
  // VYD_TRACE is outside input read at the first trace call of every thread's
  // work: a long list must not hold start-up for seconds.
  std::string spec = "*:0x10";
  for (int i = 0; i < 80000; ++i) spec += ",unit" + std::to_string(i) + ":0x1";
  spec += ",TraceTest:0x41,unit7:0x40";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RAS1_Configure(spec.c_str()));
  EXPECT_EQ(RAS1_FLAGS(), 0x41u);
  static RAS1_Unit seventh{"UNIT7"};
  static RAS1_Unit unnamed{"unit80000"};
  EXPECT_EQ(RAS1_Sync(seventh), 0x40u);  // a later item wins
  EXPECT_EQ(RAS1_Sync(unnamed), 0x10u);
  // Well under a second alone; the bound leaves room for a loaded machine and
  // still fails a walk that grows with the square of the list.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Ras1Test, printf_event_and_dump_reach_the_capture_sink) {
  RAS1_Printf(RAS1__unit, 12, "value %d", 42);
  RAS1_Event(RAS1__unit, 13, RAS1_EV_ENTRY, "Thing::run");
  RAS1_Event(RAS1__unit, 14, RAS1_EV_EXIT, "Thing::run");
  const char bytes[] = "AB\x01";
  RAS1_DUMP(bytes, 3, "buffer");
  std::string text = RAS1_CaptureText();
  EXPECT_NE(text.find("TraceTest,12) value 42\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Thing::run Entry\n"), std::string::npos);
  EXPECT_NE(text.find("Thing::run Exit\n"), std::string::npos);
  EXPECT_NE(text.find("buffer: 3 bytes"), std::string::npos);
  EXPECT_NE(text.find("414201"), std::string::npos);
  EXPECT_NE(text.find("|AB.|"), std::string::npos);
  RAS1_CaptureReset();
  EXPECT_EQ(RAS1_CaptureText(), "");
}

TEST_F(Ras1Test, entry_scope_writes_entry_and_exit_only_under_flow) {
  ASSERT_TRUE(RAS1_Configure("TraceTest:0x01"));
  { RAS1_ENTRY("quiet"); }
  EXPECT_EQ(RAS1_CaptureText(), "");
  ASSERT_TRUE(RAS1_Configure("TraceTest:0x40"));
  { RAS1_ENTRY("loud"); }
  std::string text = RAS1_CaptureText();
  EXPECT_NE(text.find("loud Entry"), std::string::npos);
  EXPECT_LT(text.find("loud Entry"), text.find("loud Exit"));
}

TEST_F(Ras1Test, lines_from_many_threads_stay_whole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) RAS1_PRINTF("thread %d line %d end", t, i);
    });
  for (auto& th : threads) th.join();
  std::istringstream in(RAS1_CaptureText());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    EXPECT_EQ(line.rfind(" end"), line.size() - 4) << line;
  }
  EXPECT_EQ(count, 800);
}

TEST_F(Ras1Test, output_file_receives_lines_when_not_capturing) {
  char path[] = "/tmp/ras1_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  RAS1_CaptureStop();
  ASSERT_TRUE(RAS1_SetOutput(path));
  RAS1_PRINTF("to the file %s", "ok");
  ASSERT_TRUE(RAS1_SetOutput(nullptr));
  std::ifstream f(path);
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("to the file ok\n"), std::string::npos) << content;
  std::remove(path);
  EXPECT_FALSE(RAS1_SetOutput("/nonexistent-dir/trace.log"));
  // A FIFO without a reader, a device or a directory is refused at once.
  std::string fifo = std::string(path) + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* bad : {fifo.c_str(), "/dev/null", "/tmp"}) EXPECT_FALSE(RAS1_SetOutput(bad)) << bad;
  std::remove(fifo.c_str());
}

// A trace named in a directory others can write: a link planted there does
// not lead the trace into the file it names, a file another user made there
// in advance gets none of it, and a new trace file is private whatever the
// umask.
TEST_F(Ras1Test, output_file_is_private_and_goes_through_no_planted_link_or_foreign_file) {
  char dir[] = "/tmp/ras1_own_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string target = std::string(dir) + "/target", link = std::string(dir) + "/link.log",
                    foreign = std::string(dir) + "/foreign.log", fresh = std::string(dir) + "/fresh.log";
  std::ofstream(target) << "kept";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::ofstream(foreign).flush();
  EXPECT_FALSE(RAS1_SetOutput(link.c_str()));
  if (chown(foreign.c_str(), 65534, 65534) == 0) {  // root only
    EXPECT_FALSE(RAS1_SetOutput(foreign.c_str()));
  }
  const mode_t old = umask(0);
  const bool opened = RAS1_SetOutput(fresh.c_str());
  umask(old);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(RAS1_SetOutput(nullptr));
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "kept");
  for (const std::string& f : {target, link, foreign, fresh}) std::remove(f.c_str());
  rmdir(dir);
}

// The disk fills in the middle of a trace line: no piece of it stays to run
// into the next line once there is room again (a file size limit stops the
// file as a full disk does).
TEST_F(Ras1Test, line_cut_short_by_a_full_disk_leaves_no_piece) {
  char path[] = "/tmp/ras1_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  RAS1_CaptureStop();
  ASSERT_TRUE(RAS1_SetOutput(path));
  RAS1_PRINTF("first line");
  struct stat st {};
  ASSERT_EQ(stat(path, &st), 0);
  {
    FileSizeLimit full(static_cast<rlim_t>(st.st_size) + 10);
    ASSERT_TRUE(full.ok());
    RAS1_PRINTF("second line");
  }
  RAS1_PRINTF("third line");
  ASSERT_TRUE(RAS1_SetOutput(nullptr));
  std::ifstream f(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  std::remove(path);
  // Each line is one prefix "(...) " and its text, nothing before it.
  ASSERT_EQ(lines.size(), 2u);
  const char* texts[] = {") first line", ") third line"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i].rfind('('), 0u) << lines[i];
    EXPECT_NE(lines[i].find(texts[i]), std::string::npos) << lines[i];
  }
}

}  // namespace
