// Subscription, pub/sub-status and topic inquiries against the stand-in
// queue manager holding real topics, subscriptions and publications: rows
// and their columns, selections and filter texts, reply limits, the long
// topic strings and their ids, failed replies, and the commands as sent.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demand_fixture.h"
#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "requests/DisplayPubSubStatusDemandCmd.h"
#include "requests/DisplaySubDemandCmd.h"
#include "requests/DisplaySubStatusDemandCmd.h"
#include "requests/DisplayTopicDemandCmd.h"
#include "requests/DisplayTopicStatusDemandCmd.h"
#include "requests/VYD_GetSubInfo.h"
#include "requests/VYD_GetTopicInfo.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbm/admin.h"
#include "zbm/pubsub.h"
#include "zbm/zbm.h"

using namespace demandtest;

namespace {

// Blank-padded, as queue-manager names are passed to ZBCONN and the inquiries. Rows and log
// messages are compared with the bare "QMD".
const char* const kManager = "QMD                                             ";

// Ids come from the queue manager as raw bytes but stand in rows as hex digits, so expected ids
// pass through here. The text is sized first because the converter writes straight into it: 24
// bytes give 48 digits.
std::string Hex(const std::string& bytes) {
  std::string text(bytes.size() * 2, ' ');
  VYD_HexToChars(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(text.size()),
                 static_cast<int>(bytes.size()), 1);
  return text;
}

// A topic string of `length` characters below "deep/".
std::string LongTopic(std::size_t length) {
  // The length includes the five characters of "deep/", so the first letter added is at index 5,
  // an 'f'. The 26-letter cycle makes a tail cut one place too early or too late compare unequal.
  // A length of 5 or less returns "deep/" itself.
  std::string s = "deep/";
  while (s.size() < length) s += static_cast<char>('a' + s.size() % 26);
  return s;
}

std::string Filter(const std::string& gen, const std::string& key = "", const std::string& op = "",
                   const std::string& val = "", const std::string& max = "") {
  // With no key the operator and value are ignored, and with no max the MAX line is left out:
  // Filter("L*") gives "\nGEN:L*\n".
  std::string text = "\nGEN:" + gen + "\n";
  if (!key.empty()) text += "KEY:" + key + "\nOPE:" + op + "\nVAL:" + val + "\n";
  if (!max.empty()) text += "MAX:" + max + "\n";
  return text;
}

// The top-level structures of a command as (type, parameter) pairs, with
// integer values and texts for checks.
struct Structure {
  std::int32_t type;
  std::int32_t id;
  std::int32_t value;    // integer, or the operator of a filter
  std::int32_t number;   // integer filter value
  std::string text;      // string or bytes
};

// Walks the parameters by the message's own count but also stops at the end of the data, so a
// count that is too high cannot lead past it. The result keeps the order in the message and copies
// every text, so it outlives the message.
std::vector<Structure> Structures(PCFMessage* message) {
  std::vector<Structure> out;
  PCFMessageIterator p(message);
  for (std::int32_t i = 0; i < message->NumberParameters() && !p.AtEnd(); ++i, p.Next()) {
    // The integer is read for every structure first; the filter branches below then replace it
    // with the operator.
    Structure s{p.Type(), p.Parameter(), p.IntegerValue(), 0, ""};
    const unsigned char* raw = p.CurrentStructure();
    std::int32_t words[6] = {};
    // Six words cover the fixed part of the longest layout read here, the string filter. A shorter
    // structure is copied only to its own length, and the remaining words stay 0.
    const std::int32_t length = p.Length() < 24 ? p.Length() : 24;
    std::memcpy(words, raw, static_cast<std::size_t>(length > 0 ? length : 0));
    if (s.type == pcf::kString || s.type == pcf::kByteString) {
      // The text is taken by length, not up to a zero byte, because ids may hold zeros.
      s.text.assign(p.String(), static_cast<std::size_t>(p.StringLength()));
    } else if (s.type == pcf::kIntegerFilter) {
      // In an integer filter the operator is word 3 and the value follows at once in word 4.
      s.value = words[3];
      s.number = words[4];
    } else if (s.type == pcf::kStringFilter) {
      s.value = words[3];
      // A string filter has one more word between operator and length, so the length is word 5 and
      // the text begins at byte 24, after six words of 4 bytes.
      std::int32_t length = words[5];
      s.text.assign(reinterpret_cast<const char*>(raw) + 24, static_cast<std::size_t>(length));
    } else if (s.type == pcf::kByteStringFilter) {
      s.value = words[3];
      // A byte-string filter lacks that extra word: the length is word 4 and the bytes begin at
      // 20.
      std::int32_t length = words[4];
      s.text.assign(reinterpret_cast<const char*>(raw) + 20, static_cast<std::size_t>(length));
    }
    out.push_back(s);
  }
  return out;
}

// Returns the first match, or null when the command does not carry the parameter, which several
// checks expect. The pointer leads into the vector passed in, so it must not be kept once that
// vector is assigned again.
const Structure* Find(const std::vector<Structure>& all, std::int32_t id) {
  for (const auto& s : all)
    if (s.id == id) return &s;
  return nullptr;
}

// Installs a topic-string cache for one test.
class CacheInstalled {
 public:
  // The commands and parsers reach the cache through this global, so an instance has to exist
  // before the first inquiry that is to use ids.
  CacheInstalled() { g_topicStrings = &cache_; }
  // Runs before cache_ is destroyed, so the global never points at a dead cache. It sets null
  // rather than the previous value; two instances must not overlap.
  ~CacheInstalled() { g_topicStrings = nullptr; }
  VYD_TopicStringCollection& operator*() { return cache_; }

