// The command server against the sample installation: every command, generic
// names, error replies, reply ordering, test controls and performance events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>

#include "admin_client.h"
#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/installation.h"

using zbm::pcf::Param;

namespace {

// The tests encode commands, send them to the command queue through AdminClient, and compare the
// headers and parameters of the replies that come back. Beside the replies they read objects,
// queues and handle counts straight from the queue manager, to show that a command really took
// effect or changed nothing. The server works alongside the test, so where no reply announces a
// change the test polls with a limit. Many checks are tables of cases run by one body. The sample
// installation is rebuilt for every test, because tests alter queues, stop channels and restart
// the queue manager.
const char* const kQm = "SAMPLE.QM";

// Also the base of the two parameterized suites below, so each table row gets a newly started
// installation and a running server.
class CommandServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    win::registry_reset();  // no registry store: the sample installation
    std::string err;
    ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
    // Checked up front because without a running server the tests would only wait for replies that
    // never come.
    ASSERT_TRUE(zbm::CommandServerRunning(kQm));
  }
  void TearDown() override { zbm::Reset(); }

  // Returns -1 for a queue that does not exist, which no real open count can equal. The server's
  // own handle is counted too, so 1 on the command queue means that the server holds it.
  static int32_t OpenInputCount(const std::string& queue) {
    auto a = zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, queue);
    return a ? std::get<int32_t>(a->at(ZBIA_OPEN_INPUT_COUNT)) : -1;
  }

  // Puts one-byte messages outside syncpoint, so depth, statistics and events move with each put.
  // ZBPUT1 leaves no handle open, which keeps the open counts of the queue as the test set them.
  static void PutMessages(AdminClient& c, const std::string& queue, int n) {
    for (int i = 0; i < n; ++i) {
      ZBOD od = zbm::NewOD(ZBOT_Q, queue);
      ZBMD md = zbm::NewMD();
      ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
      ZBLONG cc, rc;
      ZBPUT1(c.Hconn(), &od, &md, &pmo, 1, "x", &cc, &rc);
      ASSERT_EQ(cc, 0) << rc;
    }
  }
};

TEST_F(CommandServerTest, command_queue_is_held_open_while_the_server_runs) {
  EXPECT_EQ(OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE"), 1);
  ASSERT_EQ(zbm::StopCommandServer(kQm), 0);
  // Read without polling: StopCommandServer must not return before the server has closed its
  // handle.
  EXPECT_EQ(OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE"), 0);
  EXPECT_FALSE(zbm::CommandServerRunning(kQm));
  ASSERT_EQ(zbm::StartCommandServer(kQm), 0);
  EXPECT_EQ(OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE"), 1);
}

TEST_F(CommandServerTest, inquire_queue_manager_answers_one_reply_with_the_reply_envelope) {
  AdminClient c(kQm);
  // Send returns the id of the request message. The replies carry it as their correlation id, and
  // Replies uses it to pick out the ones that belong to this request.
  const std::string id = c.Send(Command(2, {Param::IntList(1001, {1009})}));
  auto r = c.Replies(id);
  ASSERT_EQ(r.size(), 1u);
  const auto& h = r[0].msg.header;
  EXPECT_EQ(h.type, 2);
  EXPECT_EQ(h.command, 2);
  EXPECT_EQ(h.msgSeqNumber, 1);
  EXPECT_EQ(h.control, 1);
  EXPECT_EQ(h.compCode, 0);
  EXPECT_EQ(std::memcmp(r[0].md.Format, ZBFMT_ADMIN, 8), 0);
  EXPECT_EQ(std::memcmp(r[0].md.CorrelId, id.data(), 24), 0);
  EXPECT_EQ(r[0].md.MsgType, ZBMT_REPLY);
  EXPECT_EQ(r[0].md.Encoding, 546);
  const auto& m = r[0].msg;
  // Stops the test before params[0] is read from an empty list.
  ASSERT_FALSE(m.params.empty());
  EXPECT_EQ(m.params[0].id, ZBCA_Q_MGR_NAME);  // the name comes first
  EXPECT_EQ(m.params[0].text.size(), 48u);      // blank-padded to its width
  // TextOf compares without the padding, so the width of 48 is checked separately on the raw text
  // above.
  EXPECT_EQ(TextOf(m, ZBCA_Q_MGR_NAME), kQm);
  EXPECT_EQ(IntOf(m, 2), 1208);
  EXPECT_EQ(IntOf(m, 31), 910);
  EXPECT_EQ(IntOf(m, 32), 11);
  EXPECT_EQ(IntOf(m, 53), 1);
  EXPECT_EQ(TextOf(m, 2006), "SYSTEM.DEAD.LETTER.QUEUE");
  EXPECT_EQ(TextOf(m, 2003), "SYSTEM.ADMIN.COMMAND.QUEUE");
  EXPECT_EQ(TextOf(m, 2014), "Sample queue manager of the zbm stand-in");
  EXPECT_EQ(IntOf(m, 14), 9);  // a default nobody defined
}

// One row of the table. `what` becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores. `nameId` is the attribute that holds the object's name in each
// reply.
struct GenericCase {
  const char* what;
  int32_t command;
  std::vector<Param> params;
  int32_t nameId;
  std::vector<std::string> names;  // in reply order
};

class GenericNames : public CommandServerTest, public ::testing::WithParamInterface<GenericCase> {};

TEST_P(GenericNames, one_reply_per_match_in_order_with_the_last_marked) {
  const GenericCase& k = GetParam();
  AdminClient c(kQm);
  auto r = c.Ask(Command(k.command, k.params));
  // An assertion rather than an expectation, because the loop uses the reply's index on k.names as
  // well.
  ASSERT_EQ(r.size(), k.names.size());
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto& h = r[i].msg.header;
    EXPECT_EQ(h.compCode, 0) << h.reason;
    // Sequence numbers start at 1 and control is 1 only on the last reply. For the six APP.*
    // queues the numbers run from 1 to 6 and the controls are 0, 0, 0, 0, 0, 1.
    EXPECT_EQ(h.msgSeqNumber, int32_t(i + 1));
    EXPECT_EQ(h.control, i + 1 == r.size() ? 1 : 0);
    EXPECT_EQ(TextOf(r[i].msg, k.nameId), k.names[i]);
  }
}

// Queues and channel definitions are expected in name order, but channel instances in the order of
// the status list, where APP.SVRCONN stands twice because it has two instances. The type parameter
// narrows a match: with 5 all four channels answer, with 7 only the two server connections.
INSTANTIATE_TEST_SUITE_P(
    Sample, GenericNames,
    ::testing::Values(
        GenericCase{"queues_by_prefix", 13,
                    {Param::Str(2016, "APP.*"), Param::Int(20, 1001), Param::Int(1083, 0), Param::IntList(1002, {1009})},
                    2016,
                    {"APP.ALIAS", "APP.IN", "APP.INHIBITED", "APP.MODEL", "APP.OUT", "APP.SMALL"}},
        GenericCase{"one_queue", 13, {Param::Str(2016, "APP.IN"), Param::Int(20, 1001)}, 2016, {"APP.IN"}},
        GenericCase{"alias_queues_only", 13, {Param::Str(2016, "*"), Param::Int(20, 3)}, 2016,
                    {"APP.ALIAS", "DLQ.ALIAS"}},
        GenericCase{"reset_statistics", 17, {Param::Str(2016, "APP.O*")}, 2016, {"APP.OUT"}},
        GenericCase{"all_channels", 25, {Param::Str(3501, "*"), Param::Int(1511, 5), Param::IntList(1015, {1009})},
                    3501, {"APP.SVRCONN", "QM2.TO.SAMPLE", "SAMPLE.TO.QM2", "SYSTEM.DEF.SVRCONN"}},
        GenericCase{"server_connection_channels", 25, {Param::Str(3501, "*"), Param::Int(1511, 7)}, 3501,
                    {"APP.SVRCONN", "SYSTEM.DEF.SVRCONN"}},
        GenericCase{"channel_instances", 42, {Param::Str(3501, "*"), Param::IntList(1524, {1009})}, 3501,
                    {"SAMPLE.TO.QM2", "QM2.TO.SAMPLE", "APP.SVRCONN", "APP.SVRCONN"}},
        GenericCase{"cluster_queue_managers", 70,
                    {Param::Str(2031, "*"), Param::Str(3501, "TO.*"), Param::IntList(1093, {1009})}, 3501,
                    {"TO.CLUS.QM3"}},
        GenericCase{"namelists", 36, {Param::Str(2010, "APP.*"), Param::IntList(1004, {1009})}, 2010,
                    {"APP.QUEUES"}},
        GenericCase{"queue_status", 41,
                    {Param::Str(2016, "APP.S*"), Param::Int(1103, 1105), Param::IntList(1026, {1009})}, 2016,
                    {"APP.SMALL"}}),
    [](const ::testing::TestParamInfo<GenericCase>& i) { return std::string(i.param.what); });

// One row for a command that must fail; `reason` is the code expected in the header of its only
// reply.
struct ErrorCase {
  const char* what;
  int32_t command;
  std::vector<Param> params;
  int32_t reason;
};

class ErrorReplies : public CommandServerTest, public ::testing::WithParamInterface<ErrorCase> {};

// A failure is still a complete answer: one message, marked as the last, with nothing but the
// header, so a requester does not wait for more.
TEST_P(ErrorReplies, a_single_failed_reply_without_parameters) {
  const ErrorCase& k = GetParam();
  AdminClient c(kQm);
  auto r = c.Ask(Command(k.command, k.params));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 2);
  EXPECT_EQ(r[0].msg.header.reason, k.reason);
  EXPECT_EQ(r[0].msg.header.control, 1);
  EXPECT_TRUE(r[0].msg.params.empty());
}

// A generic name without a match fails with 2085 just like an unknown full name.
// SYSTEM.DEF.SVRCONN is defined but has no instance, so its status answers 3065 and not 2085. A
// missing required name and an unknown command number both give 3008.
INSTANTIATE_TEST_SUITE_P(
    Sample, ErrorReplies,
    ::testing::Values(ErrorCase{"unknown_queue", 13, {Param::Str(2016, "NO.SUCH.QUEUE")}, 2085},
                      ErrorCase{"generic_without_match", 13, {Param::Str(2016, "NOTHING.*")}, 2085},
                      ErrorCase{"unknown_channel", 25, {Param::Str(3501, "NO.CHANNEL")}, 2085},
                      ErrorCase{"no_channel_status", 42, {Param::Str(3501, "SYSTEM.DEF.SVRCONN")}, 3065},
                      ErrorCase{"unknown_namelist", 36, {Param::Str(2010, "NO.LIST")}, 2085},
                      ErrorCase{"status_of_unknown_queue", 41, {Param::Str(2016, "NO.Q"), Param::Int(1103, 1104)}, 2085},
                      ErrorCase{"reset_unknown_queue", 17, {Param::Str(2016, "NO.Q")}, 2085},
                      ErrorCase{"change_unknown_queue", 8, {Param::Str(2016, "NO.Q"), Param::Int(20, 1)}, 2085},
                      ErrorCase{"change_with_wrong_type", 8, {Param::Str(2016, "APP.ALIAS"), Param::Int(20, 1)}, 2043},
                      ErrorCase{"inquire_queue_without_name", 13, {Param::Int(20, 1001)}, 3008},
                      ErrorCase{"unknown_command", 99, {}, 3008}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.what); });

