// QMCHANNEL, QMCHANS and QMCH_LH over what the collection passes keep of the
// sample installation's channels: the monitored channel list with its
// cached replies, and the channel statistics history while channels run
// (the sender moving messages to QM2, two clients on one server-connection
// channel). QMCH_LH's historical collection writes the history file that its
// other requests read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/Conversions.h"
#include "foundation/Log.h"
#include "foundation/tests/file_text.h"
#include "history/HistoryCollectionFiles.h"
#include "requests/VYD_GetChannelDefinitions.h"
#include "history/VYD_GetChannelStatistics_Data.h"
#include "tables/agents/vyd_qmch_lh_agent.h"
#include "tables/agents/vyd_qmch_sh_agent.h"
#include "tables/agents/vyd_qmchannel_agent.h"
#include "tables/agents/vyd_qmchans_agent.h"
#include "tables/tests/channel_world.h"
#include "zbm/tests/admin_client.h"

namespace {

using chworld::As;
using chworld::ChannelWorld;
using chworld::IntCond;
using chworld::kQmgr;
using chworld::Put;

// Adds to the channel world a private directory for history files, and registers the four channel
// tables. The tests make traffic between passes and then compare what the tables show of it.
class ChannelCachedTables : public ChannelWorld {
 protected:
  void SetUp() override {
    ChannelWorld::SetUp();
    ASSERT_EQ(vyd_qmchannel_init(), 0u);
    ASSERT_EQ(vyd_qmchans_init(), 0u);
    ASSERT_EQ(vyd_qmch_lh_init(), 0u);
    ASSERT_EQ(vyd_qmch_sh_init(), 0u);
    // HISTORY(YES): the samples wait for the historical collection.
    manager_->Statistics().Channels().Settings().history = 1;
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vyd_chlh_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    histDir_ = pattern;
    setenv("WYGOZ_HIST_DIR", histDir_.c_str(), 1);
    // Closes files that an earlier test may have left open, so that the next collection opens its
    // own under the new directory.
    HistoryCollectionFiles::CloseAll();
  }
  // The files are closed before their directory is removed, and the variable is unset so that
  // later tests do not inherit a path that is gone.
  void TearDown() override {
    HistoryCollectionFiles::CloseAll();
    unsetenv("WYGOZ_HIST_DIR");
    std::filesystem::remove_all(histDir_);
    ChannelWorld::TearDown();
  }
  // Two passes with traffic between them: 4 messages of 1000 bytes over the
  // sender, 3 puts from the client at 10.1.2.4.
  void TwoPassesWithTraffic() {
    // The first pass records the starting counters. Only traffic between the two passes shows up
    // as the difference in the second sample.
    Pass();
    Put("QM2.APP.IN", 4, 1000);
    // The messages put for QM2 wait on this side until the channels run, so without this call the
    // sender would have nothing to count.
    ASSERT_EQ(zbm::RunChannels(kQmgr), 0);
    Put("APP.IN", 3, 100, "10.1.2.4");
    Pass();
  }
  // A multiset keeps repeated names, so that count() tells how many instances a channel has. The
  // cans flag must match the table sampled, because it picks the row layout the bytes are read
  // with.
  static std::multiset<std::string> Names(const std::vector<std::string>& rows, bool cans = true) {
    std::multiset<std::string> names;
    for (const auto& r : rows) {
      names.insert(cans ? CH_TEXT(As<vyd_qmchans_row>(r), chname) : CH_TEXT(As<vyd_qmchannel_row>(r), chname));
    }
    return names;
  }
  // Finds the first row with this channel name, and with this connection if one is given; an empty
  // connection matches any. The result points into rows, so it is valid only while they live, and
  // is null when nothing matches.
  static const vyd_qmchans_row* Instance(const std::vector<std::string>& rows, const std::string& name,
                                         const std::string& connection = {}) {
    for (const auto& r : rows) {
      const auto& row = As<vyd_qmchans_row>(r);
      if (CH_TEXT(row, chname) == name && (connection.empty() || CH_TEXT(row, chconnam) == connection)) return &row;
    }
    return nullptr;
  }

