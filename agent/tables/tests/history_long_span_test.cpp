// The statistics histories over long spans and at their bounds, through the
// tables: a long history at its row limit is archived as a file of its own,
// never as the event log; a clock set back by a day neither makes the
// histories grow for that day nor keeps a deleted queue's history as long.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "engine/VYD_FindOriginNode.h"
#include "history/HistoryCollectionFiles.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmq_lh_agent.h"
#include "tables/agents/vyd_qmq_sh_agent.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long long Size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class LongSpan : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vydspanXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", dir_.c_str(), 1), 0);
    unsetenv("CLOSE_HIST_FILE");
    HistoryCollectionFiles::CloseAll();
    vog::ResetForTest();
    pGOZBaseContainer = new GOZBaseContainer();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    w.queues.Settings().history = 1;  // samples wait for the historical collection
    ASSERT_EQ(vyd_qmq_lh_init(), 0u);
    ASSERT_EQ(vyd_qmq_sh_init(), 0u);
  }
  void TearDown() override {
    HistoryCollectionFiles::CloseAll();
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin_;
    delete pGOZBaseContainer;
    pGOZBaseContainer = nullptr;
    unsetenv("VYDPATH");
    unsetenv("WYGOZ_HIST_DIR");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // An archiver that notes its arguments, appends the file to the archive
  // it is told of and empties the file.
  void Archiver() {
    const std::string bin = dir_ + "/bin";
    mkdir(bin.c_str(), 0700);
    std::ofstream script(bin + "/vogrloff");
    script << "#!/bin/sh\necho \"$@\" >> '" << dir_ << "/archiver.runs'\n"
           << "out=''; while [ $# -gt 1 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
           << "cat \"$1\" >> \"$out\"\n: > \"$1\"\n";
    script.close();
    chmod((bin + "/vogrloff").c_str(), 0700);
    setenv("VYDPATH", (bin + "/").c_str(), 1);
  }
  // Collection passes `step` seconds apart; `queues` are refreshed, the
  // others not (deleted).
  void Passes(int count, const std::vector<QueueResource*>& queues, std::time_t step = 60) {
    for (int pass = 0; pass < count; ++pass) {
      w.NextPass(step);
      for (QueueResource* q : queues) {
        HistoryWorld::Count(q, 6, 6, 1);
        w.RefreshQueue(q, 1);
        w.Collect(q);
      }
      w.queues.CleanUp(w.manager);
    }
  }
  std::vector<std::string> ShortHistory(const char* queue) {
    vog::TestRequest::Options o;
    o.conditions = {vog::Cond("QNAME", IntfOper_EQ, queue)};
    vog::TestRequest request("QMQ_SH", o);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  std::vector<std::string> QueueCollection() {
    vog::TestRequest::Options o;
    o.situation = "UADVISOR_QMQ_LH";
    o.sampleType = IntfSample_History;
    vog::TestRequest request("QMQ_LH", o);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }

  HistoryWorld w;
  std::string dir_;
  VYD_Originnode_Data* origin_ = nullptr;
};

// The event log's archive settings (SET EVENTLOG ARCHIVEFILE and
// ARCHIVEOPTS) are its own: a full queue long history goes to an archive
// beside itself, never into the event log's, whose rows have another length.
TEST_F(LongSpan, a_full_long_history_is_archived_beside_itself_not_as_the_event_log) {
  Archiver();
  const std::string events = dir_ + "/events.arc";
  pGOZBaseContainer->archiveFile = events;
  pGOZBaseContainer->archiveOpts = "-o " + events;
  QueueResource* queues[] = {w.AddQueue("PAY.IN"), w.AddQueue("PAY.OUT")};
  for (int pass = 0; pass < 2; ++pass) {
    w.NextPass();
    for (QueueResource* q : queues) {
      HistoryWorld::Count(q, 5, 4, 3);
      w.RefreshQueue(q, 3);
      w.Collect(q);
    }
  }
  // The file already holds its limit (another agent's long life): the
  // first row is written, the second finds it full.
  const long long row = static_cast<long long>(sizeof(vyd_qmq_lh_row)) + 28;
  const long long limit = 10LL * 1048576 / row;
  const std::string data = dir_ + "/QMQ_LH";
  std::ofstream(data).close();
  ASSERT_EQ(truncate(data.c_str(), limit * row), 0);

  ASSERT_EQ(QueueCollection().size(), 2u);
  HistoryCollectionFiles::CloseAll();
  const std::string runs = Slurp(dir_ + "/archiver.runs");
  EXPECT_EQ(runs, "-o " + data + ".arc " + data + "\n");
  EXPECT_EQ(Size(events), -1) << "nothing of the queue history in the event log's archive";
  EXPECT_EQ(Size(data + ".arc"), (limit + 1) * row);
  EXPECT_EQ(Size(data), row) << "the row after the archive starts the file anew";
}

// Samples the history collection has not taken yet stay up to an hour
// beyond the limit. After the clock was set back by a day they age from the
// set-back on: two hours later an hour of them is kept, not every sample
// since (one more each pass for the whole day).
TEST_F(LongSpan, clock_set_back_a_day_keeps_an_hour_of_untaken_samples) {
  w.queues.Settings().aggrHist = 2;
  QueueResource* q = w.AddQueue("PAY.IN");
  Passes(10, {q});
  w.now -= 86400;
  Passes(130, {q});
  ASSERT_EQ(w.queues.entries(), 1);
  EXPECT_LE(w.queues.at(0)->SampleCount(), 62u);
  const auto rows = QueueCollection();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = *reinterpret_cast<const vyd_qmq_lh_row*>(rows[0].data());
  EXPECT_GE(row.int_time, 360000) << "the last hour";
  EXPECT_LE(row.int_time, 366000) << "and no more";
}

// A queue deleted after the clock was set back by a day: its history goes
// once it was idle for the retention time, not a day later with the clock.
TEST_F(LongSpan, clock_set_back_a_day_lets_a_deleted_queue_expire_in_its_time) {
  w.queues.Settings().retainHist = 2;
  QueueResource* kept = w.AddQueue("PAY.IN");
  Passes(3, {kept, w.AddQueue("PAY.OLD")});
  ASSERT_EQ(ShortHistory("PAY.OLD").size(), 4u);
  w.now -= 86400;
  Passes(4, {kept});  // PAY.OLD is deleted: never refreshed again
  EXPECT_TRUE(ShortHistory("PAY.OLD").empty()) << "idle three minutes since the set-back, retention two";
  EXPECT_EQ(w.manager.Queues().entries(), 1) << "its monitored queue went with it";
  EXPECT_EQ(ShortHistory("PAY.IN").size(), 8u);
}

}  // namespace
