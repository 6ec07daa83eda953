// QMCH_DATA, QMCH_DEF and QMCHAN_ST against the sample installation: what a
// live inquiry returns for sender, receiver, server-connection (two running
// instances), cluster receiver and sender and cluster queue-manager entries,
// and which conditions narrow the inquiry and which leave it to the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tables/agents/vyd_qmch_data_agent.h"
#include "tables/agents/vyd_qmch_def_agent.h"
#include "tables/agents/vyd_qmchan_st_agent.h"
#include "tables/tests/channel_world.h"
#include "tables/tests/framework_filter_check.h"

namespace {

using chworld::As;
using chworld::ChannelWorld;
using chworld::IntCond;

class ChannelLiveTables : public ChannelWorld {
 protected:
  void SetUp() override {
    ChannelWorld::SetUp();
    ASSERT_EQ(vyd_qmch_data_init(), 0u);
    ASSERT_EQ(vyd_qmch_def_init(), 0u);
    ASSERT_EQ(vyd_qmchan_st_init(), 0u);
  }
  // QMCH_DATA rows as (name, type), in reply order.
  static std::vector<std::pair<std::string, int>> DataRows(std::vector<RequestCondition> conditions) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : Sample("QMCH_DATA", std::move(conditions))) {
      const auto& row = As<vyd_qmch_data_row>(r);
      out.emplace_back(CH_TEXT(row, chname), row.chtype);
    }
    return out;
  }
  // QMCH_DEF rows per (channel, row type).
  static std::map<std::pair<std::string, int>, int> DefCounts(std::vector<RequestCondition> conditions) {
    std::map<std::pair<std::string, int>, int> out;
    for (const auto& r : Sample("QMCH_DEF", std::move(conditions))) {
      const auto& row = As<vyd_qmch_def_row>(r);
      ++out[{CH_TEXT(row, chname), row.chltype}];
    }
    return out;
  }
};

