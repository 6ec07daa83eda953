// Message statistics: the arithmetic of one sample, the bounded history, and
// browses of known messages on the stand-in queue manager through the
// running collection thread, grouped by each mechanism, with history on and
// off, reported and returned.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/collection/tests/cycle_fixture.h"
#include "history/MessageStatisticsAgent.h"
#include "requests/VYD_MessageStatisticsCollector.h"
#include "history/VYD_MessageStatisticsHistory.h"
#include "history/VYD_MessageStatisticsSample.h"
#include "zbm/defaults.h"

namespace {

using cycletest::kQmgr;
using Sample = VYD_MessageStatisticsSample;

struct Rows : MessageStatisticsAgent {
  void returnSample(const Sample& s) override { rows.push_back(s); }
  // By group identifier.
  std::map<std::string, Sample> ByGroup() const {
    std::map<std::string, Sample> out;
    for (const Sample& s : rows) out.emplace(s.GroupIdentifier(), s);
    return out;
  }
  std::vector<Sample> rows;
};

TEST(MessageStatisticsSample, counts_ages_priorities_and_latency) {
  Sample s("QM1", "APP.ONE", "G1  ", 1, 500, 1000);
  EXPECT_EQ(s.GroupIdentifier(), "G1");
  // age (hundredths), priority
  const struct {
    double age;
    int priority;
  } messages[] = {{800, 3}, {0, 5}, {500, 12}, {200, 12}, {100, 4}};
  for (const auto& m : messages) s.updateStatistics(m.age, m.priority);
  EXPECT_EQ(s.MessageCount(), 5);
  EXPECT_EQ(s.OverLatency(), 2);  // 800, and 500 equal to the latency
  EXPECT_DOUBLE_EQ(s.TotalAge(), 1600);
  EXPECT_DOUBLE_EQ(s.LongestAge(), 800);
  EXPECT_DOUBLE_EQ(s.ShortestAge(), 0);  // the future message's 0 stays: no later age is shorter
  EXPECT_EQ(s.HighestPriority(), 12);
  EXPECT_DOUBLE_EQ(s.LongestAgeAtHighestPriority(), 500);
  EXPECT_EQ(s.CountByPriority(3) + s.CountByPriority(4) + s.CountByPriority(5), 3);  // 12 is in none
  s.updateMaxMessageSize(40);
  s.updateMaxMessageSize(20);
  EXPECT_EQ(s.LargestMessageSize(), 40);

  char buffer[6];
  s.getGroupIdentifier(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "G1    ");
  s.getQueueName(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "APP.ON");

  EXPECT_TRUE(s.isEqual(Sample("QM1", "APP.ONE", "G1", 2, 0, 0)));
  EXPECT_FALSE(s.isEqual(Sample("QM1", "APP.ONE", "G2", 1, 500, 1000)));
  const struct {
    const char* id;
    std::uint32_t hash;
  } hashes[] = {{"", 0}, {"AB", 0x4241}, {"ABCD", 0x44434241}, {"ABCDEFGH", 0x44434241u ^ 0x48474645u}};
  for (const auto& h : hashes) EXPECT_EQ(Sample("Q", "Q", h.id, 1, 0, 0).hash(), h.hash) << h.id;
}

TEST(MessageStatisticsHistory, keeps_a_bounded_number_oldest_first) {
  VYD_MessageStatisticsHistory h("QM1", 5);
  const std::size_t total = VYD_MessageStatisticsHistory::kMaxSamples + 3;
  for (std::size_t i = 0; i < total; ++i)
    h.addSample(new Sample("QM1", i % 2 ? "B" : "A", std::to_string(i), 1, 0, 0));
  EXPECT_EQ(h.Size(), VYD_MessageStatisticsHistory::kMaxSamples);
  EXPECT_EQ(h.Dropped(), 3u);
  Rows onlyA;
  h.reportHistory("A  ", &onlyA);
  EXPECT_EQ(onlyA.rows.size(), VYD_MessageStatisticsHistory::kMaxSamples / 2);
  Rows all;
  h.returnHistory(&all);
  ASSERT_EQ(all.rows.size(), VYD_MessageStatisticsHistory::kMaxSamples);
  EXPECT_EQ(all.rows.front().GroupIdentifier(), "3");  // the three oldest went
  EXPECT_EQ(all.rows.back().GroupIdentifier(), std::to_string(total - 1));
  EXPECT_EQ(h.Size(), 0u);
}

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(desc1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(data1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DATA) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

struct Known {
  const char* correlId;
  const char* applName;
  const char* groupId;  // empty: none
  int priority;
  int agoSeconds;  // negative: put in the future
  int length;
};

// Ages in hundredths: 100 s, 10 s, future, 30 s.
constexpr Known kMessages[] = {
    {"C1", "APPA", "G1", 3, 100, 10},
    {"C1", "APPB", "", 7, 10, 2000},
    {"C2", "APPA", "G1", 12, -50, 5},
    {"", "APPB", "G2", 0, 30, 1},
};

class MessageStatistics : public cycletest::CycleFixture {
 protected:
  void Run() {
    Make();
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
    now_ = std::time(nullptr);
    // The shortest age expected below depends on the order the collector
    // meets the messages in: the order they were put.
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.ONE", ZBIA_MSG_DELIVERY_SEQUENCE, ZBMDS_FIFO), 0);
    for (const Known& k : kMessages) Put("APP.ONE", k);
  }

  void Put(const std::string& queue, const Known& k) {
    ZBMD md = zbm::NewMD();
    md.Version = 2;
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.CorrelId, k.correlId, std::strlen(k.correlId));
    std::memset(md.PutApplName, ' ', 28);
    std::memcpy(md.PutApplName, k.applName, std::strlen(k.applName));
    std::memcpy(md.GroupId, k.groupId, std::strlen(k.groupId));
    md.Priority = k.priority;
    const std::time_t when = now_ - k.agoSeconds;
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(md.PutDate, text, 8);
    std::memcpy(md.PutTime, text + 8, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, std::string(static_cast<std::size_t>(k.length), 'x')), 0);
  }