  std::string histDir_;
};

TEST_F(ChannelCachedTables, qmchannel_lists_the_monitored_channels_and_cluster_entries) {
  Pass();
  auto rows = Sample("QMCHANNEL");
  std::map<std::string, int> types;
  for (const auto& r : rows) {
    const auto& row = As<vyd_qmchannel_row>(r);
    // A name can occur both as a definition and as a cluster entry: CLUS1.SAMPLE appears with type
    // 8 and with type 254. The suffix keeps one from overwriting the other in the map.
    types[CH_TEXT(row, chname) + (row.chtype == 254 ? "/entry" : "")] = row.chtype;
    EXPECT_EQ(row.chdefstate, 1) << CH_TEXT(row, chname);
    EXPECT_EQ(std::string(row.qsgname, 4), "    ");
    EXPECT_EQ(row.qsgdisp, -2);
    EXPECT_EQ(std::string(row.uchdesc, 64), std::string(row.chdesc, 64)) << "plain text stays as it is";
    // The description fills the first 64 of 256 bytes, and the rest are zero bytes, not blanks.
    EXPECT_EQ(std::string(row.uchdesc + 64, 192), std::string(192, '\0'));
  }
  EXPECT_EQ(types["SAMPLE.TO.QM2"], 1);
  EXPECT_EQ(types["QM2.TO.SAMPLE"], 3);
  EXPECT_EQ(types["APP.SVRCONN"], 7);
  EXPECT_EQ(types["CLUS1.SAMPLE"], 8);
  EXPECT_EQ(types["TO.CLUS.QM4"], 9);
  EXPECT_EQ(types["TO.CLUS.QM3/entry"], 254);
  EXPECT_EQ(types["CLUS1.SAMPLE/entry"], 254);

  auto one = Sample("QMCHANNEL", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  ASSERT_EQ(one.size(), 1u);
  const auto& sdr = As<vyd_qmchannel_row>(one[0]);
  EXPECT_EQ(CH_TEXT(sdr, chconnam), "qm2host(1414)");
  EXPECT_EQ(CH_TEXT(sdr, originnode), "SAMPLE.QM::ZB");
  EXPECT_EQ(CH_TEXT(sdr, clusqmgr), "");
  // A channel that is no cluster entry shows 255 here, an empty cluster queue manager name and a
  // date of sixteen '0'.
  EXPECT_EQ(sdr.clqmtype, 255);
  EXPECT_EQ(std::string(sdr.cldat_tim, 16), std::string(16, '0'));

  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::size_t rows;
  };
  // The expected counts follow from the types found above: two rows of type 254, and with
  // TO.CLUS.QM4, the one row of type 9, three for the OR. The NE cases are what remains of the
  // full list.
  const Case cases[] = {
      {"CHNAME NE", {vog::Cond("CHNAME", IntfOper_NE, "SAMPLE.TO.QM2")}, rows.size() - 1},
      {"CHTYPE EQ 254", {IntCond("CHTYPE", IntfOper_EQ, 254)}, 2},
      {"CHTYPE NE 254", {IntCond("CHTYPE", IntfOper_NE, 254)}, rows.size() - 2},
      {"CHTYPE EQ 7", {IntCond("CHTYPE", IntfOper_EQ, 7)}, 2},
      {"CHTYPE EQ 254 or EQ 9",
       {IntCond("CHTYPE", IntfOper_EQ, 254), vog::OrCond("CHTYPE", IntfOper_EQ, "9")},
       3},
  };
  for (const Case& c : cases) EXPECT_EQ(Sample("QMCHANNEL", c.conditions).size(), c.rows) << c.what;
}

TEST_F(ChannelCachedTables, qmchannel_keeps_a_vanished_channel_as_not_current) {
  Pass();
  // The channel is deleted between two passes, so the second finds it missing while the list still
  // holds it from the first.
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, "TO.CLUS.QM4"), 0);
  Pass();
  auto rows = Sample("QMCHANNEL", {vog::Cond("CHNAME", IntfOper_EQ, "TO.CLUS.QM4")});
  ASSERT_EQ(rows.size(), 1u);
  // The row stays, and its state falls from the 1 of a current definition to 0.
  EXPECT_EQ(As<vyd_qmchannel_row>(rows[0]).chdefstate, 0);
}

