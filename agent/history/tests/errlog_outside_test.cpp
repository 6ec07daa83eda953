// The error log as something else than the queue manager may leave it: a
// file far larger than any log, a hole of zero bytes without a line end, or
// the zero bytes a crash left in front of an entry. One read must end soon
// whatever the file holds, and the entries behind such a stretch still
// arrive, once each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "errlog_world.h"

using errlogtest::Entry;
using errlogtest::LocaleScope;
using errlogtest::World;

namespace {

using Ids = std::vector<std::string>;

// Appends `bytes` zero bytes as a hole: no disk is spent on them.
void AppendHole(const std::string& path, std::int64_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  off_t end = ::lseek(fd, 0, SEEK_END);
  ASSERT_EQ(::ftruncate(fd, end + bytes), 0);
  ::close(fd);
}

TEST(ErrLogOutside, a_huge_stretch_without_entries_is_read_one_window_per_read) {
  const std::int64_t window = ErrLogCollector::kMaxScanBytes;
  struct Case {
    const char* name;
    bool lineEndAfterHole;  // the hole ends its own line, or runs into the next entry's date line
    Ids expected;
  } cases[] = {
      {"hole_then_line_end", true, {"NEW1", "NEW2"}},
      // The first entry's date line is glued to the hole: read all the same.
      {"hole_glued_to_an_entry", false, {"NEW1", "NEW2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope plain(nullptr);
    ErrLogCollector c("QM1");
    World::Write(world.First(), Entry("OLD1"));
    c.read();
    // Replaced by a file that holds 8 windows of zeros before its entries.
    ASSERT_EQ(std::rename(world.First().c_str(), (world.dir + "/gone").c_str()), 0);
    World::Write(world.First(), "");
    AppendHole(world.First(), 8 * window + 123);
    World::Append(world.First(), std::string(k.lineEndAfterHole ? "\n" : "") + Entry("NEW1") + Entry("NEW2"));
    std::int64_t before = 0;
    int reads = 0;
    for (; reads < 20 && world.table.pushed.size() < k.expected.size(); ++reads) {
      c.read();
      EXPECT_LE(c.SavedPosition() - before, window) << "read " << reads;
      EXPECT_GT(c.SavedPosition(), before) << "read " << reads;
      before = c.SavedPosition();
    }
    EXPECT_LE(reads, 10);
    c.read();
    c.read();
    EXPECT_EQ(world.PushedIds(), k.expected);
  }
}

// A system that stopped while the log was written can leave a run of zero
// bytes in it, and the queue manager writes its next entry straight behind
// them. That entry keeps its date and its texts, in either reading mode.
TEST(ErrLogOutside, zero_bytes_left_by_a_crash_hide_no_entry_and_cut_no_text) {
  const std::string zeros(3000, '\0');
  struct Case {
    const char* name;
    const char* icu;  // null: plain mode
    std::string dateLine;
    const char* stamp;
  } cases[] = {
      {"plain", nullptr, "12/14/2026 10:15:00 PM - Process(300.1)", "1261214221500000"},
      {"locale", "de_DE", "27.05.09, 10:00:01 - Process(12.1)", "1090527100001000"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    World world;
    LocaleScope locale(k.icu);
    ErrLogCollector c("QM1");
    World::Write(world.First(), Entry("OLD1"));
    c.read();
    World::Append(world.First(), zeros + k.dateLine + "\nHost(box1)\nAZB7106W: Queue" + zeros +
                                     " 'APP.IN' is full.\nEXPLANATION:\nIt holds" + std::string(1, '\0') +
                                     " its maximum.\n" + zeros + "\n-----\n");
    c.read();
    c.read();
    const auto pushed = world.table.Pushed();
    EXPECT_EQ(pushed.size(), 1u);
    if (pushed.size() != 1) continue;
    EXPECT_EQ(errlogtest::Text(pushed[0].MsgId, 12), "AZB7106W");
    EXPECT_EQ(errlogtest::Text(pushed[0].LogDateTime, 16), k.stamp);
    EXPECT_EQ(errlogtest::Text(pushed[0].MsgText, 128), "Queue 'APP.IN' is full.");
    EXPECT_EQ(errlogtest::Text(pushed[0].InvolvedObj, 64), "APP.IN");
    EXPECT_EQ(errlogtest::Text(pushed[0].Explan, 512), "It holds its maximum.");
    EXPECT_EQ(errlogtest::Text(pushed[0].HostName, 48), "box1");
  }
}

// A queue manager that logged more than one read window before it rolled
// its log over: the old file's rest is read at the rollover, as it is never
// looked at again once the new file is read from its start.
TEST(ErrLogOutside, a_rollover_behind_more_than_one_window_of_entries_loses_none) {
  World world;
  LocaleScope plain(nullptr);
  ErrLogCollector c("QM1");
  World::Write(world.First(), Entry("OLD1"));
  c.read();
  const std::string lines = [] {
    std::string l;
    for (int i = 0; i < 40; ++i) l += std::string(100, 'x') + "\n";
    return l;
  }();
  Ids expected;
  std::string text;
  for (int i = 0; static_cast<std::int64_t>(text.size()) < 2 * ErrLogCollector::kMaxScanBytes + 1000; ++i) {
    expected.push_back("AZB" + std::to_string(10000 + i));
    text += "12/14/2026 10:15:00 PM - Process(300.1)\n" + expected.back() + ": Busy.\nEXPLANATION:\n" + lines +
            "-----\n";
  }
  World::Append(world.First(), text);
  ASSERT_EQ(std::rename(world.First().c_str(), world.Second().c_str()), 0);
  World::Write(world.First(), Entry("NEW1"));
  expected.push_back("NEW1");
  c.read();
  c.read();
  EXPECT_EQ(world.PushedIds(), expected);
}

// A run of zero bytes longer than a window in the old file's rest at a
// rollover: the entries behind it are read too.
TEST(ErrLogOutside, a_rollover_behind_a_window_of_zero_bytes_loses_no_entry) {
  World world;
  LocaleScope plain(nullptr);
  ErrLogCollector c("QM1");
  World::Write(world.First(), Entry("OLD1"));
  c.read();
  World::Append(world.First(), Entry("AZB10001") + std::string(ErrLogCollector::kMaxScanBytes + 4096, '\0') +
                                   Entry("AZB10002"));
  ASSERT_EQ(std::rename(world.First().c_str(), world.Second().c_str()), 0);
  World::Write(world.First(), Entry("NEW1"));
  c.read();
  c.read();
  EXPECT_EQ(world.PushedIds(), (Ids{"AZB10001", "AZB10002", "NEW1"}));
}

}  // namespace