  Rows Collect(const char* queue, int mechanism, const char* user = "desc1", int record = 0, int latency = 2000) {
    Rows rows;
    collector_.collectStatistics(kQmgr, queue, user, mechanism, latency, record, nullptr, &rows);
    return rows;
  }

  VYD_MessageStatisticsCollector collector_;
  std::time_t now_ = 0;
};

TEST_F(MessageStatistics, groups_the_known_messages_by_each_mechanism) {
  Run();
  Rows whole = Collect("APP.ONE", 0);
  ASSERT_EQ(whole.rows.size(), 1u) << LogText();
  const Sample& s = whole.rows[0];
  EXPECT_EQ(s.QueueManager(), kQmgr);
  EXPECT_EQ(s.QueueName(), "APP.ONE");
  EXPECT_EQ(s.GroupIdentifier(), "");
  EXPECT_EQ(s.MessageCount(), 4);
  EXPECT_EQ(s.OverLatency(), 2);  // 100 s and 30 s against 20 s
  EXPECT_EQ(s.CountByPriority(0) + s.CountByPriority(3) + s.CountByPriority(7), 3);
  EXPECT_EQ(s.HighestPriority(), 12);
  EXPECT_DOUBLE_EQ(s.LongestAgeAtHighestPriority(), 0.0);  // put in the future
  EXPECT_NEAR(s.LongestAge(), 10000, 300);
  // Put in the future: age 0, the shortest, though a message 30 s old
  // comes after it (and one 10 s old before it).
  EXPECT_DOUBLE_EQ(s.ShortestAge(), 0.0);
  EXPECT_NEAR(s.TotalAge(), 14000, 900);
  // The real size, though a descriptor-level user fetches no data.
  EXPECT_EQ(s.LargestMessageSize(), 2000);
  EXPECT_NEAR(static_cast<double>(s.SampleTime()), static_cast<double>(std::time(nullptr)), 5);

  const struct {
    int mechanism;
    std::map<std::string, int> counts;  // group -> messages
  } cases[] = {
      {1, {{"C1", 2}, {"C2", 1}, {"", 1}}},
      {2, {{"APPA", 2}, {"APPB", 2}}},
      {3, {{"G1", 2}, {"G2", 1}, {"", 1}}},
  };
  for (const auto& c : cases) {
    for (const char* user : {"desc1", "data1"}) {
      // The group id of a message comes with its data (an extension header
      // in front of it), which a descriptor-level user does not fetch.
      if (c.mechanism == 3 && std::strcmp(user, "desc1") == 0) continue;
      const auto groups = Collect("APP.ONE", c.mechanism, user).ByGroup();
      std::map<std::string, int> counts;
      for (const auto& [key, sample] : groups) {
        counts[key] = sample.MessageCount();
        EXPECT_EQ(sample.GroupingMechanism(), c.mechanism);
      }
      EXPECT_EQ(counts, c.counts) << "mechanism " << c.mechanism << " user " << user;
    }
  }
  const auto byCorrel = Collect("APP.ONE", 1).ByGroup();  // descriptor level
  EXPECT_EQ(byCorrel.at("C1").LargestMessageSize(), 2000);
  EXPECT_EQ(byCorrel.at("C2").HighestPriority(), 12);
  // Browsing leaves the queue as it was.
  EXPECT_EQ(zbm::QueueContents(kQmgr, "APP.ONE")->size(), 4u);
}

