// History files damaged from outside, read back through the tables: a lost
// or damaged header, a data file cut in the middle of a row behind the
// writer, rows an earlier version wrote in another layout, a FIFO in the
// data file's place, and an event log switched off (SET EVENTLOG SIZE 0)
// beside a queue long history. Every row written stays readable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history_tables_fixture.h"
#include "vog/harness.h"

namespace {

using histfiles_test::kEventData;
using histfiles_test::kEventRow;
using histfiles_test::Slurp;

class HistoryHeal : public histfiles_test::HistoryTables {
 protected:
  // One event-log row of its own event id.
  std::string EventRow(int n) const { return HistoryTables::EventRow(n, 2000 + n); }
};

// The header is lost or damaged between two runs of the writer, or behind a
// running one (found at its periodic check): it is written anew, said so in
// the log, and every row is read again.
TEST_F(HistoryHeal, a_lost_or_damaged_header_is_written_anew_and_every_row_read) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& header);
    bool running;  // behind a running writer, else before the next start
  } cases[] = {
      {"removed", [](const std::string& h) { std::remove(h.c_str()); }, false},
      {"emptied", [](const std::string& h) { std::ofstream(h, std::ios::trunc); }, false},
      {"another_layout",
       [](const std::string& h) { std::ofstream(h, std::ios::trunc) << "TMZDIFF(int,0,4)\tQMEVENTH.x(char,4,9000)\r\n"; },
       false},
      {"cut_short", [](const std::string& h) { truncate(h.c_str(), 100); }, true},
      {"removed_while_running", [](const std::string& h) { std::remove(h.c_str()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Data().c_str());
    std::remove(Header().c_str());
    std::vector<std::int32_t> expected;
    {
      HistoryFiles writer("QMEVENTH", kEventData);
      for (int i = 0; i < 3; ++i) {
        writer.PutRow(EventRow(i).data());
        expected.push_back(2000 + i);
      }
      const std::string good = Slurp(Header());
      ASSERT_FALSE(good.empty());
      ASSERT_EQ(Events(), expected);
      c.damage(Header());
      if (c.running) {
        for (int i = 3; i < 103; ++i) {
          writer.PutRow(EventRow(i).data());
          expected.push_back(2000 + i);
        }
        EXPECT_EQ(Slurp(Header()), good);
      }
    }
    if (!c.running) {
      HistoryFiles writer("QMEVENTH", kEventData);
      writer.PutRow(EventRow(3).data());
      expected.push_back(2003);
    }
    EXPECT_EQ(Events(), expected);
    EXPECT_NE(Logged().find("VYDMI184E Error in opening " + Header() + " file"), std::string::npos);
  }
}

// An event log an earlier version wrote, in a shorter row of its own with
// its own header: the rows go to the archiver with that header before the
// first row of ours. Cut back to rows of ours and appended to, they would
// come back as a damaged event and a mix of the two layouts. While the
// archiver fails, the old pair stays as it was and no row of ours joins it.
TEST_F(HistoryHeal, rows_of_another_version_are_archived_before_rows_of_ours) {
  // The earlier layout: the event log's columns up to pcf_parms, no uev_resrc.
  constexpr int kOldData = 2488;
  constexpr int kOldRow = kOldData + 28;
  const std::string oldHeader =
      "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMEVENTH.originnode(char,20,128)\t"
      "QMEVENTH.qmname(char,148,48)\tQMEVENTH.evdat_time(char,196,16)\tQMEVENTH.host_name(char,212,48)\t"
      "QMEVENTH.event_id(char,260,8)\tQMEVENTH.event_name(long,268,4)\tQMEVENTH.ev_resrc(char,272,48)\t"
      "QMEVENTH.evap_type(long,320,4)\tQMEVENTH.evap_name(char,324,28)\tQMEVENTH.ev_count(long,352,4)\t"
      "QMEVENTH.orig_host(char,356,48)\tQMEVENTH.orig_qmgr(char,404,48)\tQMEVENTH.num_parms(long,452,4)\t"
      "QMEVENTH.pcf_length(long,456,4)\tQMEVENTH.pcf_parms(char,460,2048)\t"
      "SAMPLES(int,2508,4)\tINTERVAL(int,2512,4)\r\n";
  std::string oldRows;
  for (int i = 0; i < 3; ++i)
    oldRows += std::string(20, '\0') + EventRow(i).substr(0, kOldData) + std::string(8, '\0');
  ASSERT_EQ(oldRows.size(), 3u * kOldRow);
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  setenv("VYDPATH", (bin + "/").c_str(), 1);
  struct Case {
    const char* name;
    int status;  // the archiver's; 0 moves the data file's rows to the archive
    std::vector<std::int32_t> events;
  } cases[] = {{"archived", 0, {2010, 2011}}, {"archiver_fails", 1, {2000, 2001, 2002}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((Data() + ".arc").c_str());
    std::ofstream(Header(), std::ios::trunc) << oldHeader;
    std::ofstream(Data(), std::ios::binary | std::ios::trunc) << oldRows;
    {
      std::ofstream script(bin + "/vogrloff", std::ios::trunc);
      script << "#!/bin/sh\n";
      if (c.status == 0) script << "for last; do :; done\ncat \"$last\" >> \"$last.arc\"\n: > \"$last\"\n";
      script << "exit " << c.status << "\n";
    }
    ASSERT_EQ(chmod((bin + "/vogrloff").c_str(), 0700), 0);
    {
      HistoryFiles writer("QMEVENTH", kEventData);
      writer.PutRow(EventRow(10).data());
      writer.PutRow(EventRow(11).data());
    }
    EXPECT_EQ(Events(), c.events);
    if (c.status == 0) {
      EXPECT_TRUE(Slurp(Data() + ".arc") == oldRows) << "the archive holds the old rows as they were";
      EXPECT_EQ(Slurp(Data()).size(), 2u * kEventRow);
    } else {
      EXPECT_TRUE(Slurp(Data()) == oldRows) << "the old rows stay as they were";
      EXPECT_EQ(Slurp(Header()), oldHeader);
      EXPECT_NE(Logged().find("VYDMI185E Error in writing to " + Data()), std::string::npos);
    }
  }
}

// Someone cuts the data file in the middle of a row behind the running
// writer: the torn piece goes, the rows before it and after it are whole.
TEST_F(HistoryHeal, a_data_file_cut_mid_row_behind_the_writer_keeps_rows_whole) {
  HistoryFiles writer("QMEVENTH", kEventData);
  for (int i = 0; i < 3; ++i) writer.PutRow(EventRow(i).data());
  ASSERT_EQ(truncate(Data().c_str(), kEventRow + kEventRow / 2), 0);
  writer.PutRow(EventRow(3).data());
  writer.PutRow(EventRow(4).data());
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{2000, 2003, 2004}));
  EXPECT_EQ(writer.RowsInFile(), 3);
  // Grown by a stray piece from outside as well.
  std::ofstream(Data(), std::ios::binary | std::ios::app) << "stray";
  writer.PutRow(EventRow(5).data());
  EXPECT_EQ(Events(), (std::vector<std::int32_t>{2000, 2003, 2004, 2005}));
}