 private:
  VYD_TopicStringCollection cache_;
};

// The command hands out a new character array, which is owned and freed here. A null result
// becomes "<null>", so that it cannot be mistaken for the empty description that one test expects.
std::string Description(DemandCommand& command) {
  std::unique_ptr<char[]> text(command.GetCommandDescription());
  return text ? std::string(text.get()) : std::string("<null>");
}

// Gives each test the same three topic objects (DEEP, NEWS, SPORTS) and three subscriptions
// (ADMIN.SUB, APP.SUB, LONG.SUB). The tests compare whole lists of names and counts, so an object
// added in SetUp changes the expected rows of many of them.
class PubSubInquiries : public DemandFixture {
 protected:
  void SetUp() override {
    DemandFixture::SetUp();
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "SPORTS", {{2094, std::string("sports")}}), 0);
    // NEWS is the one topic given a description (2093) and a default priority of 4 (6); the topic
    // tests read both back and select on the priority.
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "NEWS",
                                {{2094, std::string("news")}, {2093, std::string("All the news")}, {6, 4}}),
              0);
    // 300 characters are more than the 256 of the topic-string column, so this topic exercises
    // both the shortened column and the ways to get the whole string.
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "DEEP", {{2094, LongTopic(300)}}), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SUB.Q1"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "SUB.Q2"), 0);

    zbm::SubscriptionSpec admin;
    admin.name = "ADMIN.SUB";
    // The object's string and this one are joined with a slash: "sports" and "football" make
    // "sports/football".
    admin.topicObject = "SPORTS";
    admin.topicString = "football";
    admin.destination = "SUB.Q1";
    ASSERT_EQ(zbm::DefineSubscription(kQmgr, admin), 0);

    zbm::SubscriptionSpec longSub;
    longSub.name = "LONG.SUB";
    // No topic object is named, so this is the full topic string, the same one that DEEP has.
    longSub.topicString = LongTopic(300);
    longSub.destination = "SUB.Q1";
    ASSERT_EQ(zbm::DefineSubscription(kQmgr, longSub), 0);

    ZBLONG cc = 0, reason = 0;
    // The application subscription is made through a connection, and its status must show that
    // connection's id. The handle therefore stays open for the whole test.
    ZBCONN(kManager, &hconn_, &cc, &reason);
    ASSERT_EQ(reason, 0);
    zbm::SubscriptionSpec app;
    app.name = "APP.SUB";
    app.topicObject = "NEWS";
    app.topicString = "#";
    app.destination = "SUB.Q2";
    // Publications without region 'north' do not count for this subscription, which the status
    // test uses to tell a filtered message from a delivered one.
    app.selector = "region = 'north'";
    app.userData = "kept for the caller";
    // The only non-durable subscription: rows show it with durable 2, the two others with 1.
    app.durable = false;
    ASSERT_EQ(zbm::Subscribe(hconn_, app, &appId_), 0);
    // Started last, when every object the inquiries may ask for is in place.
    StartServing();
  }

  void TearDown() override {
    // Serving ends first, so no request is still being answered while the connection and the queue
    // manager go away.
    StopServing();
    ZBLONG cc = 0, reason = 0;
    // GoogleTest calls TearDown even after a failed assertion in SetUp, so the connection may
    // never have been made and the handle may still be 0.
    if (hconn_ != 0) ZBDISC(&hconn_, &cc, &reason);
    DemandFixture::TearDown();
  }

  // One set of arguments for VYD_GetSubInfo. An empty text leaves that selection out, type -1
  // takes every type and limit -1 every reply. The id wins over the name when both are given.
  struct SubSelection {
    const char* name;
    std::string id;
    const char* topic;
    std::int32_t type;
    const char* dest;
    std::string filter;
    std::int32_t limit;
  };

  // Shows the calling protocol of the inquiries: the request pointer starts null, is passed back
  // unchanged on every call, and each return of 1 delivers one row. Any other return ends the
  // walk, whether the replies ran out or the inquiry failed, so failures have to be checked in the
  // log.
  std::vector<vyd_qmsubdef_row> SubRows(const SubSelection& s) {
    std::vector<vyd_qmsubdef_row> rows;
    DemandRequest* request = nullptr;
    vyd_qmsubdef_row row;
    // Filled with 'x' so that a column the inquiry leaves untouched is seen in the first row
    // instead of passing as zero or blank.
    std::memset(&row, 'x', sizeof row);
    row.maxrow = 77;
    row.status = 78;
    while (VYD_GetSubInfo(&row, &request, s.name, s.id.c_str(), s.topic, s.type, s.dest, kManager, "",
                          s.filter.c_str(), s.limit) == 1) {
      // maxrow and status belong to the caller. Each row must leave the 77 and 78 set before the
      // loop as they were.
      EXPECT_EQ(row.maxrow, 77);
      EXPECT_EQ(row.status, 78);
      rows.push_back(row);
    }
    // The last call must also clear the pointer; a leftover one would make the next inquiry
    // continue the old request.
    EXPECT_EQ(request, nullptr);
    return rows;
  }

  // Names stay in reply order, so comparing the list checks the order of the rows as well as which
  // ones came.
  static std::vector<std::string> Names(const std::vector<vyd_qmsubdef_row>& rows) {
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(Col(r.usubname));
    return names;
  }

  // The same protocol as SubRows for any row type. The row is zeroed only once, before the first
  // call, and the callable gets it again each time, so it can set columns of its own before
  // passing the row on.
  template <typename Row, typename Call>
  std::vector<Row> Walk(Call call) {
    std::vector<Row> rows;
    DemandRequest* request = nullptr;
    Row row{};
    while (call(&row, &request) == 1) rows.push_back(row);
    EXPECT_EQ(request, nullptr);
    return rows;
  }

  // A query text, when given and usable, takes precedence over the topic; null asks for the topic
  // itself.
  std::vector<vyd_qmtpcst_row> TopicStatus(const char* topic, const char* query, std::int32_t limit = -1) {
    return Walk<vyd_qmtpcst_row>([&](vyd_qmtpcst_row* row, DemandRequest** request) {
      return VYD_GetTopicStatusInfo1(row, request, topic, kManager, kTopicStatusTopic, query, limit);
    });
  }

  ZBHCONN hconn_ = 0;
  // Raw bytes as returned by Subscribe; use Hex to compare it with a row or to pass it to an
  // inquiry.
  std::string appId_;
};