TEST_F(ChannelCachedTables, qmchannel_first_and_last_rows) {
  Pass();
  const auto all = Sample("QMCHANNEL", {IntCond("CHTYPE", IntfOper_NE, 254)});
  // With at least four rows, the first two and the last two cannot overlap, so FIRST and LAST
  // cannot pass for each other.
  ASSERT_GE(all.size(), 4u);
  auto name = [](const std::string& r) { return CH_TEXT(As<vyd_qmchannel_row>(r), chname); };
  auto first = Sample("QMCHANNEL", {IntCond("CHTYPE", IntfOper_NE, 254), vog::Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;2")},
                      IntfSample_Situation);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(name(first[0]), name(all[0]));
  EXPECT_EQ(name(first[1]), name(all[1]));
  auto last = Sample("QMCHANNEL", {IntCond("CHTYPE", IntfOper_NE, 254), vog::Cond("PARMA", IntfOper_EQ, "LAST;ROWS;2")},
                     IntfSample_Situation);
  ASSERT_EQ(last.size(), 2u);
  // LAST picks rows from the end but leaves them in list order: the last but one comes first.
  EXPECT_EQ(name(last[0]), name(all[all.size() - 2]));
  EXPECT_EQ(name(last[1]), name(all.back()));
  EXPECT_EQ(Sample("QMCHANNEL", {vog::Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;2")}).size(),
            Sample("QMCHANNEL").size())
      << "PARMA counts only for situations";
}

TEST_F(ChannelCachedTables, qmchans_reports_running_instances_and_stopped_channels) {
  TwoPassesWithTraffic();
  auto rows = Sample("QMCHANS");
  const auto names = Names(rows);
  EXPECT_EQ(names.count("APP.SVRCONN"), 2u) << "one row per instance";
  EXPECT_EQ(names.count("SAMPLE.TO.QM2"), 1u);
  EXPECT_EQ(names.count("QM2.TO.SAMPLE"), 1u);

  const vyd_qmchans_row* sender = Instance(rows, "SAMPLE.TO.QM2");
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->chtype, 1);
  EXPECT_EQ(sender->chdefstate, 1);
  // One interval of a minute in hundredths of a second. The sender's count below is the difference
  // between the two passes.
  EXPECT_EQ(sender->int_time, 6000);
  EXPECT_EQ(sender->chmsgs, 4);
  // A lower bound only: 4 messages of 1000 bytes make 4000, and the channel may count more than
  // the message data.
  EXPECT_GE(sender->chabysnt, 4000);
  // Bytes of both directions in hundredths of a kB a second, cut to a whole number. For example,
  // 4096 bytes in 6000 hundredths give 6.67, shown as 6. The float arithmetic is repeated here
  // because another precision could cut to a different number.
  EXPECT_EQ(sender->chrate, static_cast<int>((sender->chabysnt + sender->chabyrcv) * 10000.0f / (6000 * 1024.0f)));
  // The leading 1 is the century digit of a date from 2000 on; a missing date begins with '0'
  // instead.
  EXPECT_EQ(std::string(sender->chlm_dttm, 1), "1") << "a message was sent today";
  EXPECT_NE(std::string(sender->chlm_dttm, 16), std::string(16, '0'));
  EXPECT_EQ(CH_TEXT(*sender, chxmitqn), "QM2.XMIT");

  const vyd_qmchans_row* client = Instance(rows, "APP.SVRCONN", "10.1.2.4");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->chtype, 7);
  EXPECT_GE(client->chmsgs, 3);
  // The second client has put nothing. Its 0 shows that counts are kept for each instance and not
  // for the channel name.
  const vyd_qmchans_row* idle = Instance(rows, "APP.SVRCONN", "10.1.2.5");
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->chmsgs, 0);
  // Dates a status reply does not carry show as sixteen '0', not as a
  // timestamp of year 2000 month 00.
  EXPECT_EQ(std::string(idle->chlm_dttm, 16), std::string(16, '0')) << "no message yet";
  EXPECT_EQ(std::string(sender->ssl_d_t, 16), std::string(16, '0')) << "no key reset";

  // A channel without status: the no-status values.
  const vyd_qmchans_row* stopped = Instance(rows, "TO.CLUS.QM4");
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->chstatus, 101);
  EXPECT_EQ(stopped->chindoubt, 255);
  EXPECT_EQ(stopped->chmsgs, 0);
  EXPECT_EQ(stopped->stcomprate, -1);
  EXPECT_EQ(stopped->mcastat, -1);
  EXPECT_EQ(std::string(stopped->chlm_dttm, 16), std::string(16, '0'));
  EXPECT_EQ(std::string(stopped->chcurluwid, 16), std::string(16, ' '));
  EXPECT_EQ(std::string(stopped->qsgname, 4), "    ");
  EXPECT_EQ(stopped->qsgdisp, -2);

  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::size_t rows;
  };
  // Every case is sampled as a situation, since PARMA has no effect otherwise. In the last one the
  // limit applies to the two rows that CHNAME leaves, not to the whole list.
  const Case cases[] = {
      {"CHNAME EQ", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")}, 2},
      {"CHNAME NE", {vog::Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}, rows.size() - 2},
      {"CHCONNAM", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("CHCONNAM", IntfOper_EQ, "10.1.2.5")},
       1},
      {"first 1 of the instances",
       {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;1")}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sample("QMCHANS", c.conditions, IntfSample_Situation).size(), c.rows) << c.what;
  }
  auto last = Sample("QMCHANS",
                     {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("PARMA", IntfOper_EQ, "LAST;ROWS;1")},
                     IntfSample_Situation);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(CH_TEXT(As<vyd_qmchans_row>(last[0]), chconnam), "10.1.2.5") << "the later instance";
}

// A channel stopped and started again by its operator: QMCHANS shows the new
// run from when it began, with the messages of that run.
TEST_F(ChannelCachedTables, qmchans_shows_a_restarted_channel_from_its_new_start) {
  TwoPassesWithTraffic();
  {
    AdminClient admin(kQmgr);
    // Stopping and starting go through the command interface, as an operator would do it. Each
    // command must be answered by one reply with completion code 0 before the next is sent.
    for (const char* text : {"STOP CHANNEL(SAMPLE.TO.QM2)", "START CHANNEL(SAMPLE.TO.QM2)"}) {
      auto reply = admin.Ask(Command(38, {zbm::pcf::Param::Int(1017, 1), zbm::pcf::Param::Str(3014, text)}));
      ASSERT_EQ(reply.size(), 1u);
      ASSERT_EQ(reply[0].msg.header.compCode, 0) << text;
    }
  }
  // Two messages, where the first run sent four: counts carried over from the old run would show 6
  // in place of 2.
  Put("QM2.APP.IN", 2, 1000);
  ASSERT_EQ(zbm::RunChannels(kQmgr), 0);
  Pass();
  std::string began;  // the run's start as the queue manager tells it
  const auto instances = zbm::ChannelStatuses(kQmgr);
  ASSERT_TRUE(instances.has_value());
  for (const zbm::AttrMap& instance : *instances) {
    // An attribute the instance lacks reads as empty text. One that holds no string would make
    // std::get throw.
    auto text = [&](std::int32_t id) {
      auto it = instance.find(id);
      return it == instance.end() ? std::string() : std::get<std::string>(it->second);
    };
    const std::string date = text(3529), time = text(3528);
    // The length checks come before the substr calls below, which rely on a date of 10 characters
    // and a time of 8.
    if (text(3501) != "SAMPLE.TO.QM2" || date.size() != 10 || time.size() != 8) continue;
    // Builds the 16-character form of the table: 2026-12-14 and 10.20.30 become 1261214102030000,
    // that is century digit, date, time and three zeros for the thousandths.
    began = "1" + date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2) + time.substr(0, 2) + time.substr(3, 2) +
            time.substr(6, 2) + "000";
  }
  const auto rows = Sample("QMCHANS");
  const vyd_qmchans_row* sender = Instance(rows, "SAMPLE.TO.QM2");
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->chstatus, 3);
  EXPECT_NE(std::string(sender->chsdat_tim, 16), std::string(16, '0'));
  // Had no instance matched, began would still be empty and this comparison would fail, so the
  // loop cannot pass unnoticed.
  EXPECT_EQ(std::string(sender->chsdat_tim, 16), began);
  EXPECT_EQ(sender->chmsgs, 2);
  EXPECT_GE(sender->chabysnt, 2000);
  EXPECT_LT(sender->chabysnt, 4000) << "only what the new run sent";
}

