// The message-action tables against the running collection thread on the
// stand-in queue manager: QMMSG_DEL deletes and purges, QMMSG_RET retries
// dead letters and forwards; each answers with one status row, leaves an
// action-log row and writes its operator message, and refuses users without
// the level, requests that do not name one message by "equal", and relayed
// identities in place of the requesting user.
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "foundation/Conversions.h"
#include "history/ActiontLogCollector.h"
#include "scrambled_user.h"
#include "engine/MessageManRequest.h"
#include "requests/VYD_MsgManipulate.h"
#include "tables/agents/vyd_qmmsg_del_agent.h"
#include "tables/agents/vyd_qmmsg_ret_agent.h"
#include "tables/common/ActionLogTable.h"
#include "tables/gen/vyd_qmactlog.h"
#include "vog/harness.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbm/admin.h"
#include "zbm/deadletter.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

// Sends delete, purge, retry and forward requests through the table harness to a running
// collection thread, then compares the answered status, the queue contents, the action-log rows
// and the operator messages. SetUp registers the tables, starts the thread and opens one lasting
// QMACTLOG request, which gathers the action rows until Actions takes them. A test puts messages,
// reads their ids and tags with Indexes, turns them into conditions with Naming or by hand, and
// runs them with Sample. Row and Act lay the table structures over the answered bytes, and Text
// strips the padding of a field.
constexpr const char* kDlq = "SYSTEM.DEAD.LETTER.QUEUE";
constexpr ZBLONG kMsgInGroup = 0x08;
constexpr ZBLONG kLastMsgInGroup = 0x10;