TEST_F(CommandServerTest, malformed_command_is_answered_with_a_failure) {
  AdminClient c(kQm);
  auto bytes = zbm::pcf::Encode(Command(13, {Param::Str(2016, "APP.IN")}));
  // The header takes 36 bytes and the first parameter's length field follows 4 bytes later. In the
  // little-endian encoding this sets its lowest byte, so the length becomes 127, more than the
  // bytes that are left.
  bytes[36 + 4] = 0x7f;  // the string's length runs past the message
  auto r = c.Replies(c.SendBytes(bytes));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 2);
  EXPECT_EQ(r[0].msg.header.reason, 3008);
}

TEST_F(CommandServerTest, messages_of_another_format_are_dropped_unanswered) {
  AdminClient c(kQm);
  // The counter is read before sending, so that its growth later proves the server took the
  // message and did not merely leave it on the queue.
  const int64_t before = zbm::CommandsRead(kQm);
  auto id = c.SendBytes(zbm::pcf::Encode(Command(2)), ZBFMT_STRING);
  // The wait is cut to 300 ms, since this call is expected to run out without a reply.
  EXPECT_TRUE(c.Replies(id, 300).empty());
  EXPECT_GT(zbm::CommandsRead(kQm), before);
  EXPECT_EQ(c.Ask(Command(2)).size(), 1u);  // and the server goes on
}

