// What the historical collections of QMQ_LH and QMCH_LH hand over when the
// samples they total cover no measurable time: the clock was set back
// between two passes. The messages those samples counted are still history;
// only a collection that took nothing (or a stopped channel's sample alone)
// gives no row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/VYD_FindOriginNode.h"
#include "history/HistoryCollectionFiles.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmch_lh_agent.h"
#include "tables/agents/vyd_qmq_lh_agent.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

class CounterHistoryRows : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = ::testing::TempDir() + "counter_lh_" + std::to_string(::getpid());
    HistoryCollectionFiles::CloseAll();
    RemoveFiles();
    std::system(("mkdir -p " + directory_).c_str());
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", directory_.c_str(), 1), 0);
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    w.queues.Settings().history = 1;
    w.channels.Settings().history = 1;
    w.channels.Settings().sampleInterval = 60;
    ASSERT_EQ(vyd_qmq_lh_init(), 0u);
    ASSERT_EQ(vyd_qmch_lh_init(), 0u);
    queue_ = w.AddQueue("PAY.IN");
    sender_ = w.AddChannel("TO.QMB", 1);
  }
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin_;
    HistoryCollectionFiles::CloseAll();
    RemoveFiles();
    ::rmdir(directory_.c_str());
    unsetenv("WYGOZ_HIST_DIR");
  }
  void RemoveFiles() {
    for (const char* table : {"QMQ_LH", "QMCH_LH"}) {
      std::remove((directory_ + "/" + table).c_str());
      std::remove((directory_ + "/" + table + ".hdr").c_str());
    }
  }
  // One pass `seconds` after the previous one: the queue's reset-statistics
  // counts and the sender's message counter (no status: the channel stopped).
  void Pass(std::time_t seconds, std::int32_t put, std::int32_t got, std::int32_t messages, bool running = true) {
    w.NextPass(seconds);
    HistoryWorld::Count(queue_, put, got, 0);
    w.RefreshQueue(queue_, 0);
    w.Collect(queue_);
    w.RefreshChannel(sender_);
    if (running) HistoryWorld::Status(sender_, "qmb(1414)", "", {{1534, messages}});
    w.Collect(sender_);
    w.queues.CleanUp(w.manager);
    w.channels.CleanUp(w.manager);
  }
  static std::vector<std::string> Collection(const char* table) {
    vog::TestRequest::Options o;
    o.situation = std::string("UADVISOR_") + table;
    o.sampleType = IntfSample_History;
    vog::TestRequest request(table, o);
    return request.Sample();
  }

  HistoryWorld w;
  std::string directory_;
  VYD_Originnode_Data* origin_ = nullptr;
  QueueResource* queue_ = nullptr;
  ChannelResource* sender_ = nullptr;
};

TEST_F(CounterHistoryRows, counts_taken_after_the_clock_was_set_back_reach_the_history) {
  Pass(0, 0, 0, 100);  // the agent's first pass
  Pass(60, 30, 20, 140);
  ASSERT_EQ(Collection("QMQ_LH").size(), 1u);
  ASSERT_EQ(Collection("QMCH_LH").size(), 1u);

  Pass(-3600, 7, 5, 155);  // the clock set back an hour
  const auto queue = Collection("QMQ_LH");
  ASSERT_EQ(queue.size(), 1u) << "the messages of the set-back pass are not dropped";
  const auto& q = *reinterpret_cast<const vyd_qmq_lh_row*>(queue[0].data());
  EXPECT_EQ(Text(q.qname, 48), "PAY.IN");
  EXPECT_EQ(q.int_time, 0);
  EXPECT_EQ(q.msgsput, 7);
  EXPECT_EQ(q.msgsread, 5);
  const auto channel = Collection("QMCH_LH");
  ASSERT_EQ(channel.size(), 1u) << "the traffic of the set-back pass is not dropped";
  const auto& c = *reinterpret_cast<const vyd_qmch_lh_row*>(channel[0].data());
  EXPECT_EQ(Text(c.chname, 20), "TO.QMB");
  EXPECT_EQ(c.int_time, 0);
  EXPECT_EQ(c.chmsgs, 15);

  // Nothing new, or only the sample of a channel that stopped: no row.
  EXPECT_TRUE(Collection("QMQ_LH").empty());
  Pass(60, 0, 0, 0, false);
  EXPECT_TRUE(Collection("QMCH_LH").empty());
}

