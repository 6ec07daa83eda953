// QMQ_LH: historical collections total the samples not yet handed over and
// keep the rows in the table's history file; other requests read them back
// for one queue within a time window, an alias under its own name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework_filter_check.h"
#include "history/tests/history_fixture.h"
#include "history/HistoryCollectionFiles.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmq_lh_agent.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;
using histtest::Pad;

// Cuts trailing blanks from a fixed-width field that need not end in a zero byte, so the caller
// must pass the true width. A field of blanks alone gives an empty string; zero bytes inside the
// field are kept.
std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The row is viewed in place, not copied. The string must outlive the reference, so the tests keep
// each answer in a named vector.
const vyd_qmq_lh_row& L(const std::string& bytes) { return *reinterpret_cast<const vyd_qmq_lh_row*>(bytes.data()); }

class QueueLongHistory : public ::testing::Test {
 protected:
  // Close, remove, then point the environment at the directory: the name holds only the process
  // id, so tests run in one process share it, and rows kept by an earlier test would otherwise be
  // read back.
  void SetUp() override {
    directory_ = ::testing::TempDir() + "qmq_lh_" + std::to_string(::getpid());
    HistoryCollectionFiles::CloseAll();
    std::remove((directory_ + "/QMQ_LH").c_str());
    std::remove((directory_ + "/QMQ_LH.hdr").c_str());
    std::system(("mkdir -p " + directory_).c_str());
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", directory_.c_str(), 1), 0);
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    w.queues.Settings().history = 1;  // samples wait for the historical collection
    ASSERT_EQ(vyd_qmq_lh_init(), 0u);
    // PAY.IN10 begins with the whole of PAY.IN, which catches a reader that matches names by
    // prefix.
    base_ = w.AddQueue("PAY.IN");
    longer_ = w.AddQueue("PAY.IN10");
    alias_ = w.AddQueue("PAY.ALIAS", 3);
  }
  // The global pointers are cleared before the origin node is deleted, so nothing registered is
  // left pointing at freed memory. The files go before the directory, because rmdir removes only
  // an empty one.
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin_;
    HistoryCollectionFiles::CloseAll();
    std::remove((directory_ + "/QMQ_LH").c_str());
    std::remove((directory_ + "/QMQ_LH.hdr").c_str());
    ::rmdir(directory_.c_str());
    unsetenv("WYGOZ_HIST_DIR");
  }
  // Runs one collection pass. put and got are the counts for this pass alone, while depth is the
  // level it ends on. Both local queues get the same figures, so a row of the wrong queue shows up
  // in the number of rows or the name, not in the values.
  void Pass(std::int32_t depth, std::int32_t put, std::int32_t got) {
    w.NextPass();
    for (QueueResource* q : {base_, longer_}) {
      HistoryWorld::Count(q, put, got, depth);
      w.RefreshQueue(q, depth);
    }
    // The alias carries no counts of its own, only the name of its base queue, blank-padded to the
    // 48 bytes of a queue name.
    w.RefreshQueue(alias_, 0, {}, {{2002, Pad("PAY.IN", 48)}});
    for (QueueResource* q : {alias_, base_, longer_}) w.Collect(q);
  }
  // Takes the waiting samples as a historical collection. Each call opens a new request, so what
  // has already been handed over is remembered outside the request: a second call with no pass
  // between returns nothing.
  std::vector<std::string> Collection() {
    vog::TestRequest::Options o;
    o.situation = "UADVISOR_QMQ_LH";
    o.sampleType = IntfSample_History;
    vog::TestRequest request("QMQ_LH", o);
    return request.Sample();
  }
  // Reads kept rows back with an ordinary request. Unlike Collection it uses nothing up, so a test
  // can read the same rows many times with different conditions.
  std::vector<std::string> Read(std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options o;
    o.conditions = std::move(conditions);
    vog::TestRequest request("QMQ_LH", o);
    return request.Sample();
  }

  HistoryWorld w;
  std::string directory_;
  VYD_Originnode_Data* origin_ = nullptr;
  QueueResource* base_ = nullptr;
  QueueResource* longer_ = nullptr;
  QueueResource* alias_ = nullptr;
};