TEST_F(CommandServerTest, inquire_queue_describes_local_alias_remote_and_model_queues) {
  AdminClient c(kQm);
  auto r = c.Ask(Command(13, {Param::Str(2016, "*"), Param::Int(20, 1001)}));
  // The map holds pointers into `r`, so `r` must stay unchanged for as long as they are used.
  std::map<std::string, const zbm::pcf::Message*> byName;
  for (auto& x : r) byName[TextOf(x.msg, 2016)] = &x.msg;
  // The names are checked first because operator[] on a missing key would insert a null pointer,
  // and the lines below dereference what they get.
  ASSERT_TRUE(byName.count("APP.IN") && byName.count("APP.ALIAS") && byName.count("QM2.APP.IN") &&
              byName.count("APP.MODEL"));
  const auto& in = *byName["APP.IN"];
  EXPECT_EQ(IntOf(in, 20), 1);
  EXPECT_EQ(IntOf(in, 3), 3);  // the sample's three waiting messages
  EXPECT_EQ(IntOf(in, 15), 5000);
  EXPECT_EQ(IntOf(in, 7), 1);
  EXPECT_EQ(IntOf(in, 40), 80);
  // The description is sent at its full width of 64; TextOf strips the blanks for the comparison
  // that follows.
  EXPECT_EQ(in.Find(2013)->text.size(), 64u);
  EXPECT_EQ(TextOf(in, 2013), "Application input");
  EXPECT_EQ(IntOf(*byName["QM2.XMIT"], 12), 1);
  EXPECT_EQ(IntOf(*byName["APP.ALIAS"], 20), 3);
  EXPECT_EQ(TextOf(*byName["APP.ALIAS"], 2002), "APP.IN");
  EXPECT_EQ(IntOf(*byName["APP.ALIAS"], 3), -999);  // only queues that hold messages have a depth
  EXPECT_EQ(TextOf(*byName["QM2.APP.IN"], 2017), "QM2");
  EXPECT_EQ(TextOf(*byName["QM2.APP.IN"], 2018), "APP.IN");
  EXPECT_EQ(TextOf(*byName["QM2.APP.IN"], 2024), "QM2.XMIT");
  // The two model queues differ in the definition type they give to queues made from them, 2 here
  // and 3 for the system default.
  EXPECT_EQ(IntOf(*byName["APP.MODEL"], 7), 2);
  EXPECT_EQ(IntOf(*byName["SYSTEM.DEFAULT.MODEL.QUEUE"], 7), 3);
  EXPECT_EQ(IntOf(*byName["APP.INHIBITED"], 10), 1);
}

TEST_F(CommandServerTest, attribute_selection_limits_the_reply) {
  AdminClient c(kQm);
  auto r = c.Ask(Command(13, {Param::Str(2016, "APP.IN"), Param::IntList(1002, {3, 15})}));
  ASSERT_EQ(r.size(), 1u);
  // Two attributes were asked for and three come back: the queue name leads the reply even when
  // the selection leaves it out.
  ASSERT_EQ(r[0].msg.params.size(), 3u);
  EXPECT_EQ(r[0].msg.params[0].id, 2016);
  EXPECT_EQ(IntOf(r[0].msg, 3), 3);
  EXPECT_EQ(IntOf(r[0].msg, 15), 5000);
}

TEST_F(CommandServerTest, inquiry_filters_choose_the_objects_replied) {
  // In a filter parameter `value` holds the operator and `filterValue` the operand. The string
  // form below keeps its operand in `text`.
  auto intFilter = [](int32_t id, int32_t op, int32_t value) {
    Param p;
    p.type = zbm::pcf::kIntegerFilter;
    p.id = id;
    p.value = op;
    p.filterValue = value;
    return p;
  };
  auto strFilter = [](int32_t id, int32_t op, const std::string& value) {
    Param p;
    p.type = zbm::pcf::kStringFilter;
    p.id = id;
    p.value = op;
    p.text = value;
    return p;
  };
  constexpr int32_t kGreater = 4, kEqual = 2, kLike = 18;
  // `what` labels the case in failures. The filter is sent beside a generic name, so a queue must
  // pass both: of the APP.* queues, APP.SMALL with its limit of 4 fails "greater than 999", and so
  // does APP.ALIAS, which has no maximum depth.
  struct Case {
    const char* what;
    int32_t command, nameId;
    const char* name;
    Param filter;
    std::vector<std::string> replied;  // empty: one reply, not found
  } cases[] = {
      {"queues deeper than 999", 13, 2016, "APP.*", intFilter(15, kGreater, 999), {"APP.IN", "APP.MODEL", "APP.OUT"}},
      {"queues by description", 13, 2016, "*", strFilter(2013, kLike, "Application*"), {"APP.IN", "APP.OUT"}},
      {"a filter on an attribute left out of the selection", 13, 2016, "APP.*", intFilter(3, kEqual, 3), {"APP.IN"}},
      {"server-connection channels", 25, 3501, "*", intFilter(1511, kEqual, 7), {"APP.SVRCONN", "SYSTEM.DEF.SVRCONN"}},
      {"channel instances by connection", 42, 3501, "*", strFilter(3506, kLike, "10.1.2.4*"), {"APP.SVRCONN"}},
      {"no queue passes", 13, 2016, "*", intFilter(15, kGreater, 999999999), {}},
  };
  AdminClient c(kQm);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<Param> params{Param::Str(k.nameId, k.name), k.filter};
    if (k.command == 13) params.push_back(Param::IntList(1002, {15}));  // the filters look past the selection
    auto r = c.Ask(Command(k.command, params));
    std::vector<std::string> names;
    // A failed reply names no object and is left out, so a case in which nothing passes ends with
    // an empty list. The check below then makes sure that the one reply gave the right reason.
    for (const auto& x : r)
      if (x.msg.header.compCode == 0) names.push_back(TextOf(x.msg, k.nameId));
    EXPECT_EQ(names, k.replied);
    if (k.replied.empty()) {
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].msg.header.reason, ZBRC_UNKNOWN_OBJECT_NAME);
    }
  }
}

TEST_F(CommandServerTest, status_and_listener_inquiries_answer_their_attribute_list_and_filters) {
  // Picks the listener whose port (1522) equals 1415. Built ahead of the table because the
  // filter's fields have to be set one by one.
  Param spare;
  spare.type = zbm::pcf::kIntegerFilter;
  spare.id = 1522;
  spare.value = 2;  // equal
  spare.filterValue = 1415;
  // `ids` is the exact list of parameters, in order: the object's name first, then the attributes
  // asked for.
  struct Case {
    const char* what;
    int32_t command;
    std::vector<Param> params;
    int32_t nameId;
    std::vector<std::string> names;
    std::vector<int32_t> ids;  // of every reply; empty: not looked at
  } cases[] = {
      {"queue-manager status", 161, {Param::IntList(1229, {1149, 1230})}, 2015, {kQm}, {2015, 1149, 1230}},
      {"listeners", 97, {Param::Str(3554, "LISTENER.*"), Param::IntList(1222, {1522})}, 3554,
       {"LISTENER.SPARE", "LISTENER.TCP"}, {3554, 1522}},
      {"listeners by port", 97, {Param::Str(3554, "LISTENER.*"), spare}, 3554, {"LISTENER.SPARE"}, {}},
      {"listener status", 98, {Param::Str(3554, "LISTENER.*"), Param::IntList(1223, {1599})}, 3554,
       {"LISTENER.TCP"}, {3554, 1599}},
  };
  AdminClient c(kQm);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = c.Ask(Command(k.command, k.params));
    std::vector<std::string> names;
    for (const auto& x : r) {
      // Failed replies are not skipped here, so an unexpected error shows up as a wrong name in
      // the list. LISTENER.SPARE is missing from the status case because it is defined but not
      // running.
      names.push_back(TextOf(x.msg, k.nameId));
      if (k.ids.empty()) continue;
      std::vector<int32_t> ids;
      for (const auto& p : x.msg.params) ids.push_back(p.id);
      EXPECT_EQ(ids, k.ids);
    }
    EXPECT_EQ(names, k.names);
  }
}

