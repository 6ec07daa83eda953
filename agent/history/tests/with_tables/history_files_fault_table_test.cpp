// History files under what real disks and careless operators do, read back
// through the tables: two agents writing the same event log (and archiving
// it), an archiver that keeps failing, a data file kept elsewhere through
// a symbolic link, and a queue-history header whose entries lie. No row
// is lost without a message, torn, shifted or shown twice.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "history_tables_fixture.h"
#include "vog/harness.h"

namespace {

using histfiles_test::kEventData;
using histfiles_test::kEventRow;
using histfiles_test::Slurp;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class HistoryFault : public histfiles_test::HistoryTables {
 protected:
  // One event-log row; the reason tells writer and sequence apart.
  std::string EventRow(int reason) const { return HistoryTables::EventRow(reason, reason); }
  // The stand-in archiver: appends the data file to the archive and empties
  // it (status 0), or fails with `status`; every run leaves a line.
  void Archiver(int status) {
    const std::string bin = dir_ + "/bin";
    mkdir(bin.c_str(), 0700);
    std::ofstream script(bin + "/vogrloff", std::ios::trunc);
    script << "#!/bin/sh\necho run >> '" << dir_ << "/runs'\n";
    if (status == 0) script << "for last; do :; done\ncat \"$last\" >> \"$last.arc\"\n: > \"$last\"\n";
    script << "exit " << status << "\n";
    script.close();
    chmod((bin + "/vogrloff").c_str(), 0700);
    setenv("VYDPATH", (bin + "/").c_str(), 1);
  }
  // Event reasons of whole rows in `bytes`, in order; -1 for a row whose
  // trailer is not the writer's (a torn or shifted row).
  static std::vector<std::int32_t> RowsIn(const std::string& bytes) {
    std::vector<std::int32_t> reasons;
    for (std::size_t at = 0; at + kEventRow <= bytes.size(); at += kEventRow) {
      VYD_QMEventHRow row;
      std::memcpy(&row, bytes.data() + at + 20, sizeof row);
      std::int32_t samples = 0, interval = 0;
      std::memcpy(&samples, bytes.data() + at + 20 + kEventData, 4);
      std::memcpy(&interval, bytes.data() + at + 24 + kEventData, 4);
      reasons.push_back(samples == 1 && interval == 900 ? row.event_name : -1);
    }
    return reasons;
  }
};

// Two agents pointed at the same event log, each appending and each
// archiving the file when it is full: every row of both is found whole,
// once, in the data file or the archive, and each agent's rows in the order
// it wrote them.
TEST_F(HistoryFault, two_agents_on_one_event_log_lose_no_row) {
  pGOZBaseContainer->iEventLogSize = 1;  // 378 rows, archived several times
  Archiver(0);
  constexpr int kRows = 900;
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      HistoryFiles writer("QMEVENTH", kEventData);
      for (int i = 0; i < kRows; ++i) writer.PutRow(EventRow((w + 1) * 100000 + i).data());
      std::_Exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::int32_t> all = RowsIn(Slurp(Data() + ".arc"));
  const std::vector<std::int32_t> current = RowsIn(Slurp(Data()));
  all.insert(all.end(), current.begin(), current.end());
  EXPECT_EQ(Slurp(Data() + ".arc").size() % kEventRow, 0u);
  EXPECT_EQ(Slurp(Data()).size() % kEventRow, 0u);
  int next[2] = {0, 0};
  int bad = 0;
  for (std::int32_t reason : all) {
    const int w = reason / 100000 - 1;
    if (w < 0 || w > 1 || reason % 100000 != next[w]) {
      ++bad;
      continue;
    }
    ++next[w];
  }
  EXPECT_EQ(bad, 0) << "rows torn, shifted or out of their writer's order";
  EXPECT_EQ(next[0], kRows);
  EXPECT_EQ(next[1], kRows);
  EXPECT_EQ(all.size(), 2u * kRows);
  EXPECT_EQ(Logged().find("VYDMI185E"), std::string::npos);
}

// Two agents of two queue managers share one event log, and a row of the
// other lands between the first row of an event and its continuation row:
// the event table shows each agent its event once, not its continuation
// row again as an event of its own.
TEST_F(HistoryFault, an_event_split_by_another_agents_row_is_shown_once) {
  std::string other = EventRow(7);
  other.replace(0, 128, std::string("QM2::ZB").append(121, ' '));
  HistoryFiles ours("QMEVENTH", kEventData);
  HistoryFiles theirs("QMEVENTH", kEventData);
  const std::string first = EventRow(1);
  ours.PutRow(first.data());     // the event's first row
  theirs.PutRow(other.data());   // the other agent's event
  ours.PutRow(first.data());     // the continuation: id and time repeated
  ours.PutRow(EventRow(2).data());
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{1, 2}));
}