// One user for each access level, so a test picks a level by picking a user. The long sampling
// interval keeps further collection passes out of a test's way.
constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(desc1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(retry1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(RETRY) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(data1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DATA) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(del1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

// A message's index as the message tables show it.
struct Index {
  // Hexadecimal text, two characters a byte: 48 for each 24-byte id and 8 for the 4-byte tag.
  std::string msgid, correlid, tag;
};

// A field filled to its full width has no closing zero, so the width bounds the search. Zero
// padding and blank padding both come off, and a field of blanks alone gives an empty string.
std::string Text(const char* field, std::size_t width) {
  std::string s(field, strnlen(field, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// The reference points into the string's own bytes, so the string must outlive it. It is also laid
// over QMMSG_RET rows, where the tests read only the status; that needs the status at the same
// offset in both row types.
const vyd_qmmsg_del_row& Row(const std::string& bytes) {
  return *reinterpret_cast<const vyd_qmmsg_del_row*>(bytes.data());
}
const vyd_qmactlog_row& Act(const std::string& bytes) {
  return *reinterpret_cast<const vyd_qmactlog_row*>(bytes.data());
}

class MsgActionTables : public CycleFixture {
 protected:
  // Tables are registered before the thread starts, and requests are opened only once the manager
  // reports status 1 and is verified; a test that acted sooner would race with the connection
  // being made.
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    VYD_InstallActionLogTable();
    ASSERT_EQ(vyd_qmmsg_del_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_ret_init(), 0u);
    ASSERT_EQ(vyd_qmactlog_init(), 0u);
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); })) << LogText();
    // Opened before the first action, because action rows are pushed to an open request and
    // sampling this table does not return them.
    actions_ = std::make_unique<vog::TestRequest>("QMACTLOG");
    ASSERT_TRUE(actions_->ok());
  }
  // The open request is dropped before the harness is reset, and the row sink is removed before
  // the fixture itself is taken down. The global manager pointer is cleared last.
  void TearDown() override {
    actions_.reset();
    vog::ResetForTest();
    ActiontLogCollector::SetRowSink(nullptr);
    CycleFixture::TearDown();
    g_GOZZBManagerResource = nullptr;
  }

  // The descriptor is taken by value, so forcing the string format here leaves the caller's copy
  // alone. A message that needs another format must go through PutRaw directly, as the
  // unreadable-header test does.
  static void Put(const std::string& queue, const std::string& text, ZBMD md = zbm::NewMD()) {
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, text), 0);
  }
  static std::vector<std::string> Texts(const std::string& queue) {
    std::vector<std::string> out;
    // Kept in a named local so that what it refers to lives through the loop; dereferencing a
    // temporary in the loop header would not ensure that.
    const auto contents = zbm::QueueContents(kQmgr, queue);
    for (const auto& m : *contents) out.emplace_back(m.data.begin(), m.data.end());
    return out;
  }
  // The index of every message of a queue, as QMMSG_SUM would show it.
  static std::vector<Index> Indexes(const std::string& queue) {
    char name[49] = {};
    // At most 48 characters are copied into 49 zeroed bytes, so the name stays terminated even at
    // full length.
    std::strncpy(name, queue.c_str(), 48);
    MessageManRequest* request = nullptr;
    // Lists as data1, so finding the ids does not depend on the rights of the user a test is about
    // to try.
    EXPECT_EQ(VYD_MsgManipulate(&request, kMsgList, nullptr, name, nullptr, nullptr, nullptr, "data1", nullptr,
                                nullptr),
              0);
    std::vector<Index> out;
    for (ZBMessage* m : request->Messages()) {
      char id[49] = {}, correl[49] = {}, tag[9] = {};
      VYD_HexToChars(id, m->MsgId(), 48, 24, 1);
      VYD_HexToChars(correl, m->CorrelId(), 48, 24, 1);
      ZBMessageUniqueifier u;
      // The tag is computed from the message itself. Naming sends it back as ZBMD_CRC, beside the
      // two ids.
      u.SetMessageTag(*m);
      VYD_HexToChars(tag, u.Tag(), 8, 4, 1);
      // The texts are copied into the Index here, before the request that supplied the messages is
      // freed below.
      out.push_back({id, correl, tag});
    }
    VYD_FreeData9(request);
    return out;
  }
  // A group of `count` messages with texts prefix1..prefixN.
  static void PutGroup(const unsigned char (&group)[24], int count, const std::string& prefix) {
    for (int i = 1; i <= count; ++i) {
      ZBMD md = zbm::NewMD();
      md.Version = 2;
      std::memcpy(md.GroupId, group, 24);
      md.MsgSeqNumber = i;
      // For a count of 3 the sequence numbers are 1, 2, 3 and the flags 0x08, 0x08, 0x18: the last
      // message carries both bits.
      md.MsgFlags = kMsgInGroup | (i == count ? kLastMsgInGroup : 0);
      Put("APP.ONE", prefix + std::to_string(i), md);
    }
  }
  // The order matters to callers: withMsgid replaces element 1, the MSGID, and the rights test
  // pops the last element, the JYXUID. A new condition must not shift either place.
  static std::vector<RequestCondition> Naming(const std::string& queue, const Index& i, const std::string& user) {
    return {vog::Cond("QNAME", IntfOper_EQ, queue), vog::Cond("MSGID", IntfOper_EQ, i.msgid),
            vog::Cond("CORRELID", IntfOper_EQ, i.correlid), vog::Cond("ZBMD_CRC", IntfOper_EQ, i.tag),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
  }
  // One sample of a request on `table`; the rows it answered.
  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions,
                                         int samples = 1) {
    // With more than one sample the same open request is sampled again, so the action is attempted
    // again, and the rows of all samples come back in one list. An empty list means that the
    // request was refused without a status row.
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    std::vector<std::string> rows;
    for (int i = 0; i < samples; ++i)
      for (auto& r : request.Sample()) rows.push_back(std::move(r));
    return rows;
  }
  // Takes the rows and clears them, so each call shows only the actions since the previous call. A
  // test that skips a call will find the older rows in its next one.
  std::vector<std::string> Actions() {
    auto rows = actions_->Pushed();
    actions_->ClearPushed();
    return rows;
  }
  std::unique_ptr<vog::TestRequest> actions_;
};