TEST_F(CommandServerTest, creation_and_alteration_stamps_follow_the_objects_history) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The stamps are compared with the local date, so the expected text is built from local time and
  // not from UTC.
  localtime_r(&now, &tm);
  char today[64];
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  // Definitions restored with stamps of their own keep them until changed.
  const zbm::AttrMap old{{2004, std::string("2001-02-03")}, {2005, std::string("04.05.06")},
                         {2027, std::string("2001-02-03")}, {2028, std::string("04.05.06")}};
  // Each action gets a queue of its own, so that one case cannot alter the stamp another case
  // checks.
  for (const char* q : {"STAMP.PCF", "STAMP.ESC", "STAMP.SAME"}) ASSERT_EQ(zbm::DefineLocalQueue(kQm, q, 10, old), 0);
  ASSERT_EQ(zbm::DefineModelQueue(kQm, "STAMP.MODEL", 2, old), 0);
  ASSERT_EQ(zbm::DefineObject(kQm, zbm::ObjectKind::Channel, "STAMP.CHL",
                              {{1511, int32_t{1}}, {2027, std::string("2001-02-03")}, {2028, std::string("04.05.06")}}),
            0);
  AdminClient c(kQm);
  auto esc = [&](const std::string& text) { c.Ask(Command(38, {Param::Int(1017, 1), Param::Str(3014, text)})); };
  // Lives outside the table because the case that makes STAMP.DYN opens the handle, while the
  // inquiry for that case and the close come later.
  ZBHOBJ dyn = 0;
  // `act` makes the change, and the inquiry that follows reads the stamps. `altered` says whether
  // the alteration date must be today or still 2001-02-03. Setting the maximum depth to the 10 it
  // already has must leave the date alone, while the dynamic queue takes today's dates and not
  // those of its model.
  struct Case {
    const char* what;
    int32_t command, nameId;
    const char* name;
    std::function<void()> act;
    const char* created;  // creation date after it; null for objects without one
    bool altered;
  } cases[] = {
      {"change queue command", 13, 2016, "STAMP.PCF",
       [&] { c.Ask(Command(8, {Param::Str(2016, "STAMP.PCF"), Param::Int(20, 1), Param::Int(15, 20)})); },
       "2001-02-03", true},
      {"change that changes nothing", 13, 2016, "STAMP.SAME",
       [&] { c.Ask(Command(8, {Param::Str(2016, "STAMP.SAME"), Param::Int(20, 1), Param::Int(15, 10)})); },
       "2001-02-03", false},
      {"escape alter", 13, 2016, "STAMP.ESC", [&] { esc("ALTER QLOCAL(STAMP.ESC) DESCR('new')"); }, "2001-02-03",
       true},
      {"channel attribute set", 25, 3501, "STAMP.CHL",
       [&] { ASSERT_EQ(zbm::SetAttribute(kQm, zbm::ObjectKind::Channel, "STAMP.CHL", 1502, int32_t{10}), 0); },
       nullptr, true},
      {"dynamic queue made from the model", 13, 2016, "STAMP.DYN",
       [&] {
         ZBOD od = zbm::NewOD(ZBOT_Q, "STAMP.MODEL");
         zbm::SetField(od.DynamicQName, "STAMP.DYN");
         ZBLONG cc, rc;
         ZBOPEN(c.Hconn(), &od, ZBOO_INPUT_SHARED, &dyn, &cc, &rc);
         ASSERT_EQ(cc, 0) << rc;
       },
       today, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Run inside the loop, right before its own inquiry, so each case sees the stamps its action
    // left.
    k.act();
    auto r = c.Ask(Command(k.command, {Param::Str(k.nameId, k.name)}));
    ASSERT_EQ(r.size(), 1u);
    if (k.created) {
      EXPECT_EQ(TextOf(r[0].msg, 2004), k.created);
    }
    EXPECT_EQ(TextOf(r[0].msg, 2027), k.altered ? std::string(today) : std::string("2001-02-03"));
  }
  ZBLONG cc, rc;
  ZBCLOSE(c.Hconn(), &dyn, 2, &cc, &rc);
}