// The retry columns take the definition's counts and timers and the
// status's retries left, each from its own field, and never wrap.
TEST(QmchansRow, retry_columns) {
  struct Case {
    std::int32_t transport, shortCount, shortLeft, shortTimer, longCount, longLeft, longTimer;
    std::int32_t shtretry, lngretry, timretry;
  };
  // First case: 10 - 7 = 3 short and 20 - 18 = 2 long retries used, so 3 x 60 + 2 x 1200 = 2580
  // seconds. In the second, transport 100 shows zeros although no retries are left. In the third,
  // the product of about 1e18 is capped at 2147483647.
  const Case cases[] = {
      {2, 10, 7, 60, 20, 18, 1200, 3, 2, 180 + 2400},
      {100, 10, 0, 60, 20, 0, 1200, 0, 0, 0},
      {2, 999999999, 0, 999999999, 0, 0, 1, 999999999, 0, 2147483647},
  };
  for (const Case& c : cases) {
    VYD_GetChannelStatistics_Data record;
    // The record is filled by hand and passed straight to FillSample, so no manager or collection
    // pass is needed.
    record.running = 1;
    record.transportType = c.transport;
    record.shortRetryCount = c.shortCount;
    record.shortTimer = c.shortTimer;
    record.longRetryCount = c.longCount;
    record.longTimer = c.longTimer;
    VYD_ChanStats sample;
    sample.shortRetriesLeft = c.shortLeft;
    sample.longRetriesLeft = c.longLeft;
    vyd_qmchans_row row{};
    vyd_qmchans_agent::FillSample(row, record, &sample);
    EXPECT_EQ(row.shtretry, c.shtretry) << c.shortCount;
    EXPECT_EQ(row.lngretry, c.lngretry) << c.shortCount;
    EXPECT_EQ(row.timretry, c.timretry) << c.shortCount;
  }
}