TEST_F(PubSubInquiries, subscription_rows_carry_every_column_of_the_reply) {
  auto rows = SubRows({"*", "", "", -1, "", "", -1});
  ASSERT_EQ(Names(rows), (std::vector<std::string>{"ADMIN.SUB", "APP.SUB", "LONG.SUB"}));
  const vyd_qmsubdef_row& admin = rows[0];
  EXPECT_EQ(Col(admin.utopicstr), "sports/football");
  EXPECT_EQ(Col(admin.topicobj), "SPORTS");
  EXPECT_EQ(Col(admin.dest), "SUB.Q1");
  EXPECT_EQ(Col(admin.destqmgr), "QMD");
  // 1 stands for durable and 2 for non-durable. The type in the next check runs the other way for
  // these two rows: 2 is administrative, 1 was made through the API.
  EXPECT_EQ(admin.durable, 1);
  EXPECT_EQ(admin.subtype, 2);
  EXPECT_EQ(admin.destevent, -1) << "no parameter fills it";
  // The id column holds 48 upper-case hex digits with no padding and no terminator, hence the
  // explicit lengths here and below.
  EXPECT_EQ(std::string(admin.subid, 48).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Sixteen zeros are the column's value for "no time", so this shows that a creation time was
  // really read.
  EXPECT_NE(std::string(admin.cdatetime, 16), std::string(16, '0'));
  EXPECT_EQ(std::string(admin.destcorl, 48), std::string(admin.subid, 48)) << "correlation id = subscription id";

  const vyd_qmsubdef_row& app = rows[1];
  EXPECT_EQ(std::string(app.subid, 48), Hex(appId_));
  EXPECT_EQ(Col(app.utopicstr), "news/#");
  EXPECT_EQ(app.durable, 2);
  EXPECT_EQ(app.subtype, 1);
  EXPECT_EQ(std::string(app.pubacct, 64), std::string(64, '0'));

  // 300 - 256 = 44 characters are dropped from the front, because the end of a topic string tells
  // similar topics apart.
  EXPECT_EQ(std::string(rows[2].utopicstr, 256), LongTopic(300).substr(44)) << "the last 256 characters";
}

TEST_F(PubSubInquiries, subscription_selections_and_filter_texts) {
  // The queue manager chose this id when SetUp defined the subscription, so it has to be looked up
  // by name. An empty text is returned when no row came, which lets the size assertion below stop
  // the test rather than an index into an empty vector.
  const std::string adminIdText = [&] {
    auto rows = SubRows({"ADMIN.SUB", "", "", -1, "", "", -1});
    return rows.empty() ? std::string() : std::string(rows[0].subid, 48);
  }();
  ASSERT_EQ(adminIdText.size(), 48u);
  struct Case {
    const char* what;
    SubSelection selection;
    std::vector<std::string> names;
  };
  // Most cases change one selection against "*". Where two compete, the values are chosen so that
  // the loser shows: type 1 alone would give APP.SUB, but the filter for type 2 gives the other
  // two. "news/#" belongs to SUB.Q2, so asking for it together with SUB.Q1 matches nothing.
  const Case cases[] = {
      {"id wins over name", {"NO.SUCH", Hex(appId_), "", -1, "", "", -1}, {"APP.SUB"}},
      {"generic name", {"A*", "", "", -1, "", "", -1}, {"ADMIN.SUB", "APP.SUB"}},
      {"API type", {"*", "", "", 1, "", "", -1}, {"APP.SUB"}},
      {"administrative type", {"*", "", "", 2, "", "", -1}, {"ADMIN.SUB", "LONG.SUB"}},
      {"topic string equal", {"*", "", "sports/football", -1, "", "", -1}, {"ADMIN.SUB"}},
      {"destination equal", {"*", "", "", -1, "SUB.Q2", "", -1}, {"APP.SUB"}},
      {"topic and destination together", {"*", "", "news/#", -1, "SUB.Q1", "", -1}, {}},
      {"GEN replaces the name", {"NO.SUCH", "", "", -1, "", Filter("L*"), -1}, {"LONG.SUB"}},
      {"integer filter on durability",
       {"*", "", "", -1, "", Filter("*", "QMSUBDEF.DURABLE", "JMS_OP_EQ", "QMSUBDEF.DURABLE.ENUM.2"), -1},
       {"APP.SUB"}},
      {"a type filter replaces the type",
       {"*", "", "", 1, "", Filter("*", "QMSUBDEF.SUBTYPE", "JMS_OP_EQ", "QMSUBDEF.SUBTYPE.ENUM.2"), -1},
       {"ADMIN.SUB", "LONG.SUB"}},
      {"subscription id filter as bytes",
       {"*", "", "", -1, "", Filter("*", "QMSUBDEF.SUBID", "JMS_OP_NE", adminIdText), -1},
       {"APP.SUB", "LONG.SUB"}},
      {"string filter on the destination",
       {"*", "", "", -1, "", Filter("*", "QMSUBDEF.DEST", "JMS_OP_LK", "SUB.Q1*"), -1},
       {"ADMIN.SUB", "LONG.SUB"}},
      {"reply limit", {"*", "", "", -1, "", "", 2}, {"ADMIN.SUB", "APP.SUB"}},
      {"limit 0 (no MAX) keeps every reply", {"*", "", "", -1, "", Filter("*"), 0},
       {"ADMIN.SUB", "APP.SUB", "LONG.SUB"}},
  };
  // EXPECT rather than ASSERT, so one failing case is named and the rest still run.
  for (const Case& c : cases) EXPECT_EQ(Names(SubRows(c.selection)), c.names) << c.what;
}

TEST_F(PubSubInquiries, failed_subscription_inquiries_end_at_once_with_message_129) {
  CapturedLog log;
  // The message names a subscription by its id only. An inquiry by name therefore logs
  // "Subscription=" with nothing after it, while the inquiry by id below logs all 48 digits.
  EXPECT_TRUE(SubRows({"NO.SUCH", "", "", -1, "", "", -1}).empty());
  EXPECT_NE(log.Text().find("VYDMI229E Request for subscription data failed. RC=0, CompCode=2, Reason=2428, "
                            "Subscription=, QMgr=QMD"),
            std::string::npos)
      << log.Text();
  const std::string unknown(48, 'A');
  EXPECT_TRUE(SubRows({"", unknown, "", -1, "", "", -1}).empty());
  EXPECT_NE(log.Text().find("Subscription=" + unknown + ", QMgr=QMD"), std::string::npos);
  DemandRequest* request = nullptr;
  vyd_qmsubst_row status{};
  EXPECT_EQ(VYD_GetSubStatusInfo(&status, &request, "NO.SUCH", "", kManager), 0);
  EXPECT_EQ(request, nullptr);
  // One message for each failed inquiry: by name, by id, and for the status. A failure that was
  // asked again would raise the count.
  EXPECT_EQ(log.Count("VYDMI229E"), 3);
}

TEST_F(PubSubInquiries, detail_hands_out_whole_texts_of_one_subscription) {
  auto rows = SubRows({"LONG.SUB", "", "", -1, "", "", -1});
  ASSERT_EQ(rows.size(), 1u);
  const std::string longId(rows[0].subid, 48);
  // One administrative subscription with a long topic and no selector, and one API subscription
  // with a selector and user data, so both empty and filled texts are covered.
  for (const std::string& id : {longId, Hex(appId_)}) {
    DemandRequest* request = nullptr;
    VYD_SubDetail detail{nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(VYD_GetSubDetail(&detail, &request, id.c_str(), kManager), 1);
    // The caller owns the four texts; they are wrapped before any assertion can leave the
    // function, so a failed check does not leak them.
    std::unique_ptr<char[]> name(detail.subName), topic(detail.topicString), selector(detail.selector),
        userData(detail.userData);
    ASSERT_TRUE(name && topic && selector && userData);
    if (id == longId) {
      EXPECT_STREQ(name.get(), "LONG.SUB");
      EXPECT_EQ(std::string(topic.get()), LongTopic(300)) << "whole, however long";
      // A subscription without a selector yields an empty text, not a null pointer.
      EXPECT_STREQ(selector.get(), "");
    } else {
      EXPECT_STREQ(name.get(), "APP.SUB");
      EXPECT_STREQ(selector.get(), "region = 'north'");
      EXPECT_STREQ(userData.get(), "kept for the caller");
    }
    // An id names a single subscription, so the second call finds nothing more and closes the
    // request.
    EXPECT_EQ(VYD_GetSubDetail(&detail, &request, id.c_str(), kManager), 0);
    EXPECT_EQ(request, nullptr);
  }
}

TEST_F(PubSubInquiries, subscription_status_follows_publications_and_connections) {
  std::int32_t delivered = 0;
  // "rain" reaches APP.SUB through news/#, "sun" is held back by its selector, and "goal" reaches
  // ADMIN.SUB. That gives counts of 1, 1 and 0 for ADMIN.SUB, APP.SUB and LONG.SUB.
  ASSERT_EQ(zbm::Publish(hconn_, "NEWS", "weather", "rain", {{"region", "north"}}, &delivered), 0);
  ASSERT_EQ(zbm::Publish(hconn_, "NEWS", "weather", "sun", {{"region", "south"}}, &delivered), 0);
  ASSERT_EQ(zbm::Publish(hconn_, "", "sports/football", "goal", {}, &delivered), 0);
  auto rows = Walk<vyd_qmsubst_row>([&](vyd_qmsubst_row* row, DemandRequest** request) {
    return VYD_GetSubStatusInfo(row, request, "*", "", kManager);
  });
  ASSERT_EQ(rows.size(), 3u);
  const vyd_qmsubst_row& admin = rows[0];
  const vyd_qmsubst_row& app = rows[1];
  EXPECT_EQ(Col(app.usubname), "APP.SUB");
  EXPECT_EQ(app.nummsgs, 1) << "the selector kept the second publication away";
  EXPECT_EQ(std::string(app.actconn, 48), Hex(zbm::ConnectionId(hconn_)));
  EXPECT_EQ(app.durable, 2);
  EXPECT_NE(std::string(app.ldatetime, 16), std::string(16, '0'));
  EXPECT_EQ(admin.nummsgs, 1);
  EXPECT_EQ(std::string(admin.actconn, 48), std::string(48, '0')) << "no active connection";
  EXPECT_EQ(rows[2].nummsgs, 0);
  // With no message delivered the time of the last one keeps its sixteen zeros, in step with the
  // count of 0.
  EXPECT_EQ(std::string(rows[2].ldatetime, 16), std::string(16, '0'));

  auto byId = Walk<vyd_qmsubst_row>([&](vyd_qmsubst_row* row, DemandRequest** request) {
    return VYD_GetSubStatusInfo(row, request, "ADMIN.SUB", Hex(appId_).c_str(), kManager);
  });
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(Col(byId[0].usubname), "APP.SUB") << "the id wins";
}

TEST_F(PubSubInquiries, pubsub_status_of_the_local_engine) {
  auto rows = Walk<vyd_qmpubsub_row>([&](vyd_qmpubsub_row* row, DemandRequest** request) {
    // Both columns are set anew before every call, as a caller would do it; the inquiry must fill
    // only the columns that come from the reply.
    std::memset(row->originnode, 'o', sizeof row->originnode);
    std::memset(row->host_name, 'h', sizeof row->host_name);
    return VYD_GetPubSubStatusInfo(row, request, 0, kManager);
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].qmname), "QMD");
  EXPECT_EQ(rows[0].pstype, 1);
  EXPECT_EQ(rows[0].psstatus, 3);
  EXPECT_EQ(rows[0].host_name[0], 'h') << "the caller's columns stay";
  EXPECT_TRUE(Walk<vyd_qmpubsub_row>([&](vyd_qmpubsub_row* row, DemandRequest** request) {
                return VYD_GetPubSubStatusInfo(row, request, 2, kManager);
              }).empty())
      << "no parent in a single queue manager";
}

TEST_F(PubSubInquiries, subscription_commands_as_sent_and_described) {
  // Every pair of digits "CC" becomes one byte, so 48 digits travel as 24 bytes of 0xCC.
  const std::string id(48, 'C');
  // With both a name and an id given, the command carries the id (7016) and no name (3152).
  DisplaySubDemandCmd byId("ANY", id.c_str(), 0, "", "", "", "", 60, -1);
  std::unique_ptr<PCFMessage> message(byId.PCFCommand());
  ASSERT_NE(message, nullptr);
  auto s = Structures(message.get());
  ASSERT_NE(Find(s, 7016), nullptr);
  EXPECT_EQ(Find(s, 7016)->text, std::string(24, '\xCC'));
  EXPECT_EQ(Find(s, 3152), nullptr);
  EXPECT_EQ(Find(s, 1289), nullptr) << "type 0 sends none";
  EXPECT_EQ(Description(byId), "DISPLAY SUB SUBID(" + id + ") ALL");

  // With neither name nor id the name is still sent, as an empty text. Type -1 is sent as it is,
  // unlike 0, and the topic string and destination go out as filters rather than as plain strings.
  DisplaySubDemandCmd empty("", "", -1, "sports/#", "SUB.Q1", "", "", 60, -1);
  message.reset(empty.PCFCommand());
  s = Structures(message.get());
  ASSERT_NE(Find(s, 3152), nullptr);
  EXPECT_EQ(Find(s, 3152)->text, "");
  ASSERT_NE(Find(s, 1289), nullptr);
  EXPECT_EQ(Find(s, 1289)->value, -1);
  ASSERT_NE(Find(s, 2094), nullptr);
  EXPECT_EQ(Find(s, 2094)->type, pcf::kStringFilter);
  EXPECT_EQ(Find(s, 2094)->text, "sports/#");
  ASSERT_NE(Find(s, 3154), nullptr);
  // For a filter, value holds the operator, and 2 is "equal" in PCF.
  EXPECT_EQ(Find(s, 3154)->value, 2);
  EXPECT_EQ(Description(empty), "") << "neither name nor id";

  // The filter text overrides two arguments. GEN "Y*" replaces the name "X", and the comparison on
  // SUBTYPE replaces type 1: ENUM.3 becomes the number 3 and JMS_OP_NE the PCF operator 5, "not
  // equal". The description still shows the name argument, "X".
  DisplaySubDemandCmd filtered("X", "", 1, "", "", "", Filter("Y*", "QMSUBDEF.SUBTYPE", "JMS_OP_NE",
                                                                  "QMSUBDEF.SUBTYPE.ENUM.3").c_str(), 60, 0);
  message.reset(filtered.PCFCommand());
  s = Structures(message.get());
  EXPECT_EQ(Find(s, 3152)->text, "Y*");
  ASSERT_NE(Find(s, 1289), nullptr);
  EXPECT_EQ(Find(s, 1289)->type, pcf::kIntegerFilter) << "the filter takes the type's place";
  EXPECT_EQ(Find(s, 1289)->number, 3);
  EXPECT_EQ(Find(s, 1289)->value, 5);
  EXPECT_EQ(filtered.ReplyLimit(), -1) << "limit 0 keeps every reply";
  EXPECT_EQ(Description(filtered), "DISPLAY SUB(X) ALL");

  DisplaySubStatusDemandCmd status("S", "", 60);
  EXPECT_EQ(Description(status), "DISPLAY SBSTATUS(S) ALL");
  DisplaySubStatusDemandCmd statusById("S", id.c_str(), 60);
  EXPECT_EQ(Description(statusById), "DISPLAY SBSTATUS SUBID(" + id + ") ALL");

  // A type outside 0 to 3 still gives a description, with nothing between the parentheses.
  const std::pair<std::int32_t, const char*> types[] = {{0, "DISPLAY PUBSUB TYPE(ALL) ALL"},
                                                         {1, "DISPLAY PUBSUB TYPE(LOCAL) ALL"},
                                                         {2, "DISPLAY PUBSUB TYPE(PARENT) ALL"},
                                                         {3, "DISPLAY PUBSUB TYPE(CHILD) ALL"},
                                                         {7, "DISPLAY PUBSUB TYPE() ALL"}};
  for (const auto& [type, text] : types) {
    DisplayPubSubStatusDemandCmd command(type, 60);
    EXPECT_EQ(Description(command), text);
  }
}

TEST_F(PubSubInquiries, parsers_reset_their_columns_and_skip_failed_replies) {
  // The reply is built by hand, so the parsers can be given contents that the served queue manager
  // would not send.
  PCFMessage reply(PCFMessage::kCommandSize);
  reply.SetType(2);
  reply.SetCommand(176);
  reply.NewParameter2(3152, "ONLY.NAME");
  reply.NewParameter2(2004, "2026-12-15");  // a date without its time
  vyd_qmsubdef_row row;
  std::memset(&row, 'x', sizeof row);
  int filled = 0;
  ParseSubInfo(&reply, &row, &filled);
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(Col(row.usubname), "ONLY.NAME");
  // A date without its time is not enough for a timestamp, so the column keeps its zeros instead
  // of a half-filled value.
  EXPECT_EQ(std::string(row.cdatetime, 16), std::string(16, '0'));
  // These three have no parameter in the reply. Their values are the defaults the parser sets, and
  // they differ from column to column, so clearing the row to zero would not do.
  EXPECT_EQ(row.psprop, 1);
  EXPECT_EQ(row.destclas, 2);
  EXPECT_EQ(row.pubprty, 0);

  reply.SetCompCode(2);
  reply.SetReasonCode(2035);
  // The row is filled with 'x' again; otherwise the blank name checked below could not be told
  // from a column left alone.
  std::memset(&row, 'x', sizeof row);
  ParseSubInfo(&reply, &row, &filled);
  EXPECT_EQ(filled, 0) << "a failed reply gives no subscription row";
  EXPECT_EQ(Col(row.usubname), "") << "but the columns were reset";
  vyd_qmtpcdef_row topic;
  // The same reply, still marked as failed, now serves for the topic parser; whether a row is
  // filled depends on a topic parameter, not on the completion code.
  reply.SetCommand(174);
  ParseTopicInfo(&reply, &topic, &filled);
  EXPECT_EQ(filled, 0) << "no topic parameter in it";
  reply.NewParameter2(2092, "FAILED.TOPIC");
  ParseTopicInfo(&reply, &topic, &filled);
  EXPECT_EQ(filled, 1) << "topic replies are read even when failed";
  EXPECT_EQ(Col(topic.tpcname), "FAILED.TOPIC");
}

TEST_F(PubSubInquiries, topic_rows_selections_and_limits) {
  // The row order is kept and the topic names alone are returned, which is enough for the
  // selection checks below.
  auto topics = [&](const char* name, const char* topicString, const std::string& filter, std::int32_t limit) {
    std::vector<std::string> names;
    for (const auto& row : Walk<vyd_qmtpcdef_row>([&](vyd_qmtpcdef_row* r, DemandRequest** request) {
           return VYD_GetTopicInfo(r, request, name, topicString, kManager, filter.c_str(), limit);
         }))
      names.push_back(Col(row.tpcname));
    return names;
  };
  auto rows = Walk<vyd_qmtpcdef_row>([&](vyd_qmtpcdef_row* r, DemandRequest** request) {
    return VYD_GetTopicInfo(r, request, "NEWS", "", kManager, "", -1);
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(rows[0].utopicstr), "news");
  EXPECT_EQ(Col(rows[0].utpcdesc), "All the news");
  EXPECT_EQ(rows[0].defprty, 4);
  EXPECT_EQ(rows[0].tpctype, 1);
  EXPECT_EQ(std::string(rows[0].cldat_tim, 16), std::string(16, '0'));

  // Every object in name order; this order also decides which two the limit of 2 keeps further
  // down.
  EXPECT_EQ(topics("*", "", "", -1), (std::vector<std::string>{"DEEP", "NEWS", "SPORTS"}));
  EXPECT_EQ(topics("*", "sports", "", -1), (std::vector<std::string>{"SPORTS"}));
  // GEN takes the place of the name, so "NONE", which no topic has, does no harm.
  EXPECT_EQ(topics("NONE", "", Filter("S*"), -1), (std::vector<std::string>{"SPORTS"}));
  EXPECT_EQ(topics("*", "", Filter("*", "QMTPCDEF.DEFPRTY", "JMS_OP_EQ", "4"), -1),
            (std::vector<std::string>{"NEWS"}));
  EXPECT_EQ(topics("*", "", Filter("*", "QMTPCDEF.UTOPICSTR", "JMS_OP_LK", "deep*"), -1),
            (std::vector<std::string>{"DEEP"}));
  EXPECT_EQ(topics("*", "", "", 2), (std::vector<std::string>{"DEEP", "NEWS"}));
  EXPECT_EQ(topics("*", "", Filter("*"), 0), (std::vector<std::string>{"DEEP", "NEWS", "SPORTS"}))
      << "no MAX, no limit";
  // The whole string would not fit, so the row keeps the same last 256 characters as a
  // subscription row does. Indexing without a size check relies on SetUp having defined DEEP.
  EXPECT_EQ(std::string(Walk<vyd_qmtpcdef_row>([&](vyd_qmtpcdef_row* r, DemandRequest** request) {
                          return VYD_GetTopicInfo(r, request, "DEEP", "", kManager, "", -1);
                        })[0].utopicstr, 256),
            LongTopic(300).substr(44));
}

TEST_F(PubSubInquiries, a_damaged_topic_logs_130_and_every_reply_still_gives_its_row) {
  ASSERT_EQ(zbm::SetObjectDamaged(kQmgr, zbm::ObjectKind::Topic, "NEWS", true), 0);
  CapturedLog log;
  std::vector<std::string> names;
  for (const auto& row : Walk<vyd_qmtpcdef_row>([&](vyd_qmtpcdef_row* r, DemandRequest** request) {
         return VYD_GetTopicInfo(r, request, "*", "", kManager, "", -1);
       }))
    names.push_back(Col(row.tpcname));
  // The reply for the damaged topic comes after the good ones, so NEWS moves from the middle to
  // the end. It still names its topic, and the topic parser makes a row of it although it failed.
  EXPECT_EQ(names, (std::vector<std::string>{"DEEP", "SPORTS", "NEWS"}));
  EXPECT_NE(log.Text().find("VYDMI230E Request for topic data failed. RC=0, CompCode=2, Reason=2101, Topic=*, "
                            "QMgr=QMD"),
            std::string::npos)
      << log.Text();
  // Here the failed reply has no topic to name, so there is a message but no row.
  EXPECT_TRUE(Walk<vyd_qmtpcdef_row>([&](vyd_qmtpcdef_row* r, DemandRequest** request) {
                return VYD_GetTopicInfo(r, request, "NO.SUCH", "", kManager, "", -1);
              }).empty());
  EXPECT_EQ(log.Count("VYDMI230E"), 2);
}

TEST_F(PubSubInquiries, topic_detail_copies_the_topic_string_into_the_callers_buffer) {
  // 10 bytes take 9 characters and the terminating zero. 10241 bytes have room for the longest
  // topic string, 10240 characters, and its zero, so all 300 arrive.
  for (std::int32_t size : {10, 10241}) {
    std::vector<char> buffer(static_cast<std::size_t>(size), 'x');
    DemandRequest* request = nullptr;
    ASSERT_EQ(VYD_GetTopicDetail(buffer.data(), size, &request, "DEEP", kManager), 1);
    EXPECT_EQ(std::string(buffer.data()), size == 10 ? LongTopic(300).substr(0, 9) : LongTopic(300));
    EXPECT_EQ(VYD_GetTopicDetail(buffer.data(), size, &request, "DEEP", kManager), 0);
    EXPECT_EQ(request, nullptr);
  }
}

TEST_F(PubSubInquiries, topic_status_names_long_topics_by_their_cached_id) {
  // Has to come before the inquiry, because an id is assigned and stored while the reply is turned
  // into a row.
  CacheInstalled installed;
  VYD_TopicStringCollection& cache = *installed;
  auto rows = TopicStatus("deep/#", nullptr);
  std::vector<std::string> strings;
  const vyd_qmtpcst_row* deep = nullptr;
  for (const auto& r : rows) {
    strings.push_back(Col(r.utopicstr));
    // Only the topic string that was shortened carries an id. The pointer leads into rows, which
    // is not changed while it is in use.
    if (Col(r.topicid) != "") deep = &r;
  }
  ASSERT_EQ(rows.size(), 2u) << "deep and the long topic below it";
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(std::string(deep->utopicstr, 256), LongTopic(300).substr(44));
  char whole[10241];
  // topicid is 40 characters without a terminator, so it is copied by length before it is passed
  // as a C string.
  ASSERT_EQ(cache.getTopicstrByUUID(std::string(deep->topicid, 40).c_str(), whole, sizeof whole), 1);
  EXPECT_EQ(std::string(whole), LongTopic(300));
  EXPECT_EQ(cache.Size(), 1u) << "the short topic string needs no id";

  // The id names the topic again: "#" and the id ask for everything below it.
  zbm::SubscriptionSpec below;
  below.name = "BELOW.LONG";
  below.topicString = LongTopic(300) + "/leaf";
  below.destination = "SUB.Q1";
  ASSERT_EQ(zbm::DefineSubscription(kQmgr, below), 0);
  // A wildcard followed by the 40-character id makes a 41-character query; the cached string is
  // put in place of the id before the command is sent.
  const std::string query = "#" + std::string(deep->topicid, 40);
  auto again = TopicStatus("ignored", query.c_str());
  ASSERT_EQ(again.size(), 2u);
  // The new string has 300 + 5 = 305 characters, so the last 256 begin at 305 - 256 = 49.
  EXPECT_EQ(Col(again[1].utopicstr), (LongTopic(300) + "/leaf").substr(49));
}

TEST_F(PubSubInquiries, topic_status_query_texts_decide_the_topic_string) {
  CacheInstalled installed;
  VYD_TopicStringCollection& cache = *installed;
  char id[41];
  cache.insert(VYD_TopicString::CopyTopicString("sports", 6), id, sizeof id);
  const std::string known = std::string("#") + id;
  // Has the form of an id query, but no cache entry, so no topic string can be derived from it.
  const std::string unknown = "+" + std::string(40, '0');
  // A topic at the length limit: the level below it cannot be asked.
  const std::string longest(10239, 'z');
  char longestId[41];
  cache.insert(VYD_TopicString::CopyTopicString(longest.data(), longest.size()), longestId, sizeof longestId);
  // The two wildcards differ at the limit. "+" asks for the level below and cannot be expressed,
  // so nothing is sent; "#" includes the topic itself, so the topic is asked without a wildcard.
  const std::string belowLongest = std::string("+") + longestId;
  const std::string underLongest = std::string("#") + longestId;
  // 41 characters led by a wildcard, but no id: a pattern like any other.
  const std::string pattern41 = "#/" + std::string(39, 'p');
  struct Case {
    const char* query;
    std::optional<std::string> sent;  // none: a topic that cannot be found, not asked
  };
  // A wildcard at the end gets a slash put before it if it has none. A query that is null, empty
  // or begins with a blank leaves the topic argument in force, and a filter text supplies its GEN.
  // The last case is used again by its index after the loop, so new cases must not shift it.
  const Case cases[] = {
      {"sports+", "sports/+"},
      {"sports/+", "sports/+"},
      {"+", "+"},
      {known.c_str(), "sports/#"},
      {unknown.c_str(), std::nullopt},
      {belowLongest.c_str(), std::nullopt},
      {underLongest.c_str(), longest},
      {pattern41.c_str(), pattern41},
      {" sports", "own/topic"},
      {"", "own/topic"},
      {nullptr, "own/topic"},
      {"\nGEN:news/#\nKEY:QMTPCST.UTOPICSTR\nOPE:JMS_OP_EQ\nVAL: \n", "news/#"},
  };
  for (const Case& c : cases) {
    DisplayTopicStatusDemandCmd command("own/topic", kTopicStatusTopic, c.query, 60, -1, nullptr);
    EXPECT_EQ(command.TopicStringToSend(), c.sent) << (c.query ? c.query : "(null)");
    std::unique_ptr<PCFMessage> message(command.PCFCommand());
    // When no topic string can be formed there must be no message at all; an empty string would
    // ask for something quite different.
    if (!c.sent) {
      EXPECT_EQ(message, nullptr) << c.query;
      continue;
    }
    ASSERT_NE(message, nullptr);
    auto s = Structures(message.get());
    ASSERT_NE(Find(s, 2094), nullptr);
    EXPECT_EQ(Find(s, 2094)->text, *c.sent) << "sent even when empty";
    EXPECT_EQ(Find(s, 1302)->value, kTopicStatusTopic);
    // The description shows the topic argument even where the query decided what was sent.
    EXPECT_EQ(Description(command), "DISPLAY TPSTATUS(own/topic) ALL");
  }
  // Index 11 is the filter text at the end of the table. Type 0 and a subscription id are added to
  // check the parameters that the loop does not reach.
  DisplayTopicStatusDemandCmd filtered("", 0, cases[11].query, 60, -1, ("ABCD" + std::string(44, '0')).c_str());
  std::unique_ptr<PCFMessage> message(filtered.PCFCommand());
  auto s = Structures(message.get());
  ASSERT_NE(Find(s, 2108), nullptr) << "the topic-string filter goes under 2108";
  EXPECT_EQ(Find(s, 2108)->text, "") << "one blank stands for the empty topic string";
  EXPECT_EQ(Find(s, 1302), nullptr) << "type 0 sends none";
  ASSERT_NE(Find(s, 7016), nullptr);
  EXPECT_EQ(Find(s, 7016)->type, pcf::kByteStringFilter);
  // The expected text is given with its length, since a plain literal would end at the zero byte:
  // "ABCD00" is the three bytes AB, CD and 00.
  EXPECT_EQ(Find(s, 7016)->text.substr(0, 3), std::string("\xAB\xCD\0", 3));

  // The stand-in answers the patterns from its topic tree.
  std::vector<std::string> strings;
  // "sports+" is sent as "sports/+", one level below sports, where only the subscribed football
  // exists.
  for (const auto& r : TopicStatus("x", "sports+")) strings.push_back(Col(r.utopicstr));
  EXPECT_EQ(strings, (std::vector<std::string>{"sports/football"}));
  // An id no longer cached names no topic: asked in its place, an empty
  // topic string would answer every topic of the queue manager.
  demandtest::CapturedLog log;
  EXPECT_TRUE(TopicStatus("x", unknown.c_str()).empty());
  EXPECT_EQ(log.Count("VYDMI230E"), 1);
  // The level below a topic at the length limit holds nothing, not the topic.
  zbm::SubscriptionSpec atLimit;
  atLimit.name = "AT.LIMIT";
  atLimit.topicString = longest;
  atLimit.destination = "SUB.Q1";
  ASSERT_EQ(zbm::DefineSubscription(kQmgr, atLimit), 0);
  EXPECT_TRUE(TopicStatus("x", belowLongest.c_str()).empty());
  // The "#" form does find the topic, sent without its wildcard, and returns that single row.
  EXPECT_EQ(TopicStatus("x", underLongest.c_str()).size(), 1u);

  DisplayTopicDemandCmd topic("", "", "", 60, 5);
  EXPECT_EQ(Description(topic), "DISPLAY TOPIC() ALL");
  EXPECT_EQ(topic.ReplyLimit(), 5);
}

// A name or filter value longer than the command can carry, cut short,
// would ask for the object its prefix names and show that object's rows as
// the answer. Each inquiry holds an object named by exactly that prefix.
TEST_F(PubSubInquiries, names_and_filter_values_too_long_to_carry_answer_no_rows) {
  // The lengths are the exact capacities: 256 for a subscription name or a topic-status GEN, 1024
  // for a filter value, 48 for a topic object name and 10240 for a topic string. Each is accepted
  // here and then exceeded, by one character or a few.
  const std::string subName(256, 'n');
  const std::string value1024(1024, 'v');  // topic string of that subscription
  const std::string topicName(48, 'T');
  const std::string topic256(256, 't');
  const std::string topic10240(10240, 'w');
  zbm::SubscriptionSpec named;
  named.name = subName;
  named.topicString = value1024;
  named.destination = "SUB.Q1";
  ASSERT_EQ(zbm::DefineSubscription(kQmgr, named), 0);
  // Both topics need a subscription, so that they exist in the topic tree; their names come from
  // the lengths, "AT.256" and "AT.10240".
  for (const std::string* topic : {&topic256, &topic10240}) {
    zbm::SubscriptionSpec spec;
    spec.name = "AT." + std::to_string(topic->size());
    spec.topicString = *topic;
    spec.destination = "SUB.Q2";
    ASSERT_EQ(zbm::DefineSubscription(kQmgr, spec), 0);
  }
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, topicName, {{2094, std::string("t48")}}), 0);
  // Shares its string with the subscription above, so the same 1024-character value can be used to
  // filter topics and subscriptions.
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Topic, "LONG.TOPIC", {{2094, value1024}}), 0);

  // Subscriptions: the filter's GEN and a string comparison's VAL.
  const std::string topicKey = "QMSUBDEF.UTOPICSTR";
  EXPECT_EQ(Names(SubRows({"NO.SUCH", "", "", -1, "", Filter(subName), -1})), (std::vector<std::string>{subName}))
      << "a GEN at its capacity is asked whole";
  EXPECT_EQ(Names(SubRows({"*", "", "", -1, "", Filter("*", topicKey, "JMS_OP_EQ", value1024), -1})),
            (std::vector<std::string>{subName}));
  // Created after the inquiries that succeed; the counts below grow over the rest of the test,
  // from failed inquiries alone.
  CapturedLog log;
  // 257 characters: cut to 256, this would name the subscription defined above and return its row.
  EXPECT_TRUE(SubRows({"NO.SUCH", "", "", -1, "", Filter(subName + "x"), -1}).empty());
  EXPECT_TRUE(SubRows({"*", "", "", -1, "", Filter("*", topicKey, "JMS_OP_EQ", value1024 + "/x"), -1}).empty());
  EXPECT_EQ(log.Count("VYDMI229E"), 2) << "each ends as for a subscription that does not exist";

  // Topic objects: a name or GEN past 48 characters (blanks beyond them are
  // padding), and a refused filter text.
  auto topics = [&](const std::string& name, const std::string& filter) {
    std::vector<std::string> names;
    for (const auto& row : Walk<vyd_qmtpcdef_row>([&](vyd_qmtpcdef_row* r, DemandRequest** request) {
           return VYD_GetTopicInfo(r, request, name.c_str(), "", kManager, filter.c_str(), -1);
         }))
      names.push_back(Col(row.tpcname));
    return names;
  };
  const std::vector<std::string> only48{topicName};
  EXPECT_EQ(topics(topicName, ""), only48);
  EXPECT_EQ(topics("NONE", Filter(topicName)), only48);
  EXPECT_EQ(topics(topicName + "   ", ""), only48) << "trailing blanks are no part of the name";
  EXPECT_EQ(topics("NONE", Filter("*", "QMTPCDEF.UTOPICSTR", "JMS_OP_EQ", value1024)),
            (std::vector<std::string>{"LONG.TOPIC"}));
  // 49 characters with a non-blank at the end, unlike the blanks just before, so this cannot be
  // the 48-character name.
  EXPECT_TRUE(topics(topicName + "X", "").empty());
  EXPECT_TRUE(topics("NONE", Filter(topicName + "X")).empty());
  EXPECT_TRUE(topics("NONE", Filter("*", "QMTPCDEF.UTOPICSTR", "JMS_OP_EQ", value1024 + "/x")).empty());
  EXPECT_EQ(log.Count("VYDMI230E"), 3) << "each ends as for a topic that does not exist";

  // Topic status: a filter's GEN, and a topic string or query past the
  // longest topic string.
  EXPECT_EQ(TopicStatus("x", Filter(topic256).c_str()).size(), 1u);
  EXPECT_EQ(TopicStatus(topic10240.c_str(), nullptr).size(), 1u);
  // The same string given once as the topic and once as the query: both ways share the limit of
  // 10240.
  EXPECT_EQ(TopicStatus("x", topic10240.c_str()).size(), 1u);
  EXPECT_TRUE(TopicStatus("x", Filter(topic256 + "more").c_str()).empty());
  EXPECT_TRUE(TopicStatus((topic10240 + "x").c_str(), nullptr).empty());
  EXPECT_TRUE(TopicStatus("x", (topic10240 + "x").c_str()).empty());
  // The three from the topic objects and three more from the topic-status inquiries that exceeded
  // a limit.
  EXPECT_EQ(log.Count("VYDMI230E"), 6);
}