TEST_F(MessageStatistics, many_distinct_groups_each_get_their_own_sample) {
  Run();
  constexpr int kGroups = 600;
  std::vector<std::string> ids;
  for (int i = 0; i < kGroups; ++i) ids.push_back("ID" + std::to_string(i));
  for (int i = 0; i < kGroups; ++i) Put("APP.TWO", Known{ids[i].c_str(), "APPA", "", 1, 5, 3});
  Put("APP.TWO", Known{ids[7].c_str(), "APPA", "", 1, 5, 3});
  const auto groups = Collect("APP.TWO", 1).ByGroup();
  ASSERT_EQ(groups.size(), static_cast<std::size_t>(kGroups));
  EXPECT_EQ(groups.at("ID7").MessageCount(), 2);
  EXPECT_EQ(groups.at("ID599").MessageCount(), 1);
}

TEST_F(MessageStatistics, an_empty_queue_answers_one_empty_sample_for_every_mechanism) {
  Run();
  for (int mechanism = 0; mechanism <= 3; ++mechanism) {
    Rows rows = Collect("APP.TWO", mechanism);
    ASSERT_EQ(rows.rows.size(), 1u) << mechanism << LogText();
    EXPECT_EQ(rows.rows[0].MessageCount(), 0);
    EXPECT_EQ(rows.rows[0].GroupIdentifier(), "");
    EXPECT_EQ(rows.rows[0].GroupingMechanism(), mechanism);
  }
}