// The first pass serves only as the starting point, so two passes cover one interval of 6000. The
// depth agrees with the counts: 10 + 30 - 28 = 12.
TEST_F(QueueLongHistory, a_collection_totals_the_samples_not_yet_taken) {
  Pass(10, 0, 0);
  Pass(12, 30, 28);
  auto rows = Collection();
  ASSERT_EQ(rows.size(), 2u) << "PAY.IN and PAY.IN10; the alias has none of its own";
  const auto& r = L(rows[0]);
  EXPECT_EQ(Text(r.qname, 48), "PAY.IN");
  EXPECT_EQ(r.int_time, 6000);
  // The expected text has a zero byte in seventh place and a blank after it. The length must be
  // given, or the string would stop at the zero byte.
  EXPECT_EQ(std::string(r.int_timec, 8), std::string("001:00\0 ", 8));
  EXPECT_EQ(r.msgsput, 30);
  EXPECT_EQ(r.msgsread, 28);
  EXPECT_EQ(r.qcurdep, 12);
  // 30 puts over an interval of 6000 give 30 * 1000 / 6000 = 5.
  EXPECT_EQ(r.qputrate, 5);
  // More messages came in than went out, 30 against 28, so there is no time at which the queue
  // would be empty and a negative code stands in its place.
  EXPECT_EQ(r.qtimezero, -3);
  EXPECT_EQ(Text(r.qmname, 48), "QM1");
  EXPECT_TRUE(Collection().empty()) << "nothing new since the last collection";

  // The last sample handed over is now the starting point, so both passes count in full: 2 * 6000
  // = 12000 and 5 + 5 = 10 puts. With puts and gets equal, the code for the time to empty changes
  // from -3 to -1.
  Pass(12, 5, 5);
  Pass(12, 5, 5);
  rows = Collection();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(L(rows[0]).int_time, 12000);
  EXPECT_EQ(L(rows[0]).msgsput, 10);
  EXPECT_EQ(L(rows[0]).qtimezero, -1);
}