TEST_F(ChannelLiveTables, qmch_data_reports_channels_then_cluster_entries) {
  auto all = DataRows({});
  const std::set<std::pair<std::string, int>> seen(all.begin(), all.end());
  for (const std::pair<std::string, int>& expected :
       {std::pair<std::string, int>{"SAMPLE.TO.QM2", 1}, {"QM2.TO.SAMPLE", 3}, {"APP.SVRCONN", 7},
        {"CLUS1.SAMPLE", 8}, {"TO.CLUS.QM4", 9}, {"CLUS1.SAMPLE", 254}, {"TO.CLUS.QM3", 254}}) {
    EXPECT_EQ(seen.count(expected), 1u) << expected.first << " type " << expected.second;
  }
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].second, 254) << "cluster entries come last";
  EXPECT_EQ(all.back().second, 254);

  auto one = Sample("QMCH_DATA", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  ASSERT_EQ(one.size(), 1u);
  const auto& sdr = As<vyd_qmch_data_row>(one[0]);
  EXPECT_EQ(CH_TEXT(sdr, originnode), "SAMPLE.QM::ZB");
  EXPECT_EQ(CH_TEXT(sdr, host_name), "host01");
  EXPECT_EQ(CH_TEXT(sdr, chconnam), "qm2host(1414)");
  EXPECT_EQ(std::string(sdr.qsgname, 4), "    ");
  EXPECT_EQ(sdr.qsgdisp, -2);
  EXPECT_EQ(std::string(sdr.cldat_tim, 16), std::string(16, '0')) << "not in a cluster";
  EXPECT_EQ(CH_TEXT(sdr, cluster), "");
  // Plain-text description: the 64 bytes as they are, zero bytes after.
  EXPECT_NE(std::string(sdr.uchdesc, 64).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(std::string(sdr.uchdesc + 64, 192), std::string(192, '\0'));

  // A name known only as a cluster entry: the channel inquiry finds no
  // channel, so only the cluster inquiry answers for it.
  auto entry = Sample("QMCH_DATA", {vog::Cond("CHNAME", IntfOper_EQ, "TO.CLUS.QM3"),
                                    IntCond("CHTYPE", IntfOper_EQ, 254)});
  ASSERT_EQ(entry.size(), 1u);
  EXPECT_EQ(As<vyd_qmch_data_row>(entry[0]).chtype, 254);
  EXPECT_EQ(CH_TEXT(As<vyd_qmch_data_row>(entry[0]), clusqmgr), "CLUS.QM3");
}

TEST_F(ChannelLiveTables, a_name_only_a_cluster_entry_has_finds_it_without_a_type) {
  // The answer for every channel shows the entry; its name alone, with no
  // type to choose the cluster inquiry, must find it too.
  EXPECT_EQ(DataRows({vog::Cond("CHNAME", IntfOper_EQ, "TO.CLUS.QM3")}),
            (std::vector<std::pair<std::string, int>>{{"TO.CLUS.QM3", 254}}));
  using Counts = std::map<std::pair<std::string, int>, int>;
  EXPECT_EQ(DefCounts({vog::Cond("CHNAME", IntfOper_EQ, "TO.CLUS.QM3")}), (Counts{{{"TO.CLUS.QM3", 254}, 53}}));
  EXPECT_TRUE(DataRows({vog::Cond("CHNAME", IntfOper_EQ, "NO.SUCH.CHANNEL")}).empty());
}

// PCF leaves the order of a reply's parameters to the queue manager. A
// cluster entry's reply that lists its channel type after the cluster queue
// manager's name is still a cluster entry: asked for type 254 alone, the
// tables must not answer with no entries (nor QMCH_DEF show it with the
// attributes of a cluster sender).
TEST_F(ChannelLiveTables, cluster_entries_whatever_order_their_replies_list_parameters) {
  auto sorted = [](std::vector<std::pair<std::string, int>> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const auto data = sorted(DataRows({}));
  const auto defs = DefCounts({});
  const auto entries = DataRows({IntCond("CHTYPE", IntfOper_EQ, 254)});
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(zbm::ReverseReplyParameters(chworld::kQmgr, true), 0);
  EXPECT_EQ(DataRows({IntCond("CHTYPE", IntfOper_EQ, 254)}), entries);
  EXPECT_EQ(sorted(DataRows({})), data);
  EXPECT_EQ(DefCounts({IntCond("CHLTYPE", IntfOper_EQ, 254)}),
            (std::map<std::pair<std::string, int>, int>{{{"TO.CLUS.QM3", 254}, 53}, {{"CLUS1.SAMPLE", 254}, 56}}));
  EXPECT_EQ(DefCounts({}), defs);
  ASSERT_EQ(zbm::ReverseReplyParameters(chworld::kQmgr, false), 0);
}

TEST_F(ChannelLiveTables, qmch_data_conditions) {
  const std::size_t all = DataRows({}).size();
  struct Case {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::size_t expected;  // 0: every row but the named one
  };
  const auto onlyEntries = DataRows({IntCond("CHTYPE", IntfOper_EQ, 254)});
  EXPECT_EQ(onlyEntries.size(), 2u);
  for (const auto& [name, type] : onlyEntries) EXPECT_EQ(type, 254) << name;
  const auto noEntries = DataRows({IntCond("CHTYPE", IntfOper_NE, 254)});
  EXPECT_EQ(noEntries.size(), all - 2);
  for (const auto& [name, type] : noEntries) EXPECT_NE(type, 254) << name;
  // Not equal fetches everything; the filter drops the one channel.
  const auto ne = DataRows({vog::Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")});
  EXPECT_EQ(ne.size(), all - 1);
  for (const auto& [name, type] : ne) EXPECT_NE(name, "APP.SVRCONN");
  EXPECT_EQ(DataRows({IntCond("CHTYPE", IntfOper_EQ, 1)}).size(), 1u);
  EXPECT_EQ(DataRows({vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2"),
                      vog::OrCond("CHNAME", IntfOper_EQ, "QM2.TO.SAMPLE")})
                .size(),
            2u);
  EXPECT_EQ(DataRows({vog::Cond("CHNAME", IntfOper_EQ, "NO.SUCH")}).size(), 0u);
}

// A condition in one OR group never narrows what another group asks for:
// every table answers what its unfiltered rows give under the framework's
// own filter.
TEST_F(ChannelLiveTables, or_groups_answer_what_the_framework_filter_selects) {
  using vog::Cond;
  using vog::OrCond;
  const std::vector<std::string> data{"chname", "chtype"}, def{"chname", "chltype", "parm_name"},
      status{"chname", "chltype", "connam"};
  const filtercheck::Case cases[] = {
      {"QMCH_DATA", {IntCond("CHTYPE", IntfOper_EQ, 254), OrCond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")}, data, 3},
      {"QMCH_DATA", {Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2"), OrCond("CHTYPE", IntfOper_EQ, "254")}, data, 3},
      {"QMCH_DATA", {IntCond("CHTYPE", IntfOper_NE, 254), OrCond("CHNAME", IntfOper_EQ, "TO.CLUS.QM3")}, data, 6},
      {"QMCH_DATA",
       {Cond("CHNAME", IntfOper_EQ, "QM2.TO.SAMPLE"), Cond("CHTYPE", IntfOper_EQ, "3"),
        OrCond("CHNAME", IntfOper_EQ, "APP.SVRCONN")},
       data, 2},
      {"QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "QM2.TO.SAMPLE"), OrCond("CHLTYPE", IntfOper_EQ, "7")}, status, 3},
      {"QMCH_DEF", {Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2"), OrCond("CHLTYPE", IntfOper_EQ, "7")}, def, 40},
      {"QMCH_DEF", {IntCond("CHLTYPE", IntfOper_EQ, 254), OrCond("CHNAME", IntfOper_EQ, "QM2.TO.SAMPLE")}, def, 20},
      {"QMCH_DEF", {Cond("CLUSTER", IntfOper_EQ, "CLUS1"), OrCond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")}, def, 40},
      // Conditions in one group still narrow.
      {"QMCH_DATA", {Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2"), IntCond("CHTYPE", IntfOper_NE, 254)}, data, 1},
  };
  for (const filtercheck::Case& c : cases) filtercheck::Check(c);
}

TEST_F(ChannelLiveTables, qmchan_st_one_row_per_running_instance) {
  auto rows = Sample("QMCHAN_ST");
  std::multiset<std::string> names;
  for (const auto& r : rows) {
    const auto& row = As<vyd_qmchan_st_row>(r);
    names.insert(CH_TEXT(row, chname));
    EXPECT_EQ(row.kaint, -2);
    EXPECT_EQ(row.chldisp, -2);
    EXPECT_EQ(row.maxmsgl, -1);
    EXPECT_EQ(std::string(row.sslcertu, 12), std::string(12, ' '));
    EXPECT_EQ(row.chlitype, 1011);
    EXPECT_EQ(CH_TEXT(row, qmname), "SAMPLE.QM");
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"SAMPLE.TO.QM2", "QM2.TO.SAMPLE", "APP.SVRCONN", "APP.SVRCONN"}));

  struct Case {
    std::vector<RequestCondition> conditions;
    std::multiset<std::string> connections;
  };
  const Case cases[] = {
      {{vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")}, {"10.1.2.4", "10.1.2.5"}},
      {{vog::Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}, {"10.1.2.3(1414)", "10.1.2.3"}},
      {{vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), vog::Cond("CONNAM", IntfOper_EQ, "10.1.2.5")},
       {"10.1.2.5"}},
      {{vog::Cond("CHNAME", IntfOper_EQ, "QM2.TO.SAMPLE"), vog::OrCond("CHNAME", IntfOper_EQ, "APP.SVRCONN")},
       {"10.1.2.3", "10.1.2.4", "10.1.2.5"}},
  };
  for (const Case& c : cases) {
    std::multiset<std::string> got;
    for (const auto& r : Sample("QMCHAN_ST", c.conditions)) got.insert(CH_TEXT(As<vyd_qmchan_st_row>(r), connam));
    EXPECT_EQ(got, c.connections) << c.conditions[0].value;
  }
}

TEST_F(ChannelLiveTables, qmchan_st_counts_what_a_running_sender_moves) {
  auto sent = [] {
    auto rows = Sample("QMCHAN_ST", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::pair<int, int>{-1, -1}
                        : std::pair<int, int>{As<vyd_qmchan_st_row>(rows[0]).msgs,
                                              As<vyd_qmchan_st_row>(rows[0]).bytssent};
  };
  const auto before = sent();
  chworld::Put("QM2.APP.IN", 5, 200);
  ASSERT_EQ(zbm::RunChannels(chworld::kQmgr), 0);
  const auto after = sent();
  EXPECT_EQ(after.first, before.first + 5);
  EXPECT_GE(after.second, before.second + 5 * 200);
  auto received = Sample("QMCHAN_ST", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(As<vyd_qmchan_st_row>(received[0]).status, 3) << "running";
}

// What a running instance has from its channel's definition (batch size,
// heartbeat, message speed) is what the definition holds, also where the
// definition takes the values every channel has when none is given.
TEST_F(ChannelLiveTables, qmchan_st_shows_what_the_definition_gives_the_run) {
  ASSERT_EQ(zbm::DefineObject(chworld::kQmgr, zbm::ObjectKind::Channel, "TO.QM2.SLOW",
                              {{1511, 1}, {3505, std::string("QM2.XMIT")}, {1502, 7}, {1562, 1}}),
            0);
  ASSERT_EQ(zbm::AddChannelStatus(chworld::kQmgr, {{3501, std::string("TO.QM2.SLOW")}, {1527, 3}}), 0);
  for (const char* channel : {"SAMPLE.TO.QM2", "TO.QM2.SLOW"}) {
    SCOPED_TRACE(channel);
    const auto definition = zbm::ReplyAttributes(chworld::kQmgr, zbm::ObjectKind::Channel, channel);
    ASSERT_TRUE(definition.has_value());
    auto rows = Sample("QMCHAN_ST", {vog::Cond("CHNAME", IntfOper_EQ, channel)});
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = As<vyd_qmchan_st_row>(rows[0]);
    const struct {
      const char* column;
      std::int32_t shown, parameter;
    } columns[] = {{"batchsz", row.batchsz, 1502}, {"hbint", row.hbint, 1563}, {"npmspeed", row.npmspeed, 1562}};
    for (const auto& c : columns) EXPECT_EQ(c.shown, std::get<std::int32_t>(definition->at(c.parameter))) << c.column;
  }
}

// A queue manager that gives a number as a text or a list: the column keeps
// the value that says "not known" (a status read as 0 showed a running
// channel as inactive, an instance type read as 0 named no instance type).
TEST_F(ChannelLiveTables, qmchan_st_values_of_another_type_stay_unknown) {
  ASSERT_EQ(zbm::AddChannelStatus(chworld::kQmgr, {{3501, std::string("ODD.TYPES")},
                                                   {1527, std::string("3")},
                                                   {1523, std::string("1011")},
                                                   {1616, std::vector<std::int32_t>{10}},
                                                   {1617, 2}}),
            0);
  auto rows = Sample("QMCHAN_ST", {vog::Cond("CHNAME", IntfOper_EQ, "ODD.TYPES")});
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = As<vyd_qmchan_st_row>(rows[0]);
  EXPECT_EQ(row.status, -1);
  EXPECT_EQ(row.chlitype, 1011);
  EXPECT_EQ(row.maxshcnv, -1);
  EXPECT_EQ(row.curshcnv, 2) << "the numbers given as numbers are shown";
}

// Rows per record as the attribute masks give them, transport not 100.
TEST_F(ChannelLiveTables, qmch_def_rows_per_channel_type) {
  auto counts = DefCounts({});
  const std::map<std::pair<std::string, int>, int> expected = {
      {{"SAMPLE.TO.QM2", 1}, 43},  {{"QM2.TO.SAMPLE", 3}, 31}, {{"APP.SVRCONN", 7}, 26},
      {{"SYSTEM.DEF.SVRCONN", 7}, 26}, {{"CLUS1.SAMPLE", 8}, 52}, {{"TO.CLUS.QM4", 9}, 47},
      {{"TO.CLUS.QM3", 254}, 53},  {{"CLUS1.SAMPLE", 254}, 56},
  };
  for (const auto& [key, n] : expected) EXPECT_EQ(counts[key], n) << key.first << " type " << key.second;

  auto sender = Sample("QMCH_DEF", {vog::Cond("CHNAME", IntfOper_EQ, "SAMPLE.TO.QM2")});
  ASSERT_EQ(sender.size(), 43u);
  std::map<int, const vyd_qmch_def_row*> byAttribute;
  for (const auto& r : sender) byAttribute[As<vyd_qmch_def_row>(r).parm_name] = &As<vyd_qmch_def_row>(r);
  const vyd_qmch_def_row& type = *byAttribute.at(2);
  EXPECT_EQ(type.parm_desc, 2);
  EXPECT_EQ(std::string(type.parm_value, 264), std::string("1").append(263, ' '));
  EXPECT_EQ(std::string(type.parm_type, 22), std::string("QMCH_DEF.CHLTYPE") + std::string(6, '\0'));
  EXPECT_EQ(std::string(type.uparm_val, 264), std::string(type.parm_value, 264));
  const vyd_qmch_def_row& batch = *byAttribute.at(6);
  EXPECT_EQ(std::string(batch.parm_type, 22), std::string(22, '\0')) << "no stale enumeration name";
  EXPECT_NE(batch.parm_value[0], ' ');
  EXPECT_EQ(CH_TEXT(*byAttribute.at(8), parm_value), "QM2.XMIT");
  EXPECT_EQ(CH_TEXT(*byAttribute.at(3), parm_value), "qm2host(1414)");
  EXPECT_EQ(byAttribute.count(20), 0u) << "put authority is not a sender's";
  EXPECT_EQ(byAttribute.at(3)->trptype, 0) << "enumeration columns are never written";
}

TEST_F(ChannelLiveTables, qmch_def_conditions_narrow_the_inquiry) {
  using Counts = std::map<std::pair<std::string, int>, int>;
  const Counts all = DefCounts({});
  auto without = [&](const std::string& name) {
    Counts c = all;
    for (auto it = c.begin(); it != c.end();) it = it->first.first == name ? c.erase(it) : std::next(it);
    return c;
  };
  auto onlyType = [&](int type) {
    Counts c;
    for (const auto& [key, n] : all)
      if (key.second == type) c[key] = n;
    return c;
  };
  // Not equal asks for every channel and the filter drops the one.
  EXPECT_EQ(DefCounts({vog::Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}), without("APP.SVRCONN"));
  EXPECT_EQ(DefCounts({IntCond("CHLTYPE", IntfOper_EQ, 254)}), onlyType(254));
  EXPECT_EQ(DefCounts({IntCond("CHLTYPE", IntfOper_EQ, 1)}), onlyType(1));
  Counts notSenders = all;
  for (auto it = notSenders.begin(); it != notSenders.end();)
    it = it->first.second == 1 ? notSenders.erase(it) : std::next(it);
  EXPECT_EQ(DefCounts({IntCond("CHLTYPE", IntfOper_NE, 1)}), notSenders);
  // A cluster queue manager alone asks only for the cluster entries whose
  // name begins with it; a cluster alone narrows nothing.
  EXPECT_EQ(DefCounts({vog::Cond("CLUSQMGR", IntfOper_EQ, "CLUS.QM3")}),
            (Counts{{{"TO.CLUS.QM3", 254}, 53}}));
  EXPECT_EQ(DefCounts({vog::Cond("CLUSTER", IntfOper_EQ, "CLUS1")}).size(), 4u)
      << "cluster receiver and sender and both cluster entries";
}

TEST_F(ChannelLiveTables, qmch_def_cluster_sender_known_only_as_cluster_entry) {
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("CHNAME", IntfOper_EQ, "TO.CLUS.QM3"), IntCond("CHLTYPE", IntfOper_EQ, 9)};
  vog::TestRequest request("QMCH_DEF", options);
  for (int sample = 0; sample < 2; ++sample) {
    auto rows = request.Sample();
    ASSERT_EQ(rows.size(), 53u) << "sample " << sample;
    for (const auto& r : rows) EXPECT_EQ(As<vyd_qmch_def_row>(r).chltype, 9);
    EXPECT_EQ(CH_TEXT(As<vyd_qmch_def_row>(rows[0]), clusqmgr), "CLUS.QM3");
  }
}

TEST_F(ChannelLiveTables, qmch_def_exit_lists_split_at_commas) {
  const std::string n1(127, 'A'), n2(127, 'B'), n3(127, 'C');
  ASSERT_EQ(zbm::DefineObject(chworld::kQmgr, zbm::ObjectKind::Channel, "EXIT.SDR",
                              {{1511, 1},
                               {1501, 2},
                               {3509, std::vector<std::string>{n1 + "X", n2 + "Y", n3 + "Z"}},
                               {3510, std::vector<std::string>{"send.exit(1)", "send.exit(2)"}}}),
            0);
  auto rows = Sample("QMCH_DEF", {vog::Cond("CHNAME", IntfOper_EQ, "EXIT.SDR")});
  std::map<int, std::vector<std::string>> values;
  for (const auto& r : rows) {
    const auto& row = As<vyd_qmch_def_row>(r);
    values[row.parm_name].push_back(CH_TEXT(row, parm_value));
  }
  ASSERT_EQ(values[18].size(), 2u);
  EXPECT_EQ(values[18][0], "(1) " + n1 + "X," + n2 + "Y");
  EXPECT_EQ(values[18][0].size(), 261u);
  EXPECT_EQ(values[18][1], "(2) " + n3 + "Z");
  EXPECT_EQ(values[26], (std::vector<std::string>{"send.exit(1),send.exit(2)"}));
  EXPECT_EQ(values[17], (std::vector<std::string>{""})) << "an empty list is one blank row";
  EXPECT_EQ(rows.size(), 44u) << "the sender's 43 and one more piece";
}

// A list of empty exit names fills the 999-character field with separators
// and stops there, however many names the reply counts; the rows split the
// text at separators, which they drop.
TEST_F(ChannelLiveTables, qmch_def_exit_list_of_empty_names_ends_at_the_field) {
  ASSERT_EQ(zbm::DefineObject(chworld::kQmgr, zbm::ObjectKind::Channel, "EMPTY.EXITS",
                              {{1511, 1}, {1501, 2}, {3509, std::vector<std::string>(1500, "")}}),
            0);
  std::string joined;
  std::size_t pieces = 0;
  for (const auto& r : Sample("QMCH_DEF", {vog::Cond("CHNAME", IntfOper_EQ, "EMPTY.EXITS")})) {
    const auto& row = As<vyd_qmch_def_row>(r);
    if (row.parm_name != 18) continue;
    const std::string piece = CH_TEXT(row, parm_value);
    joined += piece.substr(piece.find(' ') + 1);
    ++pieces;
  }
  ASSERT_GT(pieces, 1u);
  EXPECT_EQ(joined.size() + pieces - 1, 998u);
  EXPECT_EQ(joined.find_first_not_of(','), std::string::npos);
}

// The attribute masks for what the stand-in cannot define: a transport the
// queue manager's own types do not include, a channel type without rows.
TEST(ChannelDefinitionMask, rows_by_type_and_transport) {
  struct Case {
    std::int32_t type, transport, definition;
    int rows;
  };
  for (const Case& c : {Case{1, 100, 0, 23}, Case{5, 2, 0, 8}, Case{1, 2, 0, 43}, Case{2, 2, 0, 44},
                        Case{4, 2, 0, 39}, Case{6, 2, 0, 27}, Case{254, 2, 3, 56}, Case{254, 2, 1, 53}}) {
    int rows = 0;
    std::set<int> attributes;
    for (int i = 0; i < vyd_qmch_def_agent::kDescriptors; ++i) {
      attributes.insert(vyd_qmch_def_agent::AttributeOf(i));
      if (vyd_qmch_def_agent::Applies(i, c.type, c.transport, c.definition)) ++rows;
    }
    EXPECT_EQ(rows, c.rows) << "type " << c.type << " transport " << c.transport;
    EXPECT_EQ(attributes.size(), 75u);
  }
  std::set<int> onlyThen;
  for (int i = 0; i < vyd_qmch_def_agent::kDescriptors; ++i)
    if (vyd_qmch_def_agent::Applies(i, 1, 100, 0) && !vyd_qmch_def_agent::Applies(i, 1, 2, 0))
      onlyThen.insert(vyd_qmch_def_agent::AttributeOf(i));
  EXPECT_EQ(onlyThen, (std::set<int>{41, 33, 34, 35, 36, 37, 38, 39, 40}));
}

}  // namespace