// Queue-sharing-group columns exist on the mainframe only; the channel lists
// never fill them, so there they read as zero bytes and 0.
TEST(ChannelRows, sharing_group_columns_by_platform) {
  // Platform 1 stands for the mainframe here. On 11 the columns get their fixed substitutes, four
  // blanks and -2.
  for (std::int32_t platform : {1, 11}) {
    VYD_Originnode_Data origin("QM1", "host01", platform, 1, 437);
    VYD_GetChannelDefinitions_Data definition;
    VYD_GetChannelDefinitions_Data__Init(&definition);
    // The braces zero the row first. On platform 1 the expected zero bytes and 0 depend on that,
    // because the columns are left untouched.
    vyd_qmchannel_row channelRow{};
    vyd_qmchannel_agent::FillRow(channelRow, definition, origin);
    VYD_GetChannelStatistics_Data statistics;
    vyd_qmchans_row statisticsRow{};
    vyd_qmchans_agent::FillRecord(statisticsRow, statistics, platform);
    const std::string name = platform == 1 ? std::string(4, '\0') : std::string(4, ' ');
    const std::int32_t disposition = platform == 1 ? 0 : -2;
    EXPECT_EQ(std::string(channelRow.qsgname, 4), name) << platform;
    EXPECT_EQ(channelRow.qsgdisp, disposition) << platform;
    EXPECT_EQ(std::string(statisticsRow.qsgname, 4), name) << platform;
    EXPECT_EQ(statisticsRow.qsgdisp, disposition) << platform;
    EXPECT_EQ(channelRow.clqmtype, 255);
    EXPECT_EQ(std::string(channelRow.altdat_tim, 16), std::string(16, '0')) << "no alteration date";
  }
}