TEST_F(QueueLongHistory, requests_read_the_kept_rows_of_one_queue_within_bounds) {
  Pass(10, 0, 0);
  Pass(12, 30, 28);
  auto first = Collection();
  ASSERT_FALSE(first.empty());
  // The stamp of the first row serves as the bound in later requests. It is taken with its width
  // of 16.
  const std::string firstTime(L(first[0]).sdate_time, 16);
  w.NextPass(3600);  // a later collection an hour on
  Pass(20, 9, 1);
  ASSERT_FALSE(Collection().empty());

  auto all = Read({vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")});
  ASSERT_EQ(all.size(), 2u) << "one row of each collection; PAY.IN10 is dropped by the request's filter";
  EXPECT_EQ(L(all[0]).msgsput, 30);
  EXPECT_EQ(L(all[1]).msgsput, 9);

  // The same stamp is used with GT and then LE, so the first row lies exactly on the bound and
  // must fall on one side only: left out here, included below.
  auto later = Read({vog::Cond("QNAME", IntfOper_EQ, "PAY.IN"), vog::Cond("SDATE_TIME", IntfOper_GT, firstTime)});
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(L(later[0]).msgsput, 9);
  auto upTo = Read({vog::Cond("QNAME", IntfOper_EQ, "PAY.IN"), vog::Cond("SDATE_TIME", IntfOper_LE, firstTime)});
  ASSERT_EQ(upTo.size(), 1u);
  EXPECT_EQ(L(upTo[0]).msgsput, 30);

  // Without a usable queue name nothing is read.
  EXPECT_TRUE(Read({}).empty());
  // Excluding one name does not say which queue to read, so the answer is empty although rows of
  // PAY.IN10 are kept. Two different names joined by OR fail in the same way.
  EXPECT_TRUE(Read({vog::Cond("QNAME", IntfOper_NE, "PAY.IN")}).empty());
  EXPECT_TRUE(
      Read({vog::Cond("QNAME", IntfOper_EQ, "PAY.IN"), vog::OrCond("QNAME", IntfOper_EQ, "PAY.IN10")}).empty());
}

// A queue name that every group of the request names alike, or one named
// beside other comparisons on the name, still names one queue: its kept rows
// are read and the framework's filter selects among them.
TEST_F(QueueLongHistory, the_same_name_in_every_group_is_read) {
  Pass(10, 0, 0);
  Pass(12, 30, 28);
  auto first = Collection();
  ASSERT_FALSE(first.empty());
  const std::string firstTime(L(first[0]).sdate_time, 16);
  w.NextPass(3600);
  Pass(20, 9, 1);
  ASSERT_FALSE(Collection().empty());
  const RequestCondition payIn = vog::Cond("QNAME", IntfOper_EQ, "PAY.IN");
  // The first case takes a different row from each group: the later one, with 9 puts, by its time
  // and the earlier one, with 30, by its puts. Its second name has trailing blanks, which must not
  // make it another queue. In the second case the second group matches nothing, and the first
  // still brings both rows.
  const std::vector<RequestCondition> cases[] = {
      {payIn, vog::Cond("SDATE_TIME", IntfOper_GT, firstTime), vog::OrCond("QNAME", IntfOper_EQ, "PAY.IN  "),
       vog::Cond("MSGSPUT", IntfOper_GE, "30")},
      {payIn, vog::OrCond("QNAME", IntfOper_EQ, "PAY.IN"), vog::Cond("QCURDEP", IntfOper_LT, "0")},
      {payIn, vog::Cond("QNAME", IntfOper_NE, "PAY.IN10")},
  };
  for (const auto& conditions : cases) {
    // The rows to compare with come from a request for PAY.IN alone, since a request without a
    // queue name reads nothing from this table.
    const filtercheck::Comparison got = filtercheck::CompareWithin("QMQ_LH", {payIn}, conditions, {"qname", "msgsput"});
    EXPECT_EQ(got.answered, got.expected);
    // Two empty sides would also be equal, so the expected side must hold rows for the comparison
    // to mean anything.
    EXPECT_FALSE(got.expected.empty());
  }
}

// Kept rows stamped after the clock (set back, or written after the request
// opened) are read like any other: only a bound the request states limits
// what is read.
TEST_F(QueueLongHistory, rows_later_than_the_clock_are_read) {
  Pass(10, 0, 0);
  Pass(12, 30, 28);
  vog::TestRequest::Options o;
  o.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
  vog::SetClockForTest(HistoryWorld::kStart - 3600, 0);
  vog::TestRequest open("QMQ_LH", o);  // opened an hour before the samples were taken
  vog::SetClockForTest(0, 0);
  // The samples are still waiting and nothing has been kept yet, so the first read is empty. The
  // collection that follows keeps the rows, and the same open request must then find the one of
  // PAY.IN.
  ASSERT_TRUE(open.Sample().empty());
  ASSERT_FALSE(Collection().empty());
  EXPECT_EQ(open.Sample().size(), 1u) << "a row kept after the request opened";

  vog::SetClockForTest(1000000000, 0);  // set back to 2001
  EXPECT_EQ(Read({vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")}).size(), 1u);
  // A stated lower bound is applied, but the clock does not become an upper bound beside it.
  EXPECT_EQ(Read({vog::Cond("QNAME", IntfOper_EQ, "PAY.IN"), vog::Cond("SDATE_TIME", IntfOper_GE, "1010101000000000")})
                .size(),
            1u);
  vog::SetClockForTest(0, 0);
}

TEST_F(QueueLongHistory, an_alias_shows_its_base_queue_rows_only) {
  Pass(10, 0, 0);
  Pass(12, 30, 28);
  // Only the two local queues have rows, so what the alias shows below must come from the kept row
  // of PAY.IN, renamed while the request is answered.
  ASSERT_EQ(Collection().size(), 2u);
  vog::TestRequest::Options o;
  o.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.ALIAS")};
  vog::TestRequest request("QMQ_LH", o);
  // The same request is sampled twice, because reading kept rows must not use them up or leave the
  // request at the end of the file.
  for (int sample = 0; sample < 2; ++sample) {
    auto rows = request.Sample();
    ASSERT_EQ(rows.size(), 1u) << "PAY.IN10 merely begins with the base name";
    EXPECT_EQ(Text(L(rows[0]).qname, 48), "PAY.ALIAS");
    EXPECT_EQ(L(rows[0]).msgsput, 30);
  }
}

}  // namespace
