// The event log takes what the agent reports, names and texts from others
// among it: an entry stays one line of plain text that reads back exactly,
// and the log neither grows without end nor takes an entry of any size.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "win/error.h"
#include "win/eventlog.h"

namespace {

class EventLogOutsideText : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyd-evtext-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/events.log";
    setenv("VYD_EVENTLOG_FILE", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VYD_EVENTLOG_FILE");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_, file_;
};

// Writers in several threads (each opening the log for its entry) carry the
// log past its size: the oldest entries go, and the newest of every writer
// stay without a gap, also those that waited while the log was replaced.
TEST_F(EventLogOutsideText, full_log_drops_its_oldest_entries_and_keeps_every_newer_one) {
  constexpr int kWriters = 4;
  constexpr DWORD kEach = 200;
  const std::string text(30000, 'e');  // 200 x 4 x 30,000 bytes: about 24 MB
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      HANDLE h = RegisterEventSource(nullptr, "src");
      LPCSTR strings[] = {text.c_str()};
      for (DWORD i = 1; i <= kEach; ++i)
        EXPECT_TRUE(ReportEvent(h, EVENTLOG_WARNING_TYPE, 0, w * 1000 + i, nullptr, 1, 0, strings, nullptr));
      DeregisterEventSource(h);
    });
  for (auto& t : writers) t.join();

  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_LE(st.st_size, 20 << 20);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto entries = win::ReadEventLog(file_);
  std::map<int, std::vector<DWORD>> kept;  // writer -> its ids in the log, in order
  for (const auto& e : entries) {
    ASSERT_EQ(e.strings.size(), 1u);
    ASSERT_EQ(e.strings[0], text);
    kept[static_cast<int>(e.event_id / 1000)].push_back(e.event_id % 1000);
  }
  ASSERT_EQ(kept.size(), static_cast<size_t>(kWriters));
  for (const auto& [writer, ids] : kept) {
    SCOPED_TRACE(writer);
    EXPECT_GT(ids.front(), 1u) << "the oldest entries went";
    EXPECT_EQ(ids.back(), kEach) << "the newest entry stays";
    for (size_t i = 1; i < ids.size(); ++i) ASSERT_EQ(ids[i], ids[i - 1] + 1) << "no entry lost in between";
  }
  // Nothing is left beside the log.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// A string longer than the platform takes, or an entry too large as a
// whole, is refused and writes nothing.
TEST_F(EventLogOutsideText, oversized_strings_and_entries_are_refused) {
  HANDLE h = RegisterEventSource(nullptr, "src");
  ASSERT_NE(h, nullptr);
  const std::string longest(31839, 's');
  const std::string over(31840, 's');
  std::vector<LPCSTR> many(9, longest.c_str());  // 9 x 31,839 bytes: over 256 KiB
  std::vector<unsigned char> data(300 << 10, 0xAB);
  const struct {
    const char* what;
    std::vector<LPCSTR> strings;
    DWORD dataSize;
    bool taken;
  } cases[] = {
      {"longest string", {longest.c_str()}, 0, true},
      {"string one longer", {"first", over.c_str()}, 0, false},
      {"many long strings", many, 0, false},
      {"large data", {}, static_cast<DWORD>(data.size()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    const BOOL taken = ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, static_cast<WORD>(c.strings.size()),
                                   c.dataSize, const_cast<LPCSTR*>(c.strings.data()), data.data());
    EXPECT_EQ(taken != FALSE, c.taken);
    if (!c.taken) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  DeregisterEventSource(h);
  const auto entries = win::ReadEventLog(file_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{longest});
}


// A source name or string holding controls a terminal acts on (escape
// sequences, form feed, bell) is written with escapes and read back exactly.
TEST_F(EventLogOutsideText, control_characters_are_escaped_and_read_back_exactly) {
  const std::string source = "src\x1b]0;title\x07";
  HANDLE h = RegisterEventSource(nullptr, source.c_str());
  ASSERT_NE(h, nullptr);
  const std::string strings[] = {"\x1b[2J\x1b[1;1H", "a\x0b" "b\x0c" "c\x7f", "\\x41 stays as typed", "tab\tand\nline"};
  LPCSTR pointers[] = {strings[0].c_str(), strings[1].c_str(), strings[2].c_str(), strings[3].c_str()};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 4, 0, pointers, nullptr));
  DeregisterEventSource(h);

  std::ifstream in(file_);
  std::string line, extra;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_FALSE(std::getline(in, extra));
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\t' || (u >= 0x20 && u != 0x7F)) << "control byte " << static_cast<int>(u) << " in " << line;
  }
  const auto entries = win::ReadEventLog(file_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, source);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>(std::begin(strings), std::end(strings)));
}

}  // namespace