// The history files removed behind a running writer (an operator's clean-up,
// or the whole directory removed and made again), in either CLOSE_HIST_FILE
// mode: the writer's next row finds its header gone and makes it anew, so
// the rows from then on are read at once, not hidden until a hundred more
// rows or a restart. A header damaged behind a writer that closes its file
// after every row is found at the periodic check as well.
TEST_F(HistoryHeal, history_files_removed_behind_the_writer_are_read_from_the_next_row) {
  enum Damage { kHeader, kBoth, kDirectory, kCutHeader };
  const auto damage = [this](Damage d) {
    if (d == kCutHeader) {
      ASSERT_EQ(truncate(Header().c_str(), 100), 0);
    }
    if (d == kHeader || d == kBoth) {
      ASSERT_EQ(std::remove(Header().c_str()), 0);
    }
    if (d == kBoth) {
      ASSERT_EQ(std::remove(Data().c_str()), 0);
    }
    if (d == kDirectory) {
      ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
      ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    }
  };
  struct Case {
    const char* name;
    const char* close;  // CLOSE_HIST_FILE
    Damage damage;
    bool rowsGone;  // the damage took the rows written before it
    int after;      // rows written after the damage
  } cases[] = {
      {"header removed", "N", kHeader, false, 1},
      {"both removed", "N", kBoth, true, 1},
      {"directory made anew", "N", kDirectory, true, 1},
      {"header removed, closed after each row", "Y", kHeader, false, 1},
      {"both removed, closed after each row", "Y", kBoth, true, 1},
      {"directory made anew, closed after each row", "Y", kDirectory, true, 1},
      {"header cut short, closed after each row", "Y", kCutHeader, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("CLOSE_HIST_FILE", c.close, 1);
    std::remove(Data().c_str());
    std::remove(Header().c_str());
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow(0).data());
    ASSERT_EQ(Events(), std::vector<std::int32_t>{2000});
    damage(c.damage);
    std::vector<std::int32_t> expected;
    if (!c.rowsGone) expected.push_back(2000);
    for (int i = 1; i <= c.after; ++i) {
      writer.PutRow(EventRow(i).data());
      expected.push_back(2000 + i);
    }
    EXPECT_EQ(Events(), expected);
  }
}

