// The error log as something else than the queue manager may leave it: a
// file far larger than any log, or a hole of zero bytes without a line end.
// One read must end soon whatever the file holds, and the entries behind
// such a stretch still arrive, once each.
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
      // The first entry's date line is glued to the hole: that entry is lost.
      {"hole_glued_to_an_entry", false, {"NEW2"}},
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

}  // namespace