TEST_F(MsgActionTables, delete_removes_the_one_message_then_answers_2033) {
  for (const char* t : {"keep", "drop"}) Put("APP.ONE", t);
  // Messages are listed in the order they were put, so element 1 is "drop".
  const Index drop = Indexes("APP.ONE")[1];
  auto rows = Sample("QMMSG_DEL", Naming("APP.ONE", drop, "del1"), 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Row(rows[0]).status, 0);
  EXPECT_EQ(Row(rows[1]).status, 2033);  // the second sample finds it gone
  EXPECT_EQ(Text(Row(rows[0]).msgid, 48), drop.msgid);
  EXPECT_EQ(Text(Row(rows[0]).qname, 48), "APP.ONE");
  // The status row carries the user in the scrambled form of the request, while the action log
  // below shows the plain name.
  EXPECT_EQ(std::string(Row(rows[0]).jyxuid, 4), Scrambled("del1"));
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"keep"});

  // Both samples are logged, the failed one with its reason code.
  const auto acts = Actions();
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(Act(acts[0]).acttype, kActionDelete);
  EXPECT_EQ(Act(acts[0]).zbrsncode, 0);
  EXPECT_EQ(Act(acts[1]).zbrsncode, 2033);
  EXPECT_EQ(Text(Act(acts[0]).userid, 12), "del1");
  EXPECT_EQ(Text(Act(acts[0]).msgid, 48), drop.msgid);
  EXPECT_EQ(Text(Act(acts[0]).srcqname, 48), "APP.ONE");
  EXPECT_EQ(Text(Act(acts[0]).actcmd, 64), "");
  // The count is 1 after two attempts: the one that answered 2033 wrote no deletion message.
  EXPECT_EQ(Count("VYDMI163I Message deleted. QMgr=QM1, Q=APP.ONE, Msgid=" + drop.msgid + ", Correlid=" +
                  drop.correlid),
            1);
}

// The one message is offered to each case in turn, so no case may move or remove it. The last case
// shows that retry1 passes the access check: its answer is a missing target, not a denial.
TEST_F(MsgActionTables, rights_are_the_requesting_users_never_a_relayed_identity) {
  Put("APP.ONE", "m");
  const Index m = Indexes("APP.ONE")[0];
  const struct {
    const char* table;
    const char* user;  // JYXUID; empty: none
    const char* relayed;  // PARMA REALUID:; empty: none
    int status;
  } cases[] = {
      {"QMMSG_DEL", "retry1", "", kVYD_MsgAccessDeny},
      {"QMMSG_DEL", "retry1", "del1", kVYD_MsgAccessDeny},  // the relayed delete user lends no rights
      {"QMMSG_DEL", "", "del1", kVYD_MsgAccessDeny},
      {"QMMSG_RET", "desc1", "retry1", kVYD_MsgAccessDeny},
      {"QMMSG_RET", "retry1", "", kVYD_MsgNoTarget},  // allowed; the message names no destination
  };
  for (const auto& c : cases) {
    auto conditions = Naming("APP.ONE", m, c.user);
    // Without a user the condition must be absent altogether; left in, it would carry the
    // scrambled form of an empty name.
    if (c.user[0] == '\0') conditions.pop_back();
    if (c.relayed[0] != '\0') conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, std::string("REALUID:") + c.relayed));
    const auto rows = Sample(c.table, conditions);
    // A denied request still answers with one row, unlike the badly named requests of the next
    // test, which answer none.
    ASSERT_EQ(rows.size(), 1u) << c.table << " " << c.user;
    EXPECT_EQ(Row(rows[0]).status, c.status) << c.table << " " << c.user << " relaying " << c.relayed;
    const auto acts = Actions();
    ASSERT_EQ(acts.size(), 1u);
    // The log names the requesting user even when another identity is relayed, and stays blank
    // when the request has no user.
    EXPECT_EQ(Text(Act(acts[0]).userid, 12), c.user);
    EXPECT_EQ(Act(acts[0]).zbrsncode, c.status);
  }
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"m"});
  EXPECT_EQ(Count("VYDMI163I"), 0);
}

