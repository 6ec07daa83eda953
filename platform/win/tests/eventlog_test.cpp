/*
 * Drives the event-source calls and checks what they leave in the log file, read back through
 * win::ReadEventLog or as raw lines. The fixture gives each test its own directory and points
 * VYD_EVENTLOG_FILE into it; one test drops that variable to reach the default path. Most tests
 * register a source, report entries, deregister and then compare the log with what went in. Others
 * provoke trouble: wrong handles, several writers at once, a write cut short, a full log, a FIFO,
 * oversized input. The variables belong to the whole process, so the tests rely on running one
 * after another.
 */
#include "win/eventlog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "win/error.h"
#include "win/sync.h"
#include "win/thread.h"
#include "file_size_limit.h"

namespace {

class EventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyd-evlog-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array, and the
    // directory it makes is open to its owner only.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/events.log";
    setenv("VYD_EVENTLOG_FILE", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VYD_EVENTLOG_FILE");
    std::filesystem::remove_all(dir_);
  }
  // The file is only named here, not created, so a test can check that nothing was written or put
  // a FIFO in its place.
  std::string dir_, file_;
};

// An event source is no kernel object: the calls of kernel handles refuse
// it and leave it open, so only DeregisterEventSource ends it.
TEST_F(EventLog, kernel_handle_calls_refuse_an_event_source_and_leave_it_open) {
  struct Case {
    const char* call;
    std::function<bool(HANDLE)> refused;
  } cases[] = {
      {"CloseHandle", [](HANDLE h) { return !CloseHandle(h); }},
      {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }},
      {"WaitForMultipleObjects",
       [](HANDLE h) {
         // The event is not signalled, so a wait that accepted both handles would time out.
         // WAIT_FAILED can then only come from the event source in second place.
         HANDLE both[] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), h};
         const DWORD r = WaitForMultipleObjects(2, both, FALSE, 0);
         // The loop below reads the last error only after this returns, so the check relies on a
         // successful CloseHandle leaving that error alone.
         CloseHandle(both[0]);
         return r == WAIT_FAILED;
       }},
      {"SignalObjectAndWait",
       [](HANDLE h) {
         HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
         // The source is the object to signal here and the event the one to wait on, so the
         // refusal concerns the first argument.
         const DWORD r = SignalObjectAndWait(h, e, 0, FALSE);
         CloseHandle(e);
         return r == WAIT_FAILED;
       }},
      {"DuplicateHandle",
       [](HANDLE h) {
         HANDLE copy = nullptr;
         return !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS) &&
                copy == nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A new source for each case keeps a call that did close its handle from spoiling the cases
    // after it.
    HANDLE h = RegisterEventSource(nullptr, "VYD");
    ASSERT_NE(h, nullptr);
    // Clears the error first, so that a value left by an earlier case cannot pass for this one's.
    SetLastError(0);
    EXPECT_TRUE(c.refused(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A report that still succeeds is the proof that the refused call left the source open.
    EXPECT_TRUE(ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(DeregisterEventSource(h));
  }
}

TEST_F(EventLog, entry_is_one_parseable_line_with_its_strings_kept_exactly) {
  HANDLE h = RegisterEventSource(nullptr, "Vantrel Quendar VYD Agent");
  ASSERT_NE(h, nullptr);
  LPCSTR strings[] = {"QM1", "tab\there\nnewline", "back\\slash", ""};
  // The leading zero byte shows that the data is taken by its length and not as a C string, which
  // would end at once.
  unsigned char data[] = {0x00, 0xAB, 0x7f};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 3, 0xC0002C24u, nullptr, 4, sizeof data, strings, data));
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 0, 0x400030D4u, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_TRUE(DeregisterEventSource(h));

  std::ifstream in(file_);
  std::string first, second, extra;
  ASSERT_TRUE(std::getline(in, first));
  ASSERT_TRUE(std::getline(in, second));
  // The newline inside the second string must not start a line of its own: two reports give two
  // lines.
  EXPECT_FALSE(std::getline(in, extra));
  // The search begins at the tab before the source name because the time and pid in front of it
  // differ from run to run. In the file a tab inside a string is a backslash and a t, and a
  // backslash is doubled, so real tabs only separate fields.
  EXPECT_NE(first.find("\tVantrel Quendar VYD Agent\tERROR\t3\t0xC0002C24\t00ab7f\tQM1\ttab\\there\\nnewline\t"
                       "back\\\\slash\t"),
            std::string::npos)
      << first;

  auto entries = win::ReadEventLog(file_);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].pid, static_cast<DWORD>(getpid()));
  EXPECT_EQ(entries[0].source, "Vantrel Quendar VYD Agent");
  EXPECT_EQ(entries[0].type, "ERROR");
  EXPECT_EQ(entries[0].category, 3);
  EXPECT_EQ(entries[0].event_id, 0xC0002C24u);
  EXPECT_EQ(entries[0].data_hex, "00ab7f");
  EXPECT_EQ(entries[0].strings, (std::vector<std::string>{"QM1", "tab\there\nnewline", "back\\slash", ""}));
  EXPECT_EQ(entries[1].type, "INFORMATION");
  // An entry without data still fills its field, with a dash.
  EXPECT_EQ(entries[1].data_hex, "-");
  EXPECT_TRUE(entries[1].strings.empty());
  // Date 10, T 1, time of day 8, point 1, milliseconds 3 and Z 1 make 24 characters.
  EXPECT_EQ(entries[1].time.size(), 24u);  // 2026-12-14T18:51:38.123Z
  EXPECT_EQ(entries[1].time.back(), 'Z');

  struct stat st{};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLog, type_names_cover_every_entry_type) {
  HANDLE h = RegisterEventSourceA("", "src");
  ASSERT_NE(h, nullptr);
  // The last case has no name of its own and is expected as its decimal number: 0x40 is 4 x 16 =
  // 64.
  struct Case {
    WORD type;
    const char* name;
  } cases[] = {{EVENTLOG_SUCCESS, "SUCCESS"},           {EVENTLOG_ERROR_TYPE, "ERROR"},
               {EVENTLOG_WARNING_TYPE, "WARNING"},      {EVENTLOG_INFORMATION_TYPE, "INFORMATION"},
               {EVENTLOG_AUDIT_SUCCESS, "AUDIT_SUCCESS"}, {EVENTLOG_AUDIT_FAILURE, "AUDIT_FAILURE"},
               {0x40, "64"}};
  for (const Case& c : cases) ASSERT_TRUE(ReportEventA(h, c.type, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  DeregisterEventSource(h);
  auto entries = win::ReadEventLog(file_);
  // Has to stop the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].type, cases[i].name);
}

TEST_F(EventLog, bad_sources_and_handles_are_refused) {
  EXPECT_EQ(RegisterEventSource("otherhost", "src"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(RegisterEventSource(nullptr, ""), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE h = RegisterEventSource(nullptr, "src");
  // Two strings are announced but no array is given. The handle is still good at this point, so
  // the error names the parameter and not the handle.
  EXPECT_FALSE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 2, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(DeregisterEventSource(h));
  // The arguments are in order this time, which leaves the closed handle as the only reason to
  // refuse.
  EXPECT_FALSE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeregisterEventSource(h));

  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);  // not an event source
  EXPECT_FALSE(ReportEvent(event, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  // Neither registering a source nor a refused report creates the log file.
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(EventLog, concurrent_reports_never_mix_lines) {
  HANDLE h = RegisterEventSource(nullptr, "src");
  // Long lines make it likely that writes which are not kept apart would show up as a broken
  // entry.
  std::string big(3000, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The number and the pointer array live in the thread for all 50 reports, and t is captured
      // by value because the loop goes on changing it.
      std::string mine = std::to_string(t);
      LPCSTR strings[] = {mine.c_str(), big.c_str()};
      for (int i = 0; i < 50; ++i) ReportEvent(h, EVENTLOG_WARNING_TYPE, 0, 7, nullptr, 2, 0, strings, nullptr);
    });
  for (auto& th : threads) th.join();
  DeregisterEventSource(h);
  auto entries = win::ReadEventLog(file_);
  // The threads do not check their reports; 4 x 50 = 200 entries here shows that none was lost.
  ASSERT_EQ(entries.size(), 200u);
  for (const auto& e : entries) {
    ASSERT_EQ(e.strings.size(), 2u);
    EXPECT_EQ(e.strings[1], big);
  }
}

TEST_F(EventLog, default_file_lives_in_the_private_runtime_directory) {
  unsetenv("VYD_EVENTLOG_FILE");
  // The test does not create this directory. The calls under test have to, and the chmod further
  // down needs it to exist.
  std::string runtime = dir_ + "/rt";
  setenv("VYD_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(win::EventLogPath(), runtime + "/eventlog.log");
  HANDLE h = RegisterEventSource(nullptr, "src");
  EXPECT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(win::ReadEventLog(runtime + "/eventlog.log").size(), 1u);

  ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);  // no longer private: nothing is written
  EXPECT_EQ(win::EventLogPath(), "");
  // The source was registered while the directory was still private, so this refusal shows that
  // the directory is checked when an entry is reported.
  EXPECT_FALSE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DeregisterEventSource(h);
  // TearDown clears only the file variable, so this one is removed here, before a later test can
  // pick it up.
  unsetenv("VYD_RUNTIME_DIR");
}

}  // namespace

namespace {

// An entry cut short (a full disk, a writer that died) must not take the next
// entry with it.
TEST_F(EventLog, an_entry_cut_short_never_swallows_the_next_one) {
  HANDLE h = RegisterEventSource(nullptr, "src");
  ASSERT_NE(h, nullptr);
  LPCSTR one[] = {"first"};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, one, nullptr));

  // A write that stops half-way: the file may grow only a little further.
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // Leaves room for 40 bytes, while the next entry carries 4,000 characters of text: its write can
  // start but not finish.
  FileSizeLimit small(static_cast<rlim_t>(st.st_size) + 40);
  ASSERT_TRUE(small.ok());
  std::string big(4000, 'x');
  LPCSTR two[] = {big.c_str()};
  // Result and error are stored before the limit is lifted, so that neither the lifting nor the
  // checks can change them.
  BOOL written = ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 2, nullptr, 1, 0, two, nullptr);
  DWORD error = GetLastError();
  small.Lift();
  EXPECT_FALSE(written);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_CANTWRITE));

  // A writer of another process that died in the middle of its line.
  LPCSTR three[] = {"third"};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 3, nullptr, 1, 0, three, nullptr));
  { std::ofstream(file_, std::ios::app) << "2024-01-01T00:00:00.000Z\t12\tsrc\tERR"; }
  // The stub above ends inside the type field and without a newline, so an entry simply appended
  // to it would become part of the same line.
  LPCSTR four[] = {"fourth"};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 4, nullptr, 1, 0, four, nullptr));
  DeregisterEventSource(h);

  auto entries = win::ReadEventLog(file_);
  std::vector<DWORD> ids;
  for (const auto& e : entries) ids.push_back(e.event_id);
  // Entry 2 was refused and the dead writer's stub is no entry, which leaves 1, 3 and 4.
  EXPECT_EQ(ids, (std::vector<DWORD>{1, 3, 4}));
  // Remains of a cut line stuck to the front of an entry would make its time longer than 24
  // characters.
  for (const auto& e : entries) EXPECT_EQ(e.time.size(), 24u) << e.time;
}