TEST_F(ChannelCachedTables, qmch_lh_collection_writes_the_history_that_requests_read_back) {
  TwoPassesWithTraffic();
  const std::string collector = "UADVISOR_QMCH_LH";
  // The history sample type makes this request a collection: it returns the rows and also stores
  // them in the file. The ordinary samples further down read that file.
  auto collected = Sample("QMCH_LH", {}, IntfSample_History, collector);
  std::multiset<std::string> names;
  for (const auto& r : collected) names.insert(CH_TEXT(As<vyd_qmch_lh_row>(r), chname));
  EXPECT_EQ(names.count("APP.SVRCONN"), 2u);
  EXPECT_EQ(names.count("SAMPLE.TO.QM2"), 1u);
  // Points into collected, which must therefore stay unchanged until the memcmp with the stored
  // row below.
  const vyd_qmch_lh_row* sender = nullptr;
  for (const auto& r : collected)
    if (CH_TEXT(As<vyd_qmch_lh_row>(r), chname) == "SAMPLE.TO.QM2") sender = &As<vyd_qmch_lh_row>(r);
  ASSERT_NE(sender, nullptr);
  // The totals of every sample so far: what the short history's summary
  // row totals too.
  auto shortHistory = Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  ASSERT_EQ(shortHistory.size(), 3u) << "summary and two samples";
  const auto& summary = As<vyd_qmch_sh_row>(shortHistory[0]);
  EXPECT_EQ(sender->int_time, summary.int_time);
  EXPECT_EQ(sender->chmsgs, summary.chmsgs);
  EXPECT_EQ(sender->chabysnt, summary.chabysnt);
  EXPECT_EQ(sender->chrate, summary.chrate);
  EXPECT_EQ(As<vyd_qmch_sh_row>(shortHistory[1]).int_time, 6000);
  // Filled with blanks first, because the conversion writes six characters and a zero byte and
  // leaves the eighth alone. The checks on bytes 6 and 7 hold the column to the same pattern.
  char interval[9] = "        ";
  VYD_IntervalTime(interval, sender->int_time);
  EXPECT_EQ(std::string(sender->int_timec, 8), std::string(interval, 8));
  EXPECT_EQ(sender->int_timec[6], '\0');
  EXPECT_EQ(sender->int_timec[7], ' ');
  EXPECT_EQ(CH_TEXT(*sender, host_name), "host01");
  // A collection takes only samples that no earlier one has taken, so a repeat without a new pass
  // in between finds nothing.
  EXPECT_TRUE(Sample("QMCH_LH", {}, IntfSample_History, collector).empty())
      << "no new sample since the last collection";
  EXPECT_EQ(Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")}).size(), 3u)
      << "the short history keeps the samples it handed over";

  // A later collection after one more pass adds one more row per instance.
  Put("QM2.APP.IN", 2, 1000);
  ASSERT_EQ(zbm::RunChannels(kQmgr), 0);
  Pass();
  auto second = Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")},
                       IntfSample_History, collector);
  ASSERT_EQ(second.size(), 1u);
  // Only the 2 messages of the new pass. The 4 already handed over are not counted again.
  EXPECT_EQ(As<vyd_qmch_lh_row>(second[0]).chmsgs, 2);
  EXPECT_EQ(As<vyd_qmch_lh_row>(second[0]).int_time, 6000);
  const std::string firstTime(sender->sdate_time, 16);
  const std::string secondTime(As<vyd_qmch_lh_row>(second[0]).sdate_time, 16);
  // The timestamps have a fixed width with the largest unit first, so comparing them as text
  // orders them by time. The bounds below need two different times.
  ASSERT_LT(firstTime, secondTime);

  // Read back: every stored row of the channel, in file order.
  auto back = Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(As<vyd_qmch_lh_row>(back[0]).chmsgs, sender->chmsgs);
  EXPECT_EQ(As<vyd_qmch_lh_row>(back[1]).chmsgs, 2);
  EXPECT_EQ(std::memcmp(back[0].data(), sender, sizeof(vyd_qmch_lh_row)), 0) << "rows come back as stored";
  // Time bounds, both ends inclusive.
  auto upTo = Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2"),
                                 vog::Cond("SDATE_TIME", IntfOper_LE, firstTime)});
  ASSERT_EQ(upTo.size(), 1u);
  auto from = Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2"),
                                 vog::Cond("SDATE_TIME", IntfOper_GE, secondTime)});
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(As<vyd_qmch_lh_row>(from[0]).chmsgs, 2);
  // Instances by connection name.
  auto client = Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"),
                                   vog::Cond("CHCONNAM", IntfOper_EQ, "10.1.2.4")});
  ASSERT_EQ(client.size(), 1u);
  EXPECT_GE(As<vyd_qmch_lh_row>(client[0]).chmsgs, 3);
  auto notClient = Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"),
                                      vog::Cond("CHCONNAM", IntfOper_NE, "10.1.2.4")});
  ASSERT_EQ(notClient.size(), 1u) << "not equal reads every instance; the filter drops one";
  EXPECT_EQ(CH_TEXT(As<vyd_qmch_lh_row>(notClient[0]), chconnam), "10.1.2.5");

  // Job names narrow the reading by their beginning; the filter decides.
  // Each instance runs under a job name of its own.
  const std::string job = CH_TEXT(As<vyd_qmch_lh_row>(client[0]), mcajobnm);
  ASSERT_FALSE(job.empty());
  struct Case {
    std::vector<RequestCondition> conditions;
    std::size_t rows;
  };
  // The first case finds one of the two instances because their job names differ. A name no job
  // has finds none with EQ and both with NE.
  const Case jobs[] = {
      {{vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("MCAJOBNM", IntfOper_EQ, job)}, 1},
      {{vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("MCAJOBNM", IntfOper_EQ, "other")}, 0},
      {{vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("MCAJOBNM", IntfOper_NE, "other")}, 2},
  };
  for (const Case& c : jobs) {
    EXPECT_EQ(Sample("QMCH_LH", c.conditions).size(), c.rows) << c.conditions[1].value;
  }

  // The dictionary beside the data file names the table's columns.
  std::ifstream header(histDir_ + "/QMCH_LH.hdr");
  std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
  // The last number of an entry is the column's width in bytes: 8 for int_timec, 4 for an int.
  EXPECT_NE(text.find("QMCH_LH.int_timec(char,656,8)"), std::string::npos);
  EXPECT_NE(text.find("INTERVAL(int,956,4)"), std::string::npos);
}