TEST_F(MessageStatistics, failed_browses_report_nothing_and_say_why) {
  Run();
  EXPECT_TRUE(Collect("APP.ONE", 0, "nobody").rows.empty());
  EXPECT_TRUE(Collect("NO.SUCH.QUEUE", 1).rows.empty());
  EXPECT_EQ(Count("VYDMI210E"), 2) << LogText();
  EXPECT_NE(LogText().find("Queue=APP.ONE, Userid=nobody, RS=9008"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("Queue=NO.SUCH.QUEUE, Userid=desc1, RS=2085"), std::string::npos) << LogText();
}

TEST_F(MessageStatistics, queue_manager_away_is_silent_only_for_situations) {
  Make();
  Configure(kConfig);
  EXPECT_TRUE(Collect("APP.ONE", 0, "desc1", 1).rows.empty());
  EXPECT_EQ(Count("VYDMI210E"), 0);
  EXPECT_TRUE(Collect("APP.ONE", 0, "desc1", 0).rows.empty());
  EXPECT_NE(LogText().find("RS=2059"), std::string::npos) << LogText();
}

TEST_F(MessageStatistics, history_keeps_situation_samples_until_returned) {
  Run();
  // History off: situations keep nothing.
  Collect("APP.ONE", 1, "desc1", 1);
  EXPECT_EQ(collector_.HistorySize(kQmgr), -1);

  // On without a name: the first situation evaluation makes the history.
  collector_.setHistoryOn(nullptr, 15);
  EXPECT_EQ(collector_.HistorySwitch(), 1);
  EXPECT_EQ(collector_.HistoryInterval(), 15);
  EXPECT_EQ(Collect("APP.ONE", 1, "desc1", 1).rows.size(), 3u);
  EXPECT_EQ(collector_.HistorySize(kQmgr), 3);
  Collect("APP.ONE", 0, "desc1", 0);  // a report request keeps nothing
  Collect("APP.TWO", 2, "desc1", 1);  // an empty grouped sample is kept
  Collect("APP.ONE", 0, "desc1", 1);
  EXPECT_EQ(collector_.HistorySize(kQmgr), 5);

  Rows one;
  collector_.ReportHistory(kQmgr, "APP.ONE", &one);
  EXPECT_EQ(one.rows.size(), 4u);
  Rows two;
  collector_.ReportHistory(kQmgr, "APP.TWO", &two);
  ASSERT_EQ(two.rows.size(), 1u);
  EXPECT_EQ(two.rows[0].MessageCount(), 0);
  Rows everything;
  collector_.ReportHistory(kQmgr, "", &everything);
  EXPECT_EQ(everything.rows.size(), 5u);
  EXPECT_EQ(collector_.HistorySize(kQmgr), 5);  // reporting leaves them

  Rows returned;
  collector_.returnHistory(kQmgr, &returned);
  ASSERT_EQ(returned.rows.size(), 5u);
  EXPECT_EQ(returned.rows.front().GroupingMechanism(), 1);  // oldest first
  EXPECT_EQ(returned.rows.back().GroupingMechanism(), 0);
  EXPECT_EQ(collector_.HistorySize(kQmgr), 0);

  // Off: the history goes and situations keep nothing until it is on again.
  Collect("APP.ONE", 0, "desc1", 1);
  collector_.setHistoryOff(kQmgr);
  EXPECT_EQ(collector_.HistorySwitch(), 0);
  EXPECT_EQ(collector_.HistoryInterval(), 0);
  Collect("APP.ONE", 0, "desc1", 1);
  EXPECT_EQ(collector_.HistorySize(kQmgr), -1);
  collector_.setHistoryOn(kQmgr, 30);
  EXPECT_EQ(collector_.HistorySize(kQmgr), 0);
  Collect("APP.ONE", 0, "desc1", 1);
  EXPECT_EQ(collector_.HistorySize(kQmgr), 1);
}

// Binary identifiers are told apart by all their bytes, zero bytes too;
// and a put time that is no time ages a message by nothing, never by
// the decades between it and some made-up date.
TEST_F(MessageStatistics, binary_identifiers_group_apart_and_unreadable_put_times_age_nothing) {
  Run();
  const unsigned char correl[][24] = {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 1}, {'C', 0, 'X'}, {'C', 0, 'Y'}};
  for (const auto& id : correl) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.CorrelId, id, 24);
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.TWO", md, "x"), 0);
  }
  std::map<std::string, int> counts;
  for (const auto& [key, sample] : Collect("APP.TWO", 1).ByGroup()) counts[key] = sample.MessageCount();
  EXPECT_EQ(counts, (std::map<std::string, int>{{std::string("\0\0\0\x01", 4), 2},
                                                 {std::string("\0\0\0\x02", 4), 1},
                                                 {std::string("C\0X", 3), 1},
                                                 {std::string("C\0Y", 3), 1}}));

  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.THREE"), 0);
  const char* times[][2] = {{"2026AB01", "12000000"}, {"20261214", "1200    "}, {"00000000", "00000000"},
                            {"20261340", "12000000"}, {"20261214", "25000000"}};
  for (const auto& t : times) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.PutDate, t[0], 8);
    std::memcpy(md.PutTime, t[1], 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.THREE", md, "x"), 0);
  }
  Rows rows = Collect("APP.THREE", 0);
  ASSERT_EQ(rows.rows.size(), 1u) << LogText();
  EXPECT_EQ(rows.rows[0].MessageCount(), 5);
  EXPECT_EQ(rows.rows[0].OverLatency(), 0);
  EXPECT_DOUBLE_EQ(rows.rows[0].LongestAge(), 0.0);
}

}  // namespace