TEST_F(MsgActionTables, an_index_not_named_by_one_equal_condition_is_refused_untouched) {
  for (const char* t : {"a", "b"}) Put("APP.ONE", t);
  const Index a = Indexes("APP.ONE")[0];
  const Index b = Indexes("APP.ONE")[1];
  // Starts from a complete and valid naming of message a by del1, who may delete, so a refusal can
  // come only from the changed MSGID or the extra conditions and not from missing rights.
  const auto withMsgid = [&](std::vector<RequestCondition> extra, _IntfOper oper, const std::string& id) {
    auto c = Naming("APP.ONE", a, "del1");
    c[1] = vog::Cond("MSGID", oper, id);
    for (auto& e : extra) c.push_back(e);
    return c;
  };
  // The three hexadecimal cases each break one thing: 48 characters that are not hexadecimal, 47
  // characters, and 50 characters whose first 48 are the id of a. The last two are near misses of
  // the purge keywords, one cut short and one with more text behind it.
  const std::vector<std::vector<RequestCondition>> refused = {
      withMsgid({}, IntfOper_NE, a.msgid),                                  // never the inverse
      withMsgid({vog::OrCond("MSGID", IntfOper_EQ, b.msgid)}, IntfOper_EQ, a.msgid),  // two messages
      withMsgid({}, IntfOper_NE, "VYD:PURGE-MESSAGES-NO-MAXCHECK"),
      {vog::Cond("QNAME", IntfOper_NE, "APP.TWO"), vog::Cond("MSGID", IntfOper_EQ, "VYD:PURGE-MESSAGES-NO-MAXCHECK"),
       vog::Cond("JYXUID", IntfOper_EQ, Scrambled("del1"))},
      {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), vog::Cond("MSGID", IntfOper_EQ, a.msgid),
       vog::Cond("JYXUID", IntfOper_EQ, Scrambled("del1"))},  // no correlation id, no tag
      {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), vog::Cond("MSGID", IntfOper_EQ, a.msgid),
       vog::OrCond("CORRELID", IntfOper_EQ, a.correlid), vog::Cond("ZBMD_CRC", IntfOper_EQ, a.tag),
       vog::Cond("JYXUID", IntfOper_EQ, Scrambled("del1"))},  // the index split over two OR groups
      // Ids that are no whole hexadecimal text would become "any message",
      // and one cut to fit would name another: the tag alone must not choose.
      withMsgid({}, IntfOper_EQ, std::string(48, 'Z')),
      withMsgid({}, IntfOper_EQ, a.msgid.substr(0, 47)),
      withMsgid({}, IntfOper_EQ, a.msgid + "00"),
      withMsgid({}, IntfOper_EQ, "VYD:PURGE-MESSAGES"),
      withMsgid({}, IntfOper_EQ, "VYD:PURGE-MESSAGES-NO-MAXCHECK-NOT"),
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_TRUE(Sample("QMMSG_DEL", refused[i]).empty()) << "case " << i;
    // The log is never cleared within the test, so the count grows by one a case: 1 after case 0,
    // 2 after case 1.
    EXPECT_EQ(Count("VYDMI161E Component vyd_qmmsg_del_agent is missing required table index values"),
              static_cast<int>(i + 1));
  }
  // The retry table makes the same check and reports it under its own component name.
  EXPECT_TRUE(Sample("QMMSG_RET", withMsgid({}, IntfOper_NE, a.msgid)).empty());
  EXPECT_EQ(Count("VYDMI161E Component vyd_qmmsg_ret_agent"), 1);
  EXPECT_EQ(Texts("APP.ONE"), (std::vector<std::string>{"a", "b"}));
  // Refusals for a bad index come before any action, so unlike access denials they leave no action
  // row.
  EXPECT_TRUE(Actions().empty());
}