// The framework could not store a collection's rows (no room left): the
// samples they total are taken all the same, so the history file is where
// they stay, and later requests read them back.
TEST_F(CounterHistoryRows, rows_the_framework_could_not_store_are_kept_in_the_history) {
  Pass(0, 0, 0, 100);
  Pass(60, 30, 20, 140);
  for (const char* table : {"QMQ_LH", "QMCH_LH"}) {
    vog::TestRequest::Options o;
    o.situation = std::string("UADVISOR_") + table;
    o.sampleType = IntfSample_History;
    vog::TestRequest request(table, o);
    request.FailInsertRowAt(1);
    EXPECT_TRUE(request.Sample().empty()) << table;
    EXPECT_TRUE(Collection(table).empty()) << table << ": the samples were taken";
  }
  const auto Read = [](const char* table, const char* attribute, const char* name) {
    vog::TestRequest::Options o;
    o.conditions = {vog::Cond(attribute, IntfOper_EQ, name)};
    vog::TestRequest request(table, o);
    return request.Sample();
  };
  const auto queue = Read("QMQ_LH", "QNAME", "PAY.IN");
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const vyd_qmq_lh_row*>(queue[0].data())->msgsput, 30);
  const auto channel = Read("QMCH_LH", "CHNAME", "TO.QMB");
  ASSERT_EQ(channel.size(), 1u) << "the channel's totals are not lost";
  EXPECT_EQ(reinterpret_cast<const vyd_qmch_lh_row*>(channel[0].data())->chmsgs, 40);
}

// Someone who can write the history directory makes the data file far
// larger than the agent ever lets it grow, every row one of the queue asked
// for: a request keeps no more rows than two full files hold, instead of a
// copy of each row, which could take all the agent's memory. They are the
// newest: the last rows of the file are shown, not crowded out by the first.
TEST_F(CounterHistoryRows, a_request_keeps_no_more_rows_than_two_full_files_hold) {
  Pass(0, 0, 0, 100);
  Pass(60, 30, 20, 140);
  ASSERT_EQ(Collection("QMQ_LH").size(), 1u);
  HistoryCollectionFiles::CloseAll();
  const std::string data = directory_ + "/QMQ_LH";
  const std::size_t rowLength = sizeof(vyd_qmq_lh_row) + 28;
  const std::size_t full = (std::size_t{10} << 20) / rowLength;  // rows a full file holds
  std::string row;
  {
    std::FILE* in = std::fopen(data.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    row.resize(rowLength);
    ASSERT_EQ(std::fread(row.data(), 1, rowLength, in), rowLength);
    std::fclose(in);
  }
  {
    // The last 50 rows, the newest, counted 777 puts each.
    std::string newest = row;
    const std::int32_t marked = 777;
    std::memcpy(newest.data() + 20 + offsetof(vyd_qmq_lh_row, msgsput), &marked, sizeof marked);
    std::string planted;
    for (std::size_t i = 0; i < 2 * full + 50; ++i) planted += i < 2 * full ? row : newest;
    std::FILE* out = std::fopen(data.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(planted.data(), 1, planted.size(), out), planted.size());
    std::fclose(out);
  }
  vog::TestRequest::Options o;
  o.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
  vog::TestRequest request("QMQ_LH", o);
  const auto rows = request.Sample();
  ASSERT_EQ(rows.size(), 2 * full);
  std::size_t shown = 0;
  for (const auto& r : rows) shown += reinterpret_cast<const vyd_qmq_lh_row*>(r.data())->msgsput == 777;
  EXPECT_EQ(shown, 50u) << "the newest rows are among those shown";
  EXPECT_EQ(reinterpret_cast<const vyd_qmq_lh_row*>(rows.back().data())->msgsput, 777);
}

}  // namespace