TEST_F(CommandServerTest, dynamic_queues_report_their_definition_type) {
  AdminClient c(kQm);
  // The client's own reply queue serves as the example, being a temporary dynamic queue that
  // exists as long as the client does.
  auto r = c.Ask(Command(13, {Param::Str(2016, c.ReplyQueue())}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(IntOf(r[0].msg, 7), 3);  // temporary dynamic
}

TEST_F(CommandServerTest, reset_statistics_counts_real_puts_and_gets_since_the_last_reset) {
  AdminClient c(kQm);
  // The command reads the counts and sets them back in one step, so every call of this helper also
  // starts a new interval. Without exactly one reply the test is marked as failed, and an empty
  // message keeps the caller from indexing an empty list.
  auto reset = [&] {
    auto r = c.Ask(Command(17, {Param::Str(2016, "APP.OUT")}));
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? zbm::pcf::Message{} : r[0].msg;
  };
  // The answer is thrown away: this call only ends the interval before the test's own puts and
  // gets.
  reset();
  PutMessages(c, "APP.OUT", 3);
  {
    ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
    ZBHOBJ h = 0;
    ZBLONG cc, rc, len;
    ZBOPEN(c.Hconn(), &od, ZBOO_INPUT_SHARED, &h, &cc, &rc);
    ZBMD md = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
    char buf[8];
    ZBGET(c.Hconn(), h, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
    ZBCLOSE(c.Hconn(), &h, 0, &cc, &rc);
  }
  auto m = reset();
  EXPECT_EQ(IntOf(m, 37), 3);  // puts
  EXPECT_EQ(IntOf(m, 38), 1);  // gets
  // The queue was empty and three puts came before the get, so the highest depth is 3 although
  // only 2 messages remain.
  EXPECT_EQ(IntOf(m, 36), 3);  // high depth
  EXPECT_GE(IntOf(m, 35), 0);  // seconds since the reset
  m = reset();
  EXPECT_EQ(IntOf(m, 37), 0);
  EXPECT_EQ(IntOf(m, 38), 0);
  // A new interval starts its high mark at the present depth: 3 puts less 1 get leaves 2, even
  // though nothing was put since.
  EXPECT_EQ(IntOf(m, 36), 2);  // the depth left at the reset
}

TEST_F(CommandServerTest, queue_status_reports_real_open_handles) {
  AdminClient c(kQm);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
  ZBHOBJ h = 0;
  ZBLONG cc, rc;
  // One handle with three uses, so that the status can show it as input, output and inquire at
  // once.
  ZBOPEN(c.Hconn(), &od, ZBOO_INPUT_EXCLUSIVE | ZBOO_OUTPUT | ZBOO_INQUIRE, &h, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  // These puts open and close the queue by themselves, so the output count below stays at 1, the
  // handle opened above.
  PutMessages(c, "APP.OUT", 2);

  // The same command answers two questions: 1105 asks for the state of the queue, and 1104 further
  // down for one reply per open handle.
  auto q = c.Ask(Command(41, {Param::Str(2016, "APP.OUT"), Param::Int(1103, 1105)}));
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(IntOf(q[0].msg, 3), 2);
  EXPECT_EQ(IntOf(q[0].msg, 17), 1);
  EXPECT_EQ(IntOf(q[0].msg, 18), 1);
  EXPECT_EQ(IntOf(q[0].msg, 1027), 0);
  EXPECT_NE(TextOf(q[0].msg, 3128), "");  // last put date
  EXPECT_EQ(q[0].msg.Find(1226)->ints.size(), 2u);

  auto hs = c.Ask(Command(41, {Param::Str(2016, "APP.OUT"), Param::Int(1103, 1104)}));
  ASSERT_EQ(hs.size(), 1u);
  const auto& m = hs[0].msg;
  EXPECT_EQ(IntOf(m, 1098), 2);  // exclusive input
  EXPECT_EQ(IntOf(m, 1099), 1);
  EXPECT_EQ(IntOf(m, 1101), 1);
  EXPECT_EQ(IntOf(m, 1102), 0);
  // The queue manager lives in the test's own process, so the handle must report this process id.
  EXPECT_EQ(IntOf(m, 1024), int32_t(getpid()));
  ASSERT_NE(m.Find(7005), nullptr);
  EXPECT_EQ(m.Find(7005)->type, zbm::pcf::kByteString);

  // Once the handle is closed the question about handles still succeeds. The single reply with no
  // parameters means "none open" and differs from the 2085 given for an unknown queue.
  ZBCLOSE(c.Hconn(), &h, 0, &cc, &rc);
  auto none = c.Ask(Command(41, {Param::Str(2016, "APP.OUT"), Param::Int(1103, 1104)}));
  ASSERT_EQ(none.size(), 1u);  // the queue exists, nobody has it open
  EXPECT_EQ(none[0].msg.header.compCode, 0);
  EXPECT_TRUE(none[0].msg.params.empty());
}

TEST_F(CommandServerTest, oldest_message_age_passes_over_expired_messages) {
  // The age is measured only on a monitored queue.
  ASSERT_EQ(zbm::SetAttribute(kQm, zbm::ObjectKind::Queue, "APP.OUT", 123, int32_t{1}), 0);
  ZBMD md = zbm::NewMD();
  md.Expiry = 15;  // a second and a half
  ASSERT_EQ(zbm::PutRaw(kQm, "APP.OUT", md, "soon gone"), 0);
  // Puts the messages more than a second apart, so their ages differ in whole seconds: when the
  // status is read the first is about 1.7 s old and the second about 0.6 s. An age of 0 can then
  // only be that of the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(zbm::PutRaw(kQm, "APP.OUT", zbm::NewMD(), "fresh"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the first one has expired, nothing swept it yet
  AdminClient c(kQm);
  auto q = c.Ask(Command(41, {Param::Str(2016, "APP.OUT"), Param::Int(1103, 1105)}));
  ASSERT_EQ(q.size(), 1u);
  // The expired message is left out of the depth as well, though no get has removed it.
  EXPECT_EQ(IntOf(q[0].msg, 3), 1);
  EXPECT_EQ(IntOf(q[0].msg, 1227), 0);  // the fresh message's age, not the expired one's
}

TEST_F(CommandServerTest, a_handle_is_active_while_a_get_waits_on_it) {
  // The name goes into a blank-padded field of 48 characters.
  char n[48];
  zbm::SetField(n, kQm);
  ZBHCONN hc = 0;
  ZBLONG cc, rc;
  // The waiting get has a connection of its own, so the status can be asked through AdminClient
  // while that get blocks.
  ZBCONN(n, &hc, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
  ZBHOBJ h = 0;
  ZBOPEN(hc, &od, ZBOO_INPUT_SHARED, &h, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  AdminClient c(kQm);
  // Returns the state of the only handle on the queue, or -1 unless there is exactly one reply.
  auto state = [&] {
    auto r = c.Ask(Command(41, {Param::Str(2016, "APP.OUT"), Param::Int(1103, 1104)}));
    return r.size() == 1 ? IntOf(r[0].msg, 1028) : -1;
  };
  EXPECT_EQ(state(), 0);
  // Starts at -1, which is no reason code, and is atomic because the waiting thread writes it.
  std::atomic<ZBLONG> got{-1};
  std::thread waiter([&] {
    ZBMD md = zbm::NewMD();
    // The wait of 5000 ms must outlast the polling below, and it also ends the thread if no
    // message arrives.
    ZBGMO gmo = zbm::NewGMO(ZBGMO_WAIT | ZBGMO_NO_SYNCPOINT, 5000);
    char buf[16];
    ZBLONG len = 0, wcc, wrc;
    ZBGET(hc, h, &md, &gmo, sizeof buf, buf, &len, &wcc, &wrc);
    got = wrc;
  });
  int32_t seen = 0;
  // The thread needs a moment to reach its get, so the state is asked up to 100 times with 20 ms
  // between. The loop ends as soon as it reads 1.
  for (int i = 0; i < 100 && (seen = state()) != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen, 1);
  // This message satisfies the waiting get, which takes the handle back to state 0.
  ASSERT_EQ(zbm::PutRaw(kQm, "APP.OUT", zbm::NewMD(), "wake"), 0);
  // Joined before the result is read and before the handle is used again from this thread.
  waiter.join();
  EXPECT_EQ(got.load(), 0);
  EXPECT_EQ(state(), 0);
  ZBCLOSE(hc, &h, 0, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
}

// A handle's application is the one its connection names, as Inquire
// Connection reports it, not the process the queue manager runs in.
TEST_F(CommandServerTest, handle_status_names_the_connections_application) {
  AdminClient c(kQm);
  char name[48];
  zbm::SetField(name, kQm);
  ZBHCONN app = 0;
  ZBLONG cc, rc;
  ZBCONN(name, &app, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  // Named on this connection alone and before the open, so that the handle's name can be told from
  // that of the admin client in the same process.
  ASSERT_EQ(zbm::SetApplication(app, "tagged_app", 11), 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
  ZBHOBJ h = 0;
  ZBOPEN(app, &od, ZBOO_OUTPUT, &h, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;

  auto hs = c.Ask(Command(41, {Param::Str(2016, "APP.OUT"), Param::Int(1103, 1104)}));
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_EQ(TextOf(hs[0].msg, 3058), "tagged_app");
  EXPECT_EQ(IntOf(hs[0].msg, 1), 11);
  // Asks for the connection by its id, because the admin client is connected as well and a wider
  // question could answer more than once.
  auto conns = c.Ask(Command(85, {Param::Bytes(7006, zbm::ConnectionId(app))}));
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(TextOf(conns[0].msg, 3058), TextOf(hs[0].msg, 3058));
  EXPECT_EQ(IntOf(conns[0].msg, 1024), IntOf(hs[0].msg, 1024));
  ZBDISC(&app, &cc, &rc);
}

TEST_F(CommandServerTest, channel_status_takes_missing_values_from_the_definition) {
  AdminClient c(kQm);
  auto r = c.Ask(Command(42, {Param::Str(3501, "SAMPLE.TO.QM2")}));
  ASSERT_EQ(r.size(), 1u);
  const auto& m = r[0].msg;
  // Channel names are padded to 20 characters, where queue names take 48.
  EXPECT_EQ(m.Find(3501)->text.size(), 20u);
  EXPECT_EQ(IntOf(m, 1527), 3);
  EXPECT_EQ(IntOf(m, 1511), 1);
  // The instance's own traffic count, next to values such as the connection name that a definition
  // can also supply.
  EXPECT_EQ(IntOf(m, 1534), 42);
  EXPECT_EQ(IntOf(m, 1523), 1011);
  EXPECT_EQ(TextOf(m, 3506), "10.1.2.3(1414)");
  EXPECT_EQ(TextOf(m, 2017), "QM2");
}

TEST_F(CommandServerTest, cluster_entry_names_its_cluster_after_the_channel_type) {
  AdminClient c(kQm);
  auto r = c.Ask(Command(70, {Param::Str(2031, "*"), Param::Str(3501, "*")}));
  ASSERT_EQ(r.size(), 1u);
  const auto& p = r[0].msg.params;
  EXPECT_EQ(TextOf(r[0].msg, 2031), "CLUS.QM3");
  EXPECT_EQ(TextOf(r[0].msg, 2029), "CLUS1");
  // A reader that sets type 254 on 2031 must meet 2031 after 1511.
  auto pos = [&](int32_t id) {
    // An id that is absent gives the position past the end. A missing 1511 would therefore fail
    // the comparison below, and 2031 has been found above already.
    return std::find_if(p.begin(), p.end(), [&](const Param& x) { return x.id == id; }) - p.begin();
  };
  EXPECT_LT(pos(1511), pos(2031));
}

TEST_F(CommandServerTest, namelist_reply_carries_its_names_as_a_list) {
  AdminClient c(kQm);
  auto r = c.Ask(Command(36, {Param::Str(2010, "APP.QUEUES")}));
  ASSERT_EQ(r.size(), 1u);
  const auto* names = r[0].msg.Find(2020);
  // Checked by type first, since the names are in `strings` only when the parameter is a string
  // list.
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->type, zbm::pcf::kStringList);
  EXPECT_EQ(names->itemLength, 48);
  ASSERT_EQ(names->strings.size(), 3u);
  // Each item of the list is padded to the item length of 48, so it is trimmed before the
  // comparison.
  EXPECT_EQ(Trimmed(names->strings[2]), "APP.ALIAS");
  EXPECT_EQ(IntOf(r[0].msg, 19), 3);
  EXPECT_EQ(TextOf(r[0].msg, 2009), "Application queues");
}

TEST_F(CommandServerTest, change_queue_sets_the_attributes_it_carries) {
  AdminClient c(kQm);
  auto r = c.Ask(Command(8, {Param::Str(2016, "APP.OUT"), Param::Int(20, 1), Param::Int(42, 1), Param::Int(15, 7),
                             Param::Str(2013, "changed   ")}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 0);
  auto a = zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, "APP.OUT");
  EXPECT_EQ(std::get<int32_t>(a->at(15)), 7);
  EXPECT_EQ(std::get<int32_t>(a->at(42)), 1);
  // Sent with three trailing blanks and stored without them: padding is not part of the value.
  EXPECT_EQ(std::get<std::string>(a->at(2013)), "changed");
}

TEST_F(CommandServerTest, change_queue_refuses_what_the_queue_cannot_take_and_changes_nothing) {
  // Each row is one change that must be refused. A parameter the queue does not take is answered
  // by the form it was sent in: 3014 for an integer, 3015 for a string. So a description sent as
  // an integer gives 3014 and a maximum depth sent as a string gives 3015. Values out of range
  // give 3008, and a queue in use gives 2042.
  struct Case {
    const char* what;
    const char* queue;
    int32_t type;
    std::vector<Param> params;
    int32_t reason;
  } cases[] = {
      {"maximum depth of an alias", "APP.ALIAS", 3, {Param::Int(15, 7)}, 3014},
      {"the current depth", "APP.OUT", 1, {Param::Int(15, 7), Param::Int(3, 5)}, 3014},
      {"an open count", "APP.OUT", 1, {Param::Int(17, 1)}, 3014},
      {"the alteration date", "APP.OUT", 1, {Param::Str(2027, "2001-02-03")}, 3015},
      {"a description as an integer", "APP.OUT", 1, {Param::Int(2013, 1)}, 3014},
      {"a maximum depth as a string", "APP.OUT", 1, {Param::Str(15, "7")}, 3015},
      {"a negative maximum depth", "APP.OUT", 1, {Param::Int(15, -1)}, 3008},
      {"an event switch that is neither on nor off", "APP.OUT", 1, {Param::Int(42, 7)}, 3008},
      {"a depth limit over 100 percent", "APP.OUT", 1, {Param::Int(42, 1), Param::Int(40, 101)}, 3008},
      {"the usage of a queue held open", "SYSTEM.ADMIN.COMMAND.QUEUE", 1, {Param::Int(12, 1)}, 2042},
  };
  AdminClient c(kQm);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A copy of all attributes, compared again after the command. Two rows put a valid change
    // before the bad one, such as maximum depth 7 before the current depth, so applying parameters
    // one at a time would show up here.
    const auto before = zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, k.queue);
    std::vector<Param> params{Param::Str(2016, k.queue), Param::Int(20, k.type)};
    params.insert(params.end(), k.params.begin(), k.params.end());
    auto r = c.Ask(Command(8, params));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].msg.header.compCode, 2);
    EXPECT_EQ(r[0].msg.header.reason, k.reason);
    EXPECT_EQ(zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, k.queue), before);
  }
}

TEST_F(CommandServerTest, escape_answers_its_documented_texts_and_an_error_text_otherwise) {
  AdminClient c(kQm);
  auto esc = [&](const std::string& text) {
    return c.Ask(Command(38, {Param::Int(1017, 1), Param::Str(3014, text)}));
  };
  auto r = esc("PING QMGR");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 0);
  EXPECT_EQ(IntOf(r[0].msg, 1017), 1);
  EXPECT_EQ(TextOf(r[0].msg, 3014), "Ping queue manager command complete.");

  // Keywords may be in lower case. APP.I* matches APP.IN and APP.INHIBITED, so there are two
  // replies, and only the second is marked as the last.
  r = esc("display queue(APP.I*)");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(TextOf(r[0].msg, 3014), "QUEUE(APP.IN) TYPE(QLOCAL) CURDEPTH(3) MAXDEPTH(5000)");
  EXPECT_EQ(r[1].msg.header.control, 1);

  // Two attributes in one command, checked on the object itself and not only by the reply:
  // DISABLED is stored as 1 and the depth as 12.
  r = esc("ALTER QLOCAL(APP.OUT) PUT(DISABLED) MAXDEPTH(12)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 0) << TextOf(r[0].msg, 3014);
  auto a = zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, "APP.OUT");
  EXPECT_EQ(std::get<int32_t>(a->at(ZBIA_INHIBIT_PUT)), 1);
  EXPECT_EQ(std::get<int32_t>(a->at(15)), 12);

  r = esc("CLEAR QLOCAL(APP.IN)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 0);
  // The sample's three waiting messages are gone, while the queue itself is still there to be
  // read.
  EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 0u);

  r = esc("STOP CHANNEL(SAMPLE.TO.QM2)");
  EXPECT_EQ(r[0].msg.header.compCode, 0);
  // SAMPLE.TO.QM2 comes first in the status list, so index 0 is its instance; it stays in the list
  // with state 6 after the stop.
  EXPECT_EQ(std::get<int32_t>(zbm::ChannelStatuses(kQm)->at(0).at(1527)), 6);

  r = esc("RESOLVE CHANNEL(X)");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 2);
  EXPECT_EQ(r[0].msg.header.reason, 3008);
  // The error text repeats the command as it was sent.
  EXPECT_EQ(TextOf(r[0].msg, 3014), "Command not recognized: RESOLVE CHANNEL(X)");
}

TEST_F(CommandServerTest, silenced_command_gets_no_reply_and_the_next_one_does) {
  AdminClient c(kQm);
  // Counts for one command only: the next is swallowed and the one after it is answered as usual.
  ASSERT_EQ(zbm::SilenceNextCommand(kQm), 0);
  EXPECT_TRUE(c.Ask(Command(2), 300).empty());
  EXPECT_EQ(c.Ask(Command(2)).size(), 1u);
}

TEST_F(CommandServerTest, delayed_command_is_answered_late) {
  AdminClient c(kQm);
  ASSERT_EQ(zbm::DelayNextCommand(kQm, 400), 0);
  auto id = c.Send(Command(2));
  // Waiting 150 ms is well short of the delay of 400 ms, so nothing may have arrived yet. The
  // second call waits on the same request id and must find the late reply.
  EXPECT_TRUE(c.Replies(id, 150).empty());
  EXPECT_EQ(c.Replies(id).size(), 1u);
}

TEST_F(CommandServerTest, big_endian_ebcdic_replies_carry_their_encoding_and_ccsid) {
  AdminClient c(kQm);
  // Changes only what the server sends. The request below still goes out in the client's usual
  // form.
  ASSERT_EQ(zbm::SetCommandReplyForm(kQm, 273, 500), 0);
  auto r = c.Ask(Command(13, {Param::Str(2016, "APP.IN")}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].md.Encoding, 273);
  EXPECT_EQ(r[0].md.CodedCharSetId, 500);
  // The number 2 takes four bytes, 0 0 0 2 in big-endian order, so it is found at index 3 and not
  // at index 0.
  EXPECT_EQ(r[0].bytes[3], 2);  // header type 2, most significant byte first
  const auto* name = r[0].msg.Find(2016);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(uint8_t(name->text[0]), 0xC1);   // 'A' in EBCDIC
  EXPECT_EQ(uint8_t(name->text[47]), 0x40);  // padding blank in EBCDIC
  std::string back;
  // Decoding swaps the integers but leaves text in the code page of the message, so the name is
  // converted from 500 to 1208 before it is compared.
  ASSERT_TRUE(zbm::ConvertCcsid(name->text, 500, 1208, back));
  EXPECT_EQ(Trimmed(back), "APP.IN");
  EXPECT_EQ(IntOf(r[0].msg, 15), 5000);
}

TEST_F(CommandServerTest, command_in_big_endian_is_read) {
  AdminClient c(kQm);
  auto bytes = zbm::pcf::Encode(Command(13, {Param::Str(2016, "APP.OUT")}), true);
  ZBMD md = zbm::NewMD();
  // Sent through the raw path to set the request's encoding.
  std::memcpy(md.Format, ZBFMT_ADMIN, 8);
  md.Encoding = 273;
  // The raw path does not go through the client's Send, so the reply queue has to be named by hand
  // or the server would have nowhere to answer.
  zbm::SetField(md.ReplyToQ, c.ReplyQueue());
  ASSERT_EQ(zbm::PutRaw(kQm, "SYSTEM.ADMIN.COMMAND.QUEUE", md,
                        std::string_view(reinterpret_cast<char*>(bytes.data()), bytes.size())),
            0);
  // The message id was generated by PutRaw: look at the reply queue itself.
  auto q = zbm::QueueContents(kQm, c.ReplyQueue());
  // Looks up to 500 times with pauses of 10 ms, about 5 seconds, and ends early once a message is
  // there.
  for (int i = 0; i < 500 && q->empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    q = zbm::QueueContents(kQm, c.ReplyQueue());
  }
  ASSERT_EQ(q->size(), 1u);
  zbm::pcf::Message m;
  // Decoded as little-endian: the reply keeps the server's own form and does not follow that of
  // the request.
  ASSERT_TRUE(zbm::pcf::Decode((*q)[0].data.data(), (*q)[0].data.size(), false, m));
  EXPECT_EQ(m.header.compCode, 0);
  EXPECT_EQ(TextOf(m, 2016), "APP.OUT");
}

TEST_F(CommandServerTest, server_answers_again_after_the_queue_manager_restarts) {
  ASSERT_EQ(zbm::SetQueueManagerState(kQm, zbm::QmgrState::Stopped), 0);
  // The server notices the stop on its own time, so the test polls for up to about 5 seconds until
  // the handle is closed. Starting again sooner could let the old handle pass for a new one.
  for (int i = 0; i < 500 && OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE") != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE"), 0);
  ASSERT_EQ(zbm::SetQueueManagerState(kQm, zbm::QmgrState::Running), 0);
  // Connects only now, because the queue manager was stopped until the line above.
  AdminClient c(kQm);
  EXPECT_EQ(c.Ask(Command(2)).size(), 1u);
  // Exactly 1: the server has opened its queue again, and only once.
  EXPECT_EQ(OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE"), 1);
}

// A restart starts again the listeners that start with the queue manager,
// and only those; a listener started by hand stays stopped.
TEST_F(CommandServerTest, listeners_follow_a_restart_of_the_queue_manager) {
  // Makes both listeners run before the stop, so that the restart alone decides which of them is
  // running afterwards.
  ASSERT_EQ(zbm::StartListener(kQm, "LISTENER.SPARE"), 0);
  ASSERT_EQ(zbm::SetQueueManagerState(kQm, zbm::QmgrState::Stopped), 0);
  for (int i = 0; i < 500 && OpenInputCount("SYSTEM.ADMIN.COMMAND.QUEUE") != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(zbm::SetQueueManagerState(kQm, zbm::QmgrState::Running), 0);
  AdminClient c(kQm);
  auto status = c.Ask(Command(98, {Param::Str(3554, "LISTENER.*")}));
  // A single reply shows that LISTENER.SPARE did not come back, though the generic name matches
  // it.
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].msg.header.compCode, 0) << status[0].msg.header.reason;
  EXPECT_EQ(TextOf(status[0].msg, 3554), "LISTENER.TCP");
  EXPECT_EQ(IntOf(status[0].msg, 1599), 2);
}

TEST_F(CommandServerTest, injections_for_the_program_under_test_are_not_taken_by_the_server) {
  // Prepares a failure for the next get the test makes. The server reads its queue with gets of
  // its own, and these must not use it up.
  zbm::InjectResult(zbm::Call::Get, 2, 2009);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several server gets pass
  AdminClient c(kQm);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.IN");
  ZBHOBJ h = 0;
  ZBLONG cc, rc, len;
  ZBOPEN(c.Hconn(), &od, ZBOO_BROWSE, &h, &cc, &rc);
  ZBMD md = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO(ZBGMO_BROWSE_FIRST);
  char buf[64];
  ZBGET(c.Hconn(), h, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  // The queue holds messages to browse, so 2009 can come only from the injected result; had the
  // server taken it, this get would have succeeded.
  EXPECT_EQ(rc, 2009);
}

TEST_F(CommandServerTest, concurrent_requesters_each_get_their_own_replies) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread has its own client, and so its own connection and reply queue, on which only
      // its own replies can arrive.
      AdminClient c(kQm);
      for (int i = 0; i < 10; ++i) {
        auto r = c.Ask(Command(13, {Param::Str(2016, "APP.*")}));
        // The size is tested first so that index 5 exists. Threads count their good answers, and
        // the total is judged once after the join: 4 threads with 10 requests each make 40.
        if (r.size() == 6 && TextOf(r[5].msg, 2016) == "APP.SMALL" && r[5].msg.header.control == 1) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
}

// ---- Performance events ----

std::vector<zbm::pcf::Message> PerfEvents() {
  // Returns all events so far, oldest first. Reading leaves the messages on the queue, so repeated
  // calls return a growing list and a test looks at the newest entry. An event that cannot be
  // decoded or has another format fails the test.
  std::vector<zbm::pcf::Message> out;
  const auto contents = zbm::QueueContents(kQm, "SYSTEM.ADMIN.PERFM.EVENT");
  for (auto& m : *contents) {
    zbm::pcf::Message e;
    EXPECT_TRUE(zbm::pcf::Decode(m.data.data(), m.data.size(), false, e));
    EXPECT_EQ(std::memcmp(m.md.Format, ZBFMT_EVENT, 8), 0);
    out.push_back(e);
  }
  return out;
}

TEST_F(CommandServerTest, depth_high_queue_full_and_depth_low_events_follow_the_depth) {
  AdminClient c(kQm);
  PutMessages(c, "APP.SMALL", 3);  // high limit: 75% of 4
  auto ev = PerfEvents();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].header.type, 7);
  EXPECT_EQ(ev[0].header.reason, 2224);
  EXPECT_EQ(TextOf(ev[0], 2016), "APP.SMALL");
  EXPECT_EQ(TextOf(ev[0], 2015), kQm);
  EXPECT_EQ(IntOf(ev[0], 37), 3);

  // The fourth message fills the queue. It raises no event by itself: the one for a full queue
  // comes with the put that is refused.
  PutMessages(c, "APP.SMALL", 1);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.SMALL");
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
  ZBLONG cc, rc;
  ZBPUT1(c.Hconn(), &od, &md, &pmo, 1, "x", &cc, &rc);
  EXPECT_EQ(rc, 2053);
  ZBPUT1(c.Hconn(), &od, &md, &pmo, 1, "x", &cc, &rc);  // switched off after the first
  ev = PerfEvents();
  // One depth-high event and one queue-full event: the second refused put added nothing.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].header.reason, 2053);

  ZBHOBJ h = 0;
  ZBOPEN(c.Hconn(), &od, ZBOO_INPUT_SHARED, &h, &cc, &rc);
  // Three gets take the depth from 4 to 1, the low limit, and only the last of them raises the
  // event.
  for (int i = 0; i < 3; ++i) {  // down to 1 = 25% of 4
    // A new descriptor each time, so that the message id left by one get cannot restrict the next.
    ZBMD g = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
    char b[4];
    ZBLONG len;
    ZBGET(c.Hconn(), h, &g, &gmo, sizeof b, b, &len, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
  }
  ev = PerfEvents();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[2].header.reason, 2225);
}