TEST_F(MsgActionTables, purge_empties_the_queue_unless_the_depth_check_refuses) {
  for (const char* t : {"a", "b", "c"}) Put("APP.ONE", t);
  // A purge needs only the queue, the keyword and the user; no correlation id or tag is given. The
  // user is element 2, which the last part of the test replaces.
  const auto purge = [](const char* keyword) {
    return std::vector<RequestCondition>{vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"),
                                         vog::Cond("MSGID", IntfOper_EQ, keyword),
                                         vog::Cond("JYXUID", IntfOper_EQ, Scrambled("del1"))};
  };
  // Only the reported depth is faked, while the queue really holds three messages. That triggers
  // the depth check without filling a queue.
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "APP.ONE", ZBIA_CURRENT_Q_DEPTH, int32_t(300001)), 0);
  auto rows = Sample("QMMSG_DEL", purge("VYD:PURGE-MESSAGES-BY-MAXCHECK"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 8888);
  EXPECT_TRUE(Actions().empty());  // a refusal by depth is not an action
  EXPECT_EQ(Texts("APP.ONE").size(), 3u);

  // The faked depth is still in force here, so this success shows that the keyword skips the
  // check. The fake is cleared only afterwards.
  rows = Sample("QMMSG_DEL", purge("VYD:PURGE-MESSAGES-NO-MAXCHECK"));
  zbm::ClearFakes(kQmgr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0);
  // The status row repeats the keyword in its msgid field, whereas the action row below leaves
  // msgid empty and holds a command text instead.
  EXPECT_EQ(Text(Row(rows[0]).msgid, 48), "VYD:PURGE-MESSAGES-NO-MAXCHECK");
  EXPECT_TRUE(Texts("APP.ONE").empty());
  const auto acts = Actions();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(Act(acts[0]).acttype, kActionCommand);
  EXPECT_EQ(Text(Act(acts[0]).actcmd, 64), "PURGE QLOCAL('APP.ONE')");
  EXPECT_EQ(Text(Act(acts[0]).msgid, 48), "");
  // The operator log shows a purge as the purge it was, not as one delete.
  EXPECT_EQ(Count("VYDMI163I"), 0);
  EXPECT_EQ(Count("VYDMI188I ZB command invoked for QMgr=QM1"), 1);
  EXPECT_EQ(Count("VYDMI189I Command text: PURGE QLOCAL('APP.ONE')"), 1);

  // A user below the delete level purges nothing.
  Put("APP.ONE", "d");
  auto asRetry = purge("VYD:PURGE-MESSAGES-NO-MAXCHECK");
  asRetry[2] = vog::Cond("JYXUID", IntfOper_EQ, Scrambled("retry1"));
  rows = Sample("QMMSG_DEL", asRetry);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, kVYD_MsgAccessDeny);
  EXPECT_EQ(Texts("APP.ONE").size(), 1u);
}