TEST_F(PubSubInquiries, subscribers_and_publishers_of_a_topic) {
  CacheInstalled installed;
  zbm::SubscriptionSpec root;
  root.name = "ROOT.SUB";
  root.topicString = "/";
  root.destination = "SUB.Q2";
  ASSERT_EQ(zbm::DefineSubscription(kQmgr, root), 0);
  // Both publications come from one connection, so the publisher inquiry at the end must give one
  // row with a count of 2, not two rows.
  ASSERT_EQ(zbm::Publish(hconn_, "", "news/weather", "rain", {{"region", "north"}}), 0);
  ASSERT_EQ(zbm::Publish(hconn_, "", "news/weather", "hail", {{"region", "north"}}), 0);

  // A null subscription id asks for every subscriber of the topic; otherwise the id narrows the
  // replies.
  auto subscribers = [&](const char* topic, const char* subId) {
    return Walk<vyd_qmtpcsub_row>([&](vyd_qmtpcsub_row* row, DemandRequest** request) {
      return VYD_GetTopicStatusInfo2(row, request, topic, subId, kManager, kTopicStatusSubscribers, nullptr, -1);
    });
  };
  auto football = subscribers("sports/football", nullptr);
  ASSERT_EQ(football.size(), 1u);
  EXPECT_EQ(football[0].durable, 1);
  // The node and connection types are texts chosen by durability; APP.SUB below gets the
  // non-durable pair.
  EXPECT_EQ(Col(football[0].nodetype), "vyd.DurableSubNode");
  EXPECT_EQ(Col(football[0].conntype), "vyd.DurableSubConn");
  // A subscriber has no node of its own in the reply, so its subscription id serves as both node
  // id and node name.
  EXPECT_EQ(std::string(football[0].nodeid, 48), std::string(football[0].subid, 48));
  EXPECT_EQ(std::string(football[0].nodename, 48), std::string(football[0].subid, 48));
  EXPECT_EQ(football[0].qpctfull, -1);

  // The id is given as hex digits and goes into the command as a byte filter; the check with
  // forty-eight Fs shows that another id matches nothing.
  auto news = subscribers("news/#", Hex(appId_).c_str());
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].durable, 2);
  EXPECT_EQ(Col(news[0].nodetype), "vyd.NonDurableSubNode");
  EXPECT_EQ(Col(news[0].conntype), "vyd.NondurableSubConn");
  EXPECT_EQ(std::string(news[0].actconn, 48), Hex(zbm::ConnectionId(hconn_)));
  EXPECT_TRUE(subscribers("news/#", std::string(48, 'F').c_str()).empty()) << "the id filter holds";

  auto rootSubscribers = subscribers("/", nullptr);
  ASSERT_EQ(rootSubscribers.size(), 1u);
  EXPECT_EQ(Col(rootSubscribers[0].utopicstr), "/");
  EXPECT_EQ(Col(rootSubscribers[0].topicid), "") << "no id for \"/\" in a subscriber row";
  auto rootStatus = TopicStatus("/", nullptr);
  ASSERT_EQ(rootStatus.size(), 1u);
  // "/" is short, yet it gets an id in this kind of row, unlike the short "deep" in the earlier
  // test.
  EXPECT_EQ(Col(rootStatus[0].topicid).size(), 40u) << "but one in a topic-status row";
  EXPECT_EQ(rootStatus[0].subcount, 1);

  vyd_qmtpcpub_row caller{};
  std::memset(caller.topicid, 'T', sizeof caller.topicid);
  auto publishers = Walk<vyd_qmtpcpub_row>([&](vyd_qmtpcpub_row* row, DemandRequest** request) {
    // The publisher rows do not fill topicid, so the caller sets it before every call and must
    // find it unchanged afterwards.
    std::memcpy(row->topicid, caller.topicid, sizeof caller.topicid);
    return VYD_GetTopicStatusInfo3(row, request, "news/weather", kManager, kTopicStatusPublishers);
  });
  ASSERT_EQ(publishers.size(), 1u);
  EXPECT_EQ(publishers[0].numpubs, 2);
  EXPECT_EQ(std::string(publishers[0].actconn, 48), Hex(zbm::ConnectionId(hconn_)));
  EXPECT_EQ(Col(publishers[0].utopicstr), "news/weather");
  EXPECT_NE(std::string(publishers[0].pubdttm, 16), std::string(16, '0'));
  EXPECT_EQ(publishers[0].topicid[0], 'T') << "the caller's column";
}

}  // namespace