TEST_F(CommandServerTest, no_events_when_performance_events_are_disabled) {
  ASSERT_EQ(zbm::SetAttribute(kQm, zbm::ObjectKind::Queue, "", 53, int32_t(0)), 0);
  AdminClient c(kQm);
  // Four puts pass the high limit of 3, which with events switched on would have left one message
  // on the event queue.
  PutMessages(c, "APP.SMALL", 4);
  EXPECT_TRUE(PerfEvents().empty());
}

TEST_F(CommandServerTest, tests_can_put_any_event_message) {
  // Built by hand, since the queue manager's own activity in this test would not produce such an
  // event.
  zbm::pcf::Message ev;
  ev.header.type = 7;
  ev.header.command = 44;
  ev.header.reason = 2282;
  ev.params = {Param::Str(3501, "SAMPLE.TO.QM2")};
  ASSERT_EQ(zbm::PutEventMessage(kQm, "SYSTEM.ADMIN.CHANNEL.EVENT", ev), 0);
  auto q = zbm::QueueContents(kQm, "SYSTEM.ADMIN.CHANNEL.EVENT");
  ASSERT_EQ(q->size(), 1u);
  // The stored bytes are exactly the encoded message, with nothing added or changed on the way to
  // the queue.
  EXPECT_EQ((*q)[0].data, zbm::pcf::Encode(ev));
  EXPECT_EQ(zbm::PutEventMessage(kQm, "NO.SUCH.QUEUE", ev), 2085);
}

}  // namespace
