// Reply → row tables of the demand-inquiry parsers: markers of values a
// reply does not carry, texts cut to their column, date and time pairs with
// one half missing, integer pairs of another length than two, hex forms,
// cluster entries as type 254.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "requests/VYD_GetChannelInfo.h"
#include "requests/VYD_GetChannelStatus.h"
#include "requests/VYD_GetNamelistInfo.h"
#include "requests/VYD_GetQueueInfo.h"
#include "requests/VYD_GetQueueStatus.h"
#include "zbaccess/PCFMessage.h"
#include "zbm/pcf.h"

namespace {

using zbm::pcf::Param;

// Encodes small replies, runs each through one of the parse functions and checks the row it fills,
// with no queue manager involved. Most rows sit between guard bytes and start out full of 'Z', so
// a default that is found afterwards was written by the parser, and a write just past the row
// shows. Several tests parse a second reply into the same row to see that nothing of the first
// survives. The name argument is either a mask, which lets the reply's own name through, or a
// plain name, which is shown in its place.
std::unique_ptr<PCFMessage> Reply(std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kResponse;
  m.params = std::move(params);
  auto bytes = zbm::pcf::Encode(m);
  return std::make_unique<PCFMessage>(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
}

template <std::size_t N>
std::string Field(const char (&f)[N]) {
  // Keeps the full width with its blanks and NUL bytes, so tests can check the padding as well as
  // the text.
  return std::string(f, N);
}
// The marker for an unknown date and time: sixteen '0' characters, not zero bytes.
const std::string kNoTime(16, '0');

// A row with sentinel bytes around it, to see that nothing is written past it.
template <typename Row>
struct Guarded {
  char before[8];
  Row row;
  char after[8];
  Guarded() {
    // Overwrites the row as well as the guards, which is allowed only while Row is plain data
    // without constructors or virtual functions of its own.
    std::memset(this, 'Z', sizeof *this);
  }
  // Sees only the 8 bytes on either side; a write that lands further away goes unnoticed.
  bool Intact() const {
    return std::string(before, 8) == std::string(8, 'Z') && std::string(after, 8) == std::string(8, 'Z');
  }
};

TEST(QueueInfoParser, fills_computes_and_defaults) {
  struct Case {
    const char* what;
    std::vector<Param> params;
    int accepted;
    std::function<void(const vyd_qmq_data_row&)> check;
  };
  const std::string longName(60, 'Q');
  std::vector<Case> cases = {
      {"depths and opens", {Param::Int(3, 4000), Param::Int(15, 5000), Param::Int(17, 1), Param::Int(18, 2), Param::Int(40, 80)}, 1,
       [](const vyd_qmq_data_row& r) {
         // Shares are in tenths of a percent: 4000 of 5000 is 800, and the limit of 80 percent
         // becomes 80 * 10 = 800. The opens are the sum 1 + 2.
         EXPECT_EQ(r.qpctfull, 800);
         EXPECT_EQ(r.qdepthrpct, 800);
         EXPECT_EQ(r.qtopens, 3);
         // Values missing from the reply get a marker that depends on the column: -1, 255 or -2.
         EXPECT_EQ(r.qusage, -1);
         EXPECT_EQ(r.clqtype, 255);
         EXPECT_EQ(r.qsgdisp, -2);
       }},
      {"creation date and time", {Param::Str(2004, "2026-12-14  "), Param::Str(2005, "10.11.12")}, 1,
       [](const vyd_qmq_data_row& r) { EXPECT_NE(Field(r.qcrdat_tim), kNoTime); }},
      {"date without time", {Param::Str(2004, "2026-12-14"), Param::Str(2027, "2026-12-14")}, 0,
       [](const vyd_qmq_data_row& r) {
         // A date without its time is dropped, so both columns show the zeros. As the reply holds
         // nothing else, the row is not accepted either.
         EXPECT_EQ(Field(r.qcrdat_tim), kNoTime);
         EXPECT_EQ(Field(r.altdat_tim), kNoTime);
       }},
      {"name longer than its column", {Param::Str(2016, longName)}, 1,
       [](const vyd_qmq_data_row& r) {
         // 60 characters are cut to 48, and the column right after the name must still show its
         // own default.
         EXPECT_EQ(Field(r.qname), std::string(48, 'Q'));
         EXPECT_EQ(Field(r.qcrdat_tim), kNoTime);
       }},
      {"remote names", {Param::Str(2018, "IN"), Param::Str(2017, "QM2")}, 1,
       [](const vyd_qmq_data_row& r) {
         EXPECT_EQ(Field(r.trqname).substr(0, 3), "IN ");
         EXPECT_EQ(Field(r.rqmname).substr(0, 4), "QM2 ");
         EXPECT_EQ(r.qcurdep, -1);
         EXPECT_EQ(r.qtopens, -2) << "open counts unknown: -1 + -1";
       }},
      {"values near 2^31 are capped, not wrapped",
       {Param::Int(3, 2147483647), Param::Int(15, 1), Param::Int(17, 2147483647), Param::Int(18, 5),
        Param::Int(40, 2147483647)},
       1,
       [](const vyd_qmq_data_row& r) {
         // Each result leaves the 32-bit range on the way: 2147483647 * 1000 / 1 for the share,
         // 2147483647 * 10 for the limit and 2147483647 + 5 for the opens.
         EXPECT_EQ(r.qpctfull, 2147483647);
         EXPECT_EQ(r.qdepthrpct, 2147483647);
         EXPECT_EQ(r.qtopens, 2147483647);
       }},
      {"a depth limit in percent times ten past 2^31", {Param::Int(40, 402653183)}, 1,
       [](const vyd_qmq_data_row& r) { EXPECT_EQ(r.qdepthrpct, 2147483647); }},
      {"nothing of the table", {Param::Int(9999, 1)}, 0, [](const vyd_qmq_data_row&) {}},
  };
  for (auto& c : cases) {
    Guarded<vyd_qmq_data_row> g;
    auto reply = Reply(c.params);
    // Starts at a value that is neither result, so the parser has to set it for rejected replies
    // too.
    int accepted = -1;
    ParseQueueInfo(reply.get(), "*", &g.row, &accepted);
    EXPECT_EQ(accepted, c.accepted) << c.what;
    c.check(g.row);
    EXPECT_TRUE(g.Intact()) << c.what;
  }
}

TEST(QueueStatusParser, pairs_dates_and_the_shown_name) {
  Guarded<vyd_qmq_qu_st_row> g;
  int accepted = 0;
  // The pair fills qtimes with 7 and qtimel with 9. Date 3128 comes without a time, while 3130 and
  // 3131 form a complete pair.
  auto reply = Reply({Param::Str(2016, "BASE.Q"), Param::IntList(1226, {7, 9}), Param::Str(3128, "2026-12-14"),
                      Param::Str(3130, "2026-12-14"), Param::Str(3131, "10.00.00"), Param::Str(3073, std::string(30, 'L'))});
  ParseQueueStatus(reply.get(), "ALIAS.Q", &g.row, &accepted);
  EXPECT_EQ(accepted, 1);
  // The caller asked for ALIAS.Q, so that name is shown although the reply says BASE.Q.
  EXPECT_EQ(Field(g.row.qname).substr(0, 8), "ALIAS.Q ");
  EXPECT_EQ(g.row.qtimes, 7);
  EXPECT_EQ(g.row.qtimel, 9);
  EXPECT_EQ(Field(g.row.lpdat_tim), kNoTime) << "last put date without time";
  EXPECT_NE(Field(g.row.lgdat_tim), kNoTime);
  EXPECT_EQ(Field(g.row.medialog), std::string(24, 'L'));
  EXPECT_EQ(g.row.msgage, -1);
  EXPECT_TRUE(g.Intact());
  // One, three and no items are all refused as a pair. The row still holds 7 and 9 from the reply
  // above, so -1 also proves that each parse resets it.
  for (auto list : {std::vector<std::int32_t>{5}, std::vector<std::int32_t>{1, 2, 3}, std::vector<std::int32_t>{}}) {
    auto r = Reply({Param::IntList(1226, list)});
    ParseQueueStatus(r.get(), "Q*", &g.row, &accepted);
    EXPECT_EQ(g.row.qtimes, -1);
    EXPECT_EQ(g.row.qtimel, -1);
    // These replies carry no name, so under a mask the column is blank and the earlier ALIAS.Q is
    // gone.
    EXPECT_EQ(Field(g.row.qname), std::string(48, ' ')) << "a mask shows the reply's name";
  }
}

TEST(QueueHandleStatusParser, ids_in_hex_and_texts_cut) {
  Guarded<vyd_qmq_hdl_st_row> g;
  // Sixteen bytes give 32 hex digits, two for each byte in order: 0xAB first and 0x2A last. The
  // rest of the column is blank.
  std::string uow(16, '\0');
  uow[15] = '\x2a';
  uow[0] = '\xab';
  // The 8 bytes are shown as two numbers joined by a dot, one from each half of 4 bytes, here 3
  // and 4.
  std::string urid(8, '\0');
  urid[0] = 3;
  urid[4] = 4;
  auto reply = Reply({Param::Str(3058, std::string(40, 'P')), Param::Bytes(7005, uow), Param::Bytes(7009, urid),
                      Param::Int(1098, 1), Param::Int(1024, 77)});
  ParseQueueHandleStatus(reply.get(), "*", &g.row);
  EXPECT_EQ(Field(g.row.appltag), std::string(28, 'P'));
  EXPECT_EQ(Field(g.row.urid).substr(0, 34), "AB00000000000000000000000000002A  ");
  EXPECT_EQ(Field(g.row.qmurid).substr(0, 4), "3.4 ");
  EXPECT_EQ(g.row.oinput, 1);
  EXPECT_EQ(g.row.pid, 77);
  // The reply has neither a thread, a state nor a disposition, and each of these columns has its
  // own marker.
  EXPECT_EQ(g.row.tid, -1);
  EXPECT_EQ(g.row.astate, 255);
  EXPECT_EQ(g.row.qsgdisp, -2);
  EXPECT_TRUE(g.Intact());
}

// A number given as a text or a list keeps the column's "not known" value,
// not a 0 that reads as an age, a process or a state.
TEST(StatusParsers, numbers_of_another_type_stay_unknown) {
  Guarded<vyd_qmq_qu_st_row> q;
  int accepted = 0;
  // The last parameter is a proper number, which shows that the parser carries on after values of
  // the wrong type.
  auto queue = Reply({Param::Str(2016, "Q"), Param::Str(1227, "12"), Param::IntList(123, {1}), Param::Int(3, 4)});
  ParseQueueStatus(queue.get(), "*", &q.row, &accepted);
  EXPECT_EQ(q.row.msgage, -1);
  EXPECT_EQ(q.row.monq, -1);
  EXPECT_EQ(q.row.curdepth, 4);
  Guarded<vyd_qmq_hdl_st_row> h;
  auto handle = Reply({Param::Str(1024, "77"), Param::Str(1, "6"), Param::IntList(1308, {0}), Param::Int(1025, 3)});
  ParseQueueHandleStatus(handle.get(), "*", &h.row);
  EXPECT_EQ(h.row.pid, -1);
  EXPECT_EQ(h.row.appltype, -1);
  EXPECT_EQ(h.row.astate, 255);
  EXPECT_EQ(h.row.tid, 3);
  EXPECT_TRUE(q.Intact() && h.Intact());
}

// The same for the definition rows: a depth or a type given as a text or a
// list is not a depth of 0 or a channel type of 0, nor does it wipe a count
// given before.
TEST(DefinitionParsers, numbers_of_another_type_stay_unknown) {
  Guarded<vyd_qmq_data_row> q;
  int accepted = -1;
  // With both depths unusable there is no share to compute either, so qpctfull stays at -1 and is
  // not worked out from markers.
  auto queue = Reply({Param::Str(3, "4000"), Param::IntList(15, {5000}), Param::Str(40, "80")});
  ParseQueueInfo(queue.get(), "*", &q.row, &accepted);
  EXPECT_EQ(q.row.qcurdep, -1);
  EXPECT_EQ(q.row.qpctfull, -1);
  EXPECT_EQ(accepted, 0) << "nothing of the row was given";
  Guarded<vyd_qmch_data_row> c;
  // The type comes first as the number 3 and then as text, and the number has to survive.
  // Parameter 1087 comes only as text, so suspend keeps 255.
  auto channel = Reply({Param::Str(3501, "CH"), Param::Int(1511, 3), Param::Str(1511, "1"), Param::Str(1087, "0")});
  ParseChannelInfo(channel.get(), "*", &c.row, &accepted);
  EXPECT_EQ(c.row.chtype, 3);
  EXPECT_EQ(c.row.suspend, 255);
  Guarded<vyd_qmnamels_row> n;
  std::int32_t index = 0;
  // The count follows the same rule: 2 as a number, then "0" as text, leaves 2.
  auto namelist = Reply({Param::Str(2010, "NL"), Param::Int(19, 2), Param::Str(19, "0")});
  ParseNameList(namelist.get(), "*", &n.row, &index);
  EXPECT_EQ(n.row.nlcount, 2) << "a count given again as a text does not wipe it";
  EXPECT_TRUE(q.Intact() && c.Intact() && n.Intact());
}

TEST(ChannelInfoParser, cluster_entries_and_dates) {
  struct Case {
    std::vector<Param> params;
    int type;
    bool altered;
  };
  std::vector<Case> cases = {
      {{Param::Str(3501, "CH3"), Param::Str(2031, "CLQM")}, 254, false},
      // A cluster queue manager's name makes the reply a cluster entry,
      // whether the channel type comes before it or after.
      {{Param::Str(2031, "CLQM"), Param::Int(1511, 9)}, 254, false},
      {{Param::Int(1511, 9), Param::Str(2031, "CLQM")}, 254, false},
      {{Param::Int(1511, 1), Param::Str(2027, "2026-12-14"), Param::Str(2028, "10.00.00")}, 1, true},
      {{Param::Int(1511, 1), Param::Str(2027, "2026-12-14")}, 1, false},
  };
  for (auto& c : cases) {
    Guarded<vyd_qmch_data_row> g;
    int accepted = 0;
    auto reply = Reply(c.params);
    ParseChannelInfo(reply.get(), "*", &g.row, &accepted);
    // Every case is accepted, even those without a channel name.
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(g.row.chtype, c.type);
    // Tells only whether the column moved away from the marker, which takes both the date and the
    // time.
    EXPECT_EQ(Field(g.row.altdat_tim) != kNoTime, c.altered);
    EXPECT_EQ(g.row.suspend, 255);
    EXPECT_TRUE(g.Intact());
  }
}

TEST(ChannelDetailsParser, lists_cuts_and_acceptance) {
  auto record = std::make_unique<VYD_GetChannelDetails_Data>();
  int accepted = 0;
  // The list items are 128 wide in the reply, but only their text and one comma reach the joined
  // field. The channel type is left out so that the queue manager name alone has to make this a
  // cluster entry.
  auto reply = Reply({Param::Str(3501, "A"), Param::StrList(3509, {"EXIT1", "EXIT2"}, 128),
                      Param::Str(3506, std::string(300, 'h')), Param::IntList(1575, {8, 0}), Param::Str(2031, "QM")});
  ParseChannelDetails(reply.get(), "*", record.get(), &accepted);
  EXPECT_EQ(accepted, 1);
  EXPECT_STREQ(record->msgExitNames, "EXIT1,EXIT2");
  EXPECT_EQ(Field(record->connectionName), std::string(264, 'h'));
  EXPECT_EQ(Field(record->qmgrName), std::string(48, '\0')) << "the next field is untouched";
  // The first item of the list, 8, reaches headerCompression, while messageCompression keeps its
  // -1 marker.
  EXPECT_EQ(record->headerCompression, 8);
  EXPECT_EQ(record->messageCompression, -1);
  EXPECT_EQ(record->channelType, 254);
  EXPECT_EQ(record->nonPersistentMsgSpeed, 255);
  // This parser refuses a reply without a channel name even when the type is there, unlike
  // ParseChannelInfo, which accepts one. The record is reused, so the exit names from the first
  // reply must be gone too.
  auto nameless = Reply({Param::Int(1511, 1)});
  ParseChannelDetails(nameless.get(), "*", record.get(), &accepted);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(record->msgExitNames[0], '\0') << "refilled from zeros";
}

// Lists of empty items: a reply claiming 2^31-1 of them in 24 bytes is
// malformed and ends the walk; a real one fills the 999-character field with
// separators and stops there, whatever its count.
TEST(ChannelDetailsParser, lists_of_empty_items_end_at_the_field) {
  auto record = std::make_unique<VYD_GetChannelDetails_Data>();
  int accepted = 0;
  zbm::pcf::Message head;
  head.header.type = zbm::pcf::kResponse;
  head.params = {Param::Str(3501, "A")};
  auto bytes = zbm::pcf::Encode(head);
  // Six 4-byte integers make up the 24 bytes stated in the second one. The fifth is the claimed
  // number of items, and no item data follows.
  const std::int32_t claim[] = {6, 24, 3509, 0, 0x7fffffff, 0};
  bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(claim),
               reinterpret_cast<const std::uint8_t*>(claim) + sizeof claim);
  // The header was encoded for one parameter, so the count has to become 2 for the added structure
  // to be part of the reply. Only the first byte is written, which is the low one on a
  // little-endian machine.
  bytes[32] = 2;  // ParameterCount
  PCFMessage malformed(ZBMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  ParseChannelDetails(&malformed, "*", record.get(), &accepted);
  // The name was read before the malformed list, so the record still counts while the exit names
  // stay empty.
  EXPECT_EQ(accepted, 1);
  EXPECT_STREQ(record->msgExitNames, "");

  auto reply = Reply({Param::Str(3501, "A"), Param::StrList(3509, std::vector<std::string>(3000, "")),
                      Param::Bytes(3502, std::string(3000, 'x'))});
  ParseChannelDetails(reply.get(), "*", record.get(), &accepted);
  // 3000 empty items would need 2999 commas, far more than the field holds, so only its first 998
  // characters are compared.
  EXPECT_EQ(std::string(record->msgExitNames, 998), std::string(998, ','));
}

TEST(ChannelStatusParser, pairs_markers_and_unknown_parameters) {
  Guarded<vyd_qmchan_st_row> g;
  // A list of one item is no pair and leaves both rates at -1, whereas {10, 20} fills the
  // short-term and the long-term column in that order.
  auto reply = Reply({Param::Str(3501, "TO.QM2"), Param::IntList(1611, {5}), Param::IntList(1605, {10, 20}),
                      Param::Str(3529, "2026-12-14"), Param::Str(3525, "2026-12-14"), Param::Str(3524, "10.00.00"),
                      Param::Str(3506, std::string(300, 'c')), Param::Int(1534, 12)});
  ParseChannelStatus(reply.get(), "*", &g.row);
  EXPECT_EQ(g.row.stcomprate, -1);
  EXPECT_EQ(g.row.ltcomprate, -1);
  EXPECT_EQ(g.row.stnettime, 10);
  EXPECT_EQ(g.row.ltnettime, 20);
  // 3529 has no time beside it, but 3525 and 3524 belong together and give a last-message time.
  EXPECT_EQ(Field(g.row.chstadttm), kNoTime) << "start date without time";
  EXPECT_NE(Field(g.row.lstmsgdttm), kNoTime);
  EXPECT_EQ(Field(g.row.connam), std::string(264, 'c'));
  EXPECT_EQ(g.row.chltype, -1);
  EXPECT_EQ(g.row.msgs, 12);
  // Not all defaults are -1: the instance type falls back to 1011 and the keep-alive interval to
  // -2.
  EXPECT_EQ(g.row.chlitype, 1011);
  EXPECT_EQ(g.row.kaint, -2);
  EXPECT_TRUE(g.Intact());
  // The row still holds TO.QM2 and 12 messages, so the blank name and the 0 show that even a reply
  // without a single known parameter resets it.
  auto unknown = Reply({Param::Int(4242, 1)});
  ParseChannelStatus(unknown.get(), "*", &g.row);
  EXPECT_EQ(Field(g.row.chname), std::string(20, ' '));
  EXPECT_EQ(g.row.msgs, 0);
  EXPECT_EQ(g.row.status, -1);
}

TEST(NamelistParser, every_row_moves_on_even_with_names_wider_than_the_column) {
  struct Case {
    int width;
    int count;
    std::vector<std::int32_t> indexes;  // index after each row, 0 at the end
  };
  // A row holds 1024 characters. With one separator between names, 20 names of 48 take 979 and 21
  // would take 1028, so 30 names need two rows. A name of 1024 fills a row alone, and one of 2000
  // is cut but still moves the index on by one.
  for (const Case& c : std::vector<Case>{{48, 3, {0}}, {48, 30, {20, 0}}, {1024, 2, {1, 0}}, {2000, 3, {1, 2, 0}}}) {
    std::vector<std::string> names;
    for (int i = 0; i < c.count; ++i) names.push_back(std::string(std::size_t(c.width), char('A' + i)));
    auto reply = Reply({Param::Str(2010, "NL"), Param::Int(19, c.count), Param::StrList(2020, names, c.width)});
    Guarded<vyd_qmnamels_row> g;
    std::int32_t index = 0;
    std::vector<std::int32_t> seen;
    // Index 0 both starts the walk and ends it, so the test has to come after the call.
    do {
      ParseNameList(reply.get(), "*", &g.row, &index);
      seen.push_back(index);
      EXPECT_NE(g.row.nlnames[0], ' ') << "every row shows a name";
      EXPECT_TRUE(g.Intact());
    } while (index != 0 && seen.size() < 10);
    EXPECT_EQ(seen, c.indexes) << c.width << "x" << c.count;
  }
  auto empty = Reply({Param::Str(2010, "NL"), Param::Int(19, 0)});
  // Starts as zero bytes, so the blanks and the '0' characters found below were written by the
  // parser.
  vyd_qmnamels_row row{};
  std::int32_t index = 0;
  // A namelist without names still yields one row, and the index stays 0 so that a caller stops
  // after it.
  ParseNameList(empty.get(), "*", &row, &index);
  EXPECT_EQ(Field(row.nlnames), std::string(1024, ' '));
  EXPECT_EQ(Field(row.nlaltdttm), kNoTime);
  EXPECT_EQ(index, 0);
}

}  // namespace