// The reader takes a path from outside as well: a FIFO there answers at once.
TEST_F(EventLog, reading_a_fifo_returns_at_once) {
  // Nobody opens the FIFO for writing, so an ordinary blocking open for reading would wait without
  // end.
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return win::ReadEventLog(file_).size(); });
  bool done = reader.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!done) {  // release the blocked reader so the test can end
    // Without O_NONBLOCK this open could itself block if the reader is no longer waiting. Opening
    // and closing the write end lets a blocked reader go on to end of file.
    int fd = open(file_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(reader.get(), 0u);
}

// Names and texts from others are among what the agent reports: an entry
// stays one line of plain text that reads back exactly, and the log neither
// grows without end nor takes an entry of any size.

// Writers in several threads (each opening the log for its entry) carry the
// log past its size: the oldest entries go, and the newest of every writer
// stay without a gap, also those that waited while the log was replaced.
TEST_F(EventLog, full_log_drops_its_oldest_entries_and_keeps_every_newer_one) {
  constexpr int kWriters = 4;
  // Has to stay below 1000: ids are writer x 1000 + number, so 2057 is entry 57 of writer 2, and
  // the check below splits them the same way.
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
  // The limit is 20,971,520 bytes. The 800 entries hold 24,000,000 bytes of text alone, so some
  // must have been dropped.
  EXPECT_LE(st.st_size, 20 << 20);
  // The log that replaces the full one must be as private as the first.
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
    // Numbers such as 31, 32 and so on up to 200 pass; 31 followed by 33 means an entry was lost
    // while the log was replaced.
    for (size_t i = 1; i < ids.size(); ++i) ASSERT_EQ(ids[i], ids[i - 1] + 1) << "no entry lost in between";
  }
  // Nothing is left beside the log.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// A string longer than the platform takes, or an entry too large as a
// whole, is refused and writes nothing.
TEST_F(EventLog, oversized_strings_and_entries_are_refused) {
  HANDLE h = RegisterEventSource(nullptr, "src");
  ASSERT_NE(h, nullptr);
  const std::string longest(31839, 's');
  const std::string over(31840, 's');
  // Each string is of a length that is accepted alone, so only the total of 286,551 bytes can be
  // the reason to refuse.
  std::vector<LPCSTR> many(9, longest.c_str());  // 9 x 31,839 bytes: over 256 KiB
  // 300 x 1,024 = 307,200 bytes, past 256 KiB (262,144) without any string.
  std::vector<unsigned char> data(300 << 10, 0xAB);
  const struct {
    const char* what;
    // In the second case the string that is too long comes after a good one, which must not reach
    // the log either.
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
  // Only the first case was taken, so one entry also proves that the refused ones left nothing
  // behind.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{longest});
}


// A source name or string holding controls a terminal acts on (escape
// sequences, form feed, bell) is written with escapes and read back exactly.
TEST_F(EventLog, control_characters_are_escaped_and_read_back_exactly) {
  const std::string source = "src\x1b]0;title\x07";
  HANDLE h = RegisterEventSource(nullptr, source.c_str());
  ASSERT_NE(h, nullptr);
  // The literals are split because a hex escape swallows every hex digit after it: \x0b followed
  // directly by b would be read as one number. The third string holds a real backslash and must
  // not come back as the letter A.
  const std::string strings[] = {"\x1b[2J\x1b[1;1H", "a\x0b" "b\x0c" "c\x7f", "\\x41 stays as typed", "tab\tand\nline"};
  LPCSTR pointers[] = {strings[0].c_str(), strings[1].c_str(), strings[2].c_str(), strings[3].c_str()};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 4, 0, pointers, nullptr));
  DeregisterEventSource(h);

  std::ifstream in(file_);
  std::string line, extra;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_FALSE(std::getline(in, extra));
  for (char c : line) {
    // Plain char may be signed, and a byte above 0x7F would then compare as negative and look like
    // a control.
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\t' || (u >= 0x20 && u != 0x7F)) << "control byte " << static_cast<int>(u) << " in " << line;
  }
  const auto entries = win::ReadEventLog(file_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, source);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>(std::begin(strings), std::end(strings)));
}

}  // namespace