// Another agent writes the same full-to-the-brim event log while ours is
// between an event's first row and its continuation: its row (or its own
// two-row event, which archives the file first) waits for ours to end, so
// our event is never split across the archive, and its continuation never
// starts the new file alone. An event longer than a whole file runs past
// the limit rather than being archived between its rows.
TEST_F(HistoryFault, another_agents_rows_between_an_events_rows_do_not_split_it) {
  pGOZBaseContainer->iEventLogSize = 1;  // 378 rows
  Archiver(0);
  const struct {
    int theirRows;
    int ourRows;
  } cases[] = {{1, 2}, {2, 2}, {0, 380}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theirRows * 1000 + c.ourRows);
    std::remove(Data().c_str());
    std::remove((Data() + ".arc").c_str());
    {
      std::ofstream seed(Data(), std::ios::binary);
      for (int i = 0; i < 374; ++i) seed << std::string(kEventRow, 'r');
    }
    HistoryFiles ours("QMEVENTH", kEventData);
    HistoryFiles theirs("QMEVENTH", kEventData);
    theirs.PutRow(EventRow(9).data());  // 375
    ours.PutRow(EventRow(1).data());    // 376
    ours.KeepTogether(c.ourRows);
    ours.PutRow(EventRow(2).data());  // 377 when both rows fit below the limit
    std::atomic<bool> done{c.theirRows == 0};
    std::thread other([&] {
      if (c.theirRows > 1) theirs.KeepTogether(c.theirRows);
      for (int i = 0; i < c.theirRows; ++i) theirs.PutRow(EventRow(8).data());
      done = true;
    });
    // Give the other writer its chance to get in between.
    for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 1; i < c.ourRows; ++i) ours.PutRow(EventRow(2).data());  // the continuation
    other.join();
    for (const std::string& file : {Data() + ".arc", Data()}) {
      const std::vector<std::int32_t> rows = RowsIn(Slurp(file));
      std::vector<std::size_t> event;  // where the event's rows are
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == 2) event.push_back(i);
      if (event.empty()) continue;
      ASSERT_EQ(event.size(), static_cast<std::size_t>(c.ourRows)) << file << ": the event split";
      EXPECT_EQ(event.back(), event.front() + c.ourRows - 1) << file << ": another row inside the event";
    }
    std::vector<std::int32_t> all = RowsIn(Slurp(Data() + ".arc"));
    const std::vector<std::int32_t> current = RowsIn(Slurp(Data()));
    all.insert(all.end(), current.begin(), current.end());
    EXPECT_EQ(std::count(all.begin(), all.end(), -1), 374);
    EXPECT_EQ(std::count(all.begin(), all.end(), 8), c.theirRows);
  }
}

// An event's first row lost after the record began: torn on a full disk
// (a file size limit here) and torn again, or its file removed behind the
// writer. The continuation row, written once the cause is gone, is dropped
// with it (and told), not read as an event of its own.
TEST_F(HistoryFault, a_continuation_row_after_its_lost_first_row_is_dropped_too) {
  const struct {
    const char* name;
    bool torn;                          // else the file is removed after the first row
    std::vector<std::int32_t> rowsAfter;  // events in the data file at the end
  } cases[] = {{"torn", true, {1, 3, 4}}, {"file_removed", false, {4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Data().c_str());
    {
      HistoryFiles seed("QMEVENTH", kEventData);
      seed.PutRow(EventRow(1).data());
    }
    const int toldBefore = Count(Logged(), "VYDMI185E Error in writing to " + Data() + " file");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      HistoryFiles writer("QMEVENTH", kEventData);
      writer.PutRow(EventRow(3).data());
      struct rlimit limit {};
      getrlimit(RLIMIT_FSIZE, &limit);
      const rlimit before = limit;
      limit.rlim_cur = 2 * kEventRow + kEventRow / 2;
      if (c.torn) setrlimit(RLIMIT_FSIZE, &limit);
      writer.KeepTogether(2);
      writer.PutRow(EventRow(2).data());  // the first row
      setrlimit(RLIMIT_FSIZE, &before);
      if (!c.torn) std::remove(Data().c_str());
      writer.PutRow(EventRow(2).data());  // the continuation
      writer.PutRow(EventRow(4).data());
      std::fflush(nullptr);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RowsIn(Slurp(Data())), c.rowsAfter);
    EXPECT_EQ(Count(Logged(), "VYDMI185E Error in writing to " + Data() + " file") - toldBefore, 2) << Logged();
  }
}