// A FIFO named as the event log holds neither the table nor the writer.
TEST_F(HistoryHeal, a_fifo_in_place_of_the_event_log_is_refused_at_once) {
  ASSERT_EQ(mkfifo(Data().c_str(), 0600), 0);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(Events().empty());
  {
    HistoryFiles writer("QMEVENTH", kEventData);
    writer.PutRow(EventRow(0).data());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  EXPECT_NE(Logged().find("VYDMI184E Error in opening " + Data() + " file"), std::string::npos);
}

// With the event log off (SIZE 0) the queue long history still keeps its
// rows: its limit is not the event log's, and nothing is archived per row.
TEST_F(HistoryHeal, event_log_size_zero_does_not_govern_the_queue_long_history) {
  pGOZBaseContainer->iEventLogSize = 0;
  // An archiver that would take the rows away if it ran.
  const std::string bin = dir_ + "/bin";
  mkdir(bin.c_str(), 0700);
  std::ofstream(bin + "/vogrloff") << "#!/bin/sh\nfor last; do :; done\n: > \"$last\"\ntouch '" << dir_
                                   << "/archived'\n";
  chmod((bin + "/vogrloff").c_str(), 0700);
  setenv("VYDPATH", (bin + "/").c_str(), 1);

  constexpr int kQueueData = 612;
  const std::string dictionary =
      "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMQ_LH.originnode(char,20,128)\t"
      "SAMPLES(int,632,4)\tINTERVAL(int,636,4)\r\n";
  for (int i = 0; i < 5; ++i) {
    std::string row(kQueueData, ' ');
    std::memcpy(&row[0], origin_->OriginNode(), 128);
    row.replace(176, 7, "PAY.IN ");
    row.replace(224, 16, "126120110101000" + std::to_string(i));
    HistoryCollectionFiles::Append("QMQ_LH", kQueueData, dictionary, row.data(), 1);
  }
  vog::TestRequest::Options o;
  o.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
  vog::TestRequest request("QMQ_LH", o);
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request.Sample().size(), 5u);
  EXPECT_NE(access((dir_ + "/archived").c_str(), F_OK), 0) << "the archiver ran";
  EXPECT_EQ(Logged().find("VYDMI185E"), std::string::npos) << Logged();
}

}  // namespace