TEST_F(MsgActionTables, retry_sends_a_dead_letter_home_and_forward_sends_it_where_asked) {
  // With room for one message, which "already" takes, the delivery of "late" fails with 2053 and
  // it lands on the dead-letter queue.
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.FULL", 1), 0);
  Put("APP.FULL", "already");
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  bool dead = false;
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.FULL", md, "late", &dead), 2053);
  ASSERT_TRUE(dead);
  // Room is made before the retry; at a depth of one the message would be turned away again.
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.FULL", ZBIA_MAX_Q_DEPTH, int32_t(5)), 0);
  const Index late = Indexes(kDlq)[0];

  auto conditions = Naming(kDlq, late, "retry1");
  // No destination is named in the request, so it has to come from the dead letter itself, which
  // was meant for APP.FULL.
  conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "ACTTYPE:ACT_RETRY"));
  auto rows = Sample("QMMSG_RET", conditions);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0);
  EXPECT_TRUE(Texts(kDlq).empty());
  // The text is "late" alone, so nothing of a dead-letter header travels along with the retried
  // message.
  EXPECT_EQ(Texts("APP.FULL"), (std::vector<std::string>{"already", "late"}));
  EXPECT_EQ(Count("VYDMI164I Message retried. QMgr=QM1, Q=SYSTEM.DEAD.LETTER.QUEUE, DestQMgr=QM1, DestQ=APP.FULL"),
            1);
  auto acts = Actions();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(Act(acts[0]).acttype, kActionRetry);
  EXPECT_EQ(Text(Act(acts[0]).srcqname, 48), kDlq);

  // Forward the message on to APP.TWO.
  const Index moved = Indexes("APP.FULL")[1];
  conditions = Naming("APP.FULL", moved, "retry1");
  for (const char* p : {"FWDQNAME:APP.TWO", "FWDQMGR:QM1", "ACTTYPE:ACT_FORWARD"})
    conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, p));
  rows = Sample("QMMSG_RET", conditions);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0);
  EXPECT_EQ(Texts("APP.TWO"), std::vector<std::string>{"late"});
  EXPECT_EQ(Texts("APP.FULL"), std::vector<std::string>{"already"});
  acts = Actions();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(Act(acts[0]).acttype, kActionForward);
  EXPECT_EQ(Text(Act(acts[0]).tgtqname, 48), "APP.TWO");
  EXPECT_EQ(Text(Act(acts[0]).tgtqmname, 48), "QM1");

  // A forward name longer than a name can be, or one with more after a zero
  // byte, is no target: cut to fit it would name another queue (here
  // APP.TWO's 48-character neighbour).
  const std::string near = "APP.TWO." + std::string(40, 'N');
  // The neighbour, 8 + 40 = 48 characters long, really exists, so a name cut to fit would deliver
  // there and show up in the checks below.
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, near), 0);
  const Index back = Indexes("APP.TWO")[0];
  // The names are 49 characters, 51 characters, and 48 followed by a zero byte and one more
  // character.
  for (const std::string& forward : {"FWDQNAME:" + near + "X", "FWDQMGR:QM1" + std::string(48, 'X'),
                                     "FWDQNAME:" + near + std::string(1, '\0') + "X"}) {
    SCOPED_TRACE(forward);
    conditions = Naming("APP.TWO", back, "retry1");
    // A valid queue and manager come first and the bad value last, so the request must fail rather
    // than fall back on the earlier good value.
    for (const std::string& p : {"FWDQNAME:" + near, std::string("FWDQMGR:QM1"), forward})
      conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, p));
    rows = Sample("QMMSG_RET", conditions);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Row(rows[0]).status, kVYD_MsgNoTarget);
    EXPECT_EQ(Texts("APP.TWO"), std::vector<std::string>{"late"});
    EXPECT_TRUE(Texts(near).empty());
    // A missing target is found late enough to be logged as an action. Calling Actions here also
    // empties the list for the next round.
    EXPECT_EQ(Actions().size(), 1u);
  }
}