// While a full event log cannot be archived its rows are dropped: each
// dropped row is told (message 85), none silently.
TEST_F(HistoryFault, rows_dropped_while_the_archive_fails_are_each_told) {
  pGOZBaseContainer->iEventLogSize = 1;
  {
    std::ofstream seed(Data(), std::ios::binary);
    for (int i = 0; i < 378; ++i) seed << std::string(kEventRow, 'r');
  }
  Archiver(1);
  HistoryFiles writer("QMEVENTH", kEventData);
  writer.PutRow(EventRow(1).data());  // written: the first row is not checked
  for (int i = 2; i <= 11; ++i) writer.PutRow(EventRow(i).data());
  EXPECT_EQ(Count(Logged(), "VYDMI185E Error in writing to " + Data() + " file"), 10) << Logged();
}

// The event log kept on another disk through a symbolic link: the rows go
// to the file the link leads to, and the table reads them there.
TEST_F(HistoryFault, a_data_file_kept_elsewhere_through_a_link_is_written_and_read_there) {
  const std::string elsewhere = dir_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink((elsewhere + "/QMEVENTH").c_str(), Data().c_str()), 0);
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    for (int i = 1; i <= 3; ++i) writer.PutRow(EventRow(i).data());
  }
  EXPECT_EQ(RowsIn(Slurp(elsewhere + "/QMEVENTH")), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Logged().find("VYDMI185E"), std::string::npos) << Logged();
}

// The event log removed, or removed and made a directory, behind the
// running writer: the next row starts a new file (or is told lost) at
// once, not a hundred rows later.
TEST_F(HistoryFault, a_data_file_removed_behind_the_writer_loses_no_row_silently) {
  HistoryFiles writer("QMEVENTH", kEventData);
  writer.PutRow(EventRow(1).data());
  ASSERT_EQ(std::remove(Data().c_str()), 0);
  writer.PutRow(EventRow(2).data());
  writer.PutRow(EventRow(3).data());
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(Count(Logged(), "VYDMI185E Error in writing to " + Data() + " file"), 1);
  ASSERT_EQ(std::remove(Data().c_str()), 0);
  ASSERT_EQ(mkdir(Data().c_str(), 0700), 0);
  writer.PutRow(EventRow(4).data());
  writer.PutRow(EventRow(5).data());
  EXPECT_NE(Logged().find("VYDMI184E Error in opening " + Data() + " file"), std::string::npos);
  EXPECT_EQ(Count(Logged(), "VYDMI185E Error in writing to " + Data() + " file"), 3);
  ASSERT_EQ(rmdir(Data().c_str()), 0);
  writer.PutRow(EventRow(6).data());
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{6}));
}

// A queue-history header with an entry whose offset or length lies
// (negative, beyond any row, too large for a number): the layout cannot be
// trusted, so the table shows no rows rather than rows shifted by the
// entry it would skip.
TEST_F(HistoryFault, a_header_entry_that_lies_refuses_the_layout) {
  constexpr int kQueueData = 612;
  std::string rows;
  for (int i = 0; i < 3; ++i) {
    std::string data(kQueueData, ' ');
    std::memcpy(&data[0], origin_->OriginNode(), 128);
    data.replace(176, 7, "PAY.IN ");
    data.replace(224, 16, "126120110101000" + std::to_string(i));
    rows += std::string(20, '\0') + data + std::string(8, '\0');
  }
  std::ofstream(dir_ + "/QMQ_LH", std::ios::binary) << rows;
  const std::string head = "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMQ_LH.originnode(char,20,612)\tSAMPLES(int,632,4)\t";
  struct Case {
    const char* name;
    std::string last;
    std::size_t rows;
  } cases[] = {
      {"sound", "INTERVAL(int,636,4)", 3},
      {"negative_offset", "INTERVAL(int,-4,4)", 0},
      {"negative_length", "INTERVAL(int,636,-4)", 0},
      {"offset_overflows", "INTERVAL(int,99999999999999999999999,4)", 0},
      {"length_overflows", "INTERVAL(int,636,4294967296)", 0},
      {"not_a_number", "INTERVAL(int,636,four)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ + "/QMQ_LH.hdr", std::ios::trunc) << head << c.last << "\r\n";
    vog::TestRequest::Options o;
    o.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
    vog::TestRequest request("QMQ_LH", o);
    ASSERT_TRUE(request.ok());
    const std::vector<std::string> got = request.Sample();
    EXPECT_EQ(got.size(), c.rows);
    std::set<std::string> times;
    for (const std::string& r : got) times.insert(r.substr(224, 16));
    EXPECT_EQ(times.size(), got.size()) << "a row shown twice";
  }
}

}  // namespace