// The clock bounds nothing: after it is set back, the kept rows stamped
// later than it are still read.
TEST_F(ChannelCachedTables, qmch_lh_reads_rows_later_than_the_clock) {
  TwoPassesWithTraffic();
  ASSERT_FALSE(Sample("QMCH_LH", {}, IntfSample_History, "UADVISOR_QMCH_LH").empty());
  // The clock now stands years before the stored timestamps, so a reader that took the present as
  // its upper limit would return nothing.
  vog::SetClockForTest(1000000000, 0);  // 2001
  EXPECT_EQ(Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")}).size(), 1u);
  vog::SetClockForTest(0, 0);
}

TEST_F(ChannelCachedTables, qmch_lh_requests_need_one_plain_channel_name) {
  TwoPassesWithTraffic();
  ASSERT_FALSE(Sample("QMCH_LH", {}, IntfSample_History, "UADVISOR_QMCH_LH").empty());
  // The log is swapped for one on a temporary file, so that the messages of just the next three
  // requests can be counted.
  std::FILE* file = std::tmpfile();
  Log log(file, file);
  Log* previous = g_log;
  g_log = &log;
  // Three ways of not naming a single channel: no condition, a condition that only excludes one,
  // and two names joined by OR. Each must give no rows.
  EXPECT_TRUE(Sample("QMCH_LH").empty());
  EXPECT_TRUE(Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}).empty());
  EXPECT_TRUE(Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"),
                                 vog::OrCond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")})
                  .empty());
  // The previous log is put back before the text is read, because g_log would otherwise go on
  // pointing at a local object after the test returns.
  g_log = previous;
  const std::string text = vydtest::WholeText(file);
  std::fclose(file);
  int count = 0;
  // Searching again from at + 1 steps past the match just found, so each message is counted once.
  for (std::size_t at = text.find("VYDMI161E"); at != std::string::npos; at = text.find("VYDMI161E", at + 1)) ++count;
  // One message for each refused request, so none is turned away silently and none is reported
  // twice.
  EXPECT_EQ(count, 3);
  EXPECT_NE(text.find("vyd_qmch_lh_agent"), std::string::npos);
  // A name the stored rows merely begin with is dropped by the filter.
  EXPECT_EQ(Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "APP")}).size(), 0u);
  // The same request with the full name gives both instances, so the empty answer above comes from
  // the name and not from an empty file.
  EXPECT_EQ(Sample("QMCH_LH", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")}).size(), 2u);
}

}  // namespace