TEST_F(MsgActionTables, a_group_move_failing_midway_loses_nothing_and_a_group_delete_is_logged_once) {
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.SMALL", 1), 0);
  const unsigned char group[24] = {'G', 'R', 'P'};
  PutGroup(group, 3, "g");
  const std::vector<Index> ids = Indexes("APP.ONE");
  // Naming the first message moves its whole group: g1 fits into the queue of depth one and g2
  // does not, so g1 must be back in its place when the request ends.
  auto conditions = Naming("APP.ONE", ids[0], "retry1");
  conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "FWDQNAME:APP.SMALL"));
  auto rows = Sample("QMMSG_RET", conditions);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 2053);  // the second message does not fit
  EXPECT_EQ(Texts("APP.ONE"), (std::vector<std::string>{"g1", "g2", "g3"}));
  EXPECT_TRUE(Texts("APP.SMALL").empty());
  auto acts = Actions();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(Act(acts[0]).zbrsncode, 2053);
  EXPECT_EQ(Count("VYDMI164I") + Count("VYDMI199I"), 0);

  // The index taken before the failed move is still good. Naming the middle message deletes all
  // three, with one message for the group and none for the single messages.
  rows = Sample("QMMSG_DEL", Naming("APP.ONE", ids[1], "del1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0);
  EXPECT_TRUE(Texts("APP.ONE").empty());
  char hex[49] = {};
  VYD_HexToChars(hex, group, 48, 24, 1);
  EXPECT_EQ(Count(std::string("VYDMI198I Messages deleted. QMgr=QM1, Q=APP.ONE, Groupid=") + hex), 1);
  EXPECT_EQ(Count("VYDMI163I"), 0);

  // A group id that begins with a zero byte is a group all the same.
  const unsigned char zeroLed[24] = {0, 'Z', 'L'};
  PutGroup(zeroLed, 2, "z");
  rows = Sample("QMMSG_DEL", Naming("APP.ONE", Indexes("APP.ONE")[0], "del1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0);
  EXPECT_TRUE(Texts("APP.ONE").empty());
  VYD_HexToChars(hex, zeroLed, 48, 24, 1);
  EXPECT_EQ(Count(std::string("VYDMI198I Messages deleted. QMgr=QM1, Q=APP.ONE, Groupid=") + hex), 1);
  EXPECT_EQ(Count("VYDMI163I"), 0);
}

// Another application's message whose header is in a character set the
// agent has no table for, lying in front of a group: retrying or deleting
// the group walks past it. It must neither keep the group where it is nor
// go with it.
TEST_F(MsgActionTables, a_group_is_retried_and_deleted_past_a_message_whose_header_cannot_be_read) {
  ZBDLH dlh;
  std::memset(&dlh, 0, sizeof dlh);
  std::memcpy(dlh.StrucId, "DLH ", 4);
  dlh.Version = 1;
  zbm::SetField(dlh.DestQName, "APP.TWO");
  std::memcpy(dlh.Format, ZBFMT_STRING, 8);
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
  md.CodedCharSetId = 1252;
  // Put would overwrite the dead-letter format with the string format, so this message goes in
  // through PutRaw.
  ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, std::string(reinterpret_cast<const char*>(&dlh), sizeof dlh) + "odd"),
            0);
  const unsigned char moved[24] = {'M', 'O', 'V'};
  const unsigned char deleted[24] = {'D', 'E', 'L'};
  PutGroup(moved, 2, "m");
  PutGroup(deleted, 2, "d");
  const std::vector<Index> ids = Indexes("APP.ONE");
  // One odd message, two of the first group and two of the second. Elements 2 and 4 are therefore
  // the second member of each group, and the odd message lies in front of both.
  ASSERT_EQ(ids.size(), 5u);

  auto conditions = Naming("APP.ONE", ids[2], "retry1");
  conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "FWDQNAME:APP.TWO"));
  auto rows = Sample("QMMSG_RET", conditions);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0) << LogText();
  EXPECT_EQ(Texts("APP.TWO"), (std::vector<std::string>{"m1", "m2"}));

  // Taken before the first group moved away, this index still names d2, because it holds ids and
  // not a position in the queue.
  rows = Sample("QMMSG_DEL", Naming("APP.ONE", ids[4], "del1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).status, 0) << LogText();
  const auto left = Texts("APP.ONE");
  ASSERT_EQ(left.size(), 1u);
  // The header bytes come first in the stored data, so the text is compared from behind them.
  EXPECT_EQ(left[0].substr(sizeof(ZBDLH)), "odd");
}

}  // namespace
}  // namespace cycletest
