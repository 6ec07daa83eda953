// Message manipulation through the running collection thread on the stand-in
// queue manager: access levels, browse, tags, retry, delete, purge and the
// failures of open, get and put.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/collection/tests/cycle_fixture.h"
#include "engine/MessageManRequest.h"
#include "requests/VYD_MsgManipulate.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbm/deadletter.h"
#include "zbm/defaults.h"

namespace {

using cycletest::kQmgr;

constexpr const char* kDlq = "SYSTEM.DEAD.LETTER.QUEUE";
constexpr ZBLONG kMsgInGroup = 0x08;
constexpr ZBLONG kLastMsgInGroup = 0x10;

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
    "SET QACCESS NAME(SYSTEM.DEAD.LETTER.QUEUE) MSGAUTHUSERS(dlq1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(RETRY) MGRNAME(QM1)\n"
    "SET QACCESS NAME(APP.ONE) MSGAUTHUSERS(dlq1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(RETRY) MGRNAME(QM1)\n"
    "SET QACCESS NAME(APP.ANON) MSGAUTHUSERS(*) -\n"
    "  MSGACCOUNT(ZBAGENT) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(APP.KEEP) MSGAUTHUSERS(del1,retry1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

struct Ids {
  unsigned char msgId[24];
  unsigned char correlId[24];
  unsigned char tag[4];
};

class MsgManipulate : public cycletest::CycleFixture {
 protected:
  void Run() {
    Make();
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
    ASSERT_EQ(manager_->ManagerAccessRules().size(), 8u) << LogText();
    ASSERT_EQ(manager_->MsgAccess(), 11);
  }

  // One call; the request comes back in *request.
  int Call(MessageManRequest** request, int op, std::string queue, const char* user, const Ids* ids = nullptr,
           const char* targetQMgr = nullptr, const char* targetQueue = nullptr) {
    char name[49] = {};
    std::strncpy(name, queue.c_str(), 48);
    const int r = VYD_MsgManipulate(request, op, nullptr, name, ids ? ids->msgId : nullptr,
                                    ids ? ids->correlId : nullptr, ids ? ids->tag : nullptr, user, targetQMgr,
                                    targetQueue);
    lastQueue_ = name;
    return r;
  }
  // A call whose request is released at once.
  int Once(int op, const std::string& queue, const char* user, const Ids* ids = nullptr,
           const char* targetQMgr = nullptr, const char* targetQueue = nullptr) {
    MessageManRequest* request = nullptr;
    const int r = Call(&request, op, queue, user, ids, targetQMgr, targetQueue);
    if (op == kMsgStartBrowse && request != nullptr) Call(&request, kMsgEndBrowse, queue, user);
    VYD_FreeData9(request);
    return r;
  }

  static void Put(const std::string& queue, const std::string& text, const unsigned char* msgId = nullptr) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    if (msgId) std::memcpy(md.MsgId, msgId, 24);
    // Put times as a queue manager stamps them: no two alike.
    static int hundredths = 0;
    char time[16];
    std::snprintf(time, sizeof time, "120000%02d", ++hundredths % 100);
    std::memcpy(md.PutDate, "20261214", 8);
    std::memcpy(md.PutTime, time, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, text), 0);
  }
  static std::vector<std::string> Texts(const std::string& queue) {
    std::vector<std::string> out;
    const auto contents = zbm::QueueContents(kQmgr, queue);
    for (const auto& m : *contents) out.emplace_back(m.data.begin(), m.data.end());
    return out;
  }
  // Identities of the messages of a queue, as a data user lists them.
  std::vector<Ids> List(const std::string& queue) {
    MessageManRequest* request = nullptr;
    EXPECT_EQ(Call(&request, kMsgList, queue, "data1"), 0);
    std::vector<Ids> out;
    for (ZBMessage* m : request->Messages()) {
      Ids ids;
      std::memcpy(ids.msgId, m->MsgId(), 24);
      std::memcpy(ids.correlId, m->CorrelId(), 24);
      ZBMessageUniqueifier tag;
      tag.SetMessageTag(*m);
      std::memcpy(ids.tag, tag.Tag(), 4);
      out.push_back(ids);
    }
    VYD_FreeData9(request);
    return out;
  }
  static std::string Data(const ZBMessage* m) {
    return std::string(reinterpret_cast<const char*>(m->ApplicationData()), m->ApplicationLength());
  }

  std::string lastQueue_;
};

TEST_F(MsgManipulate, calls_before_the_first_connection_answer_2059) {
  Make();
  Configure(kConfig);
  EXPECT_EQ(Once(kMsgList, "APP.ONE", "del1"), 2059);
}

TEST_F(MsgManipulate, access_level_decides_each_operation) {
  Run();
  const struct {
    const char* user;
    int level;
  } users[] = {{"nobody", 1}, {"", 1}, {"desc1", 3}, {"retry1", 5}, {"data1", 7}, {"del1", 9}};
  const struct {
    int op;
    int needed;
  } ops[] = {{kMsgList, 3},  {kMsgGet, 3},          {kMsgRetry, 5}, {kMsgContents, 7},
             {kMsgDelete, 9}, {kMsgStartBrowse, 3}, {kMsgPurgeChecked, 9}, {kMsgPurge, 9}};
  Ids none{};
  for (const auto& u : users) {
    for (const auto& o : ops) {
      MessageManRequest* request = nullptr;
      const int r = Call(&request, o.op, "APP.TWO", u.user, &none);
      const bool denied = u.level < o.needed;
      EXPECT_EQ(r == kVYD_MsgAccessDeny, denied) << "user '" << u.user << "' op " << o.op << " gave " << r;
      if (denied) {
        EXPECT_EQ(request, nullptr);
      }
      if (o.op == kMsgStartBrowse && request != nullptr) Call(&request, kMsgEndBrowse, "APP.TWO", u.user);
      VYD_FreeData9(request);
    }
  }
}

TEST_F(MsgManipulate, a_nameless_requester_acts_only_where_a_rule_hands_it_to_the_agent) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ANON"), 0);
  EXPECT_EQ(Once(kMsgList, "APP.ANON", ""), 2033);  // allowed: the queue is empty
  EXPECT_EQ(Once(kMsgList, "APP.TWO", ""), kVYD_MsgAccessDeny);
}

// The queue manager reads a queue name as a field of 48 characters without
// its trailing blanks: a padded name, or one whose first 48 characters are
// a padded name, must meet the rule of the queue it opens, not a wider one.
TEST_F(MsgManipulate, a_padded_or_over_long_queue_name_meets_the_rule_of_the_queue_it_opens) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.KEEP"), 0);
  Put("APP.KEEP", "keep");
  Put("APP.ONE", "one");
  const std::string padded = std::string("APP.KEEP") + std::string(40, ' ');
  for (const std::string& name : {std::string("APP.KEEP"), std::string("APP.KEEP   "), padded}) {
    EXPECT_EQ(Once(kMsgList, name, "del1"), 0) << "[" << name << "]";
    for (int op : {kMsgPurge, kMsgPurgeChecked})
      EXPECT_EQ(Once(op, name, "del1"), kVYD_MsgAccessDeny) << "[" << name << "]";
  }
  // A granted name keeps its right when padded.
  EXPECT_EQ(Once(kMsgList, "APP.ONE     ", "dlq1"), 0);

  // More than 48 characters name no queue, whatever the first 48 are.
  for (const std::string& name : {padded + "X", std::string(60, 'A')}) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.resize(name.size() + 1, '\0');
    MessageManRequest* request = nullptr;
    EXPECT_EQ(VYD_MsgManipulate(&request, kMsgPurge, nullptr, buffer.data(), nullptr, nullptr, nullptr, "del1",
                                nullptr, nullptr),
              kVYD_MsgAccessDeny);
    EXPECT_EQ(request, nullptr);
    VYD_FreeData9(request);
  }

  // A retry's target is judged the same way.
  const std::vector<Ids> ids = List("APP.ONE");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Once(kMsgRetry, "APP.ONE", "retry1", &ids[0], kQmgr, "APP.KEEP     "), kVYD_MsgAccessDeny);
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"one"});
  EXPECT_EQ(Texts("APP.KEEP"), std::vector<std::string>{"keep"});
}

TEST_F(MsgManipulate, browse_walks_the_queue_and_ends_cleanly) {
  Run();
  for (const char* t : {"m1", "m2", "m3"}) Put("APP.ONE", t);
  MessageManRequest* browse = nullptr;
  ASSERT_EQ(Call(&browse, kMsgStartBrowse, "APP.ONE", "data1"), 0);
  ASSERT_NE(browse, nullptr);
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(Call(&browse, kMsgNextBrowse, "APP.ONE", "data1"), 0);
    ASSERT_EQ(browse->Messages().size(), i);
    EXPECT_EQ(Data(browse->Messages().back()), "m" + std::to_string(i));
  }
  EXPECT_EQ(Call(&browse, kMsgNextBrowse, "APP.ONE", "data1"), 0);  // the end is no failure
  EXPECT_EQ(browse->Messages().size(), 3u);
  EXPECT_EQ(Call(&browse, kMsgEndBrowse, "APP.ONE", "data1"), 0);
  EXPECT_EQ(browse, nullptr);
  EXPECT_EQ(Call(&browse, kMsgNextBrowse, "APP.ONE", "data1"), kVYD_MsgInternalError);

  // An empty name browses the dead-letter queue and says so.
  ASSERT_EQ(Call(&browse, kMsgStartBrowse, "", "desc1"), 0);
  EXPECT_EQ(lastQueue_, kDlq);
  Call(&browse, kMsgEndBrowse, "", "desc1");
  EXPECT_EQ(Texts("APP.ONE").size(), 3u);
}

TEST_F(MsgManipulate, list_of_an_empty_queue_is_2033_and_below_data_only_descriptors_come_back) {
  Run();
  MessageManRequest* request = nullptr;
  EXPECT_EQ(Call(&request, kMsgList, "APP.TWO", "desc1"), 2033);
  EXPECT_EQ(request->CompletionCode(), 2);
  VYD_FreeData9(request);

  Put("APP.ONE", "secret");
  Put("APP.ONE", std::string(5000, 'x'));
  ASSERT_EQ(Call(&request, kMsgList, "APP.ONE", "desc1"), 0);
  ASSERT_EQ(request->Messages().size(), 2u);
  EXPECT_EQ(request->Messages()[0]->DataLength(), 0);
  EXPECT_EQ(request->Messages()[0]->MessageLength(), 6);
  VYD_FreeData9(request);

  // A data user's list keeps only the head of a long message.
  ASSERT_EQ(Call(&request, kMsgList, "APP.ONE", "data1"), 0);
  EXPECT_EQ(Data(request->Messages()[0]), "secret");
  EXPECT_EQ(request->Messages()[1]->DataLength(), MessageManRequest::kListDataBytes);
  EXPECT_EQ(request->Messages()[1]->MessageLength(), 5000);
  VYD_FreeData9(request);

  const std::vector<Ids> ids = List("APP.ONE");
  ASSERT_EQ(Call(&request, kMsgGet, "APP.ONE", "desc1", &ids[0]), 0);
  ASSERT_EQ(request->Messages().size(), 1u);
  EXPECT_EQ(request->Messages()[0]->DataLength(), 0);
  VYD_FreeData9(request);
  ASSERT_EQ(Call(&request, kMsgContents, "APP.ONE", "data1", &ids[0]), 0);
  ASSERT_EQ(request->Messages().size(), 2u);
  EXPECT_EQ(Data(request->Messages()[0]), "secret");
  EXPECT_EQ(request->ConversionReason(), 0);
  VYD_FreeData9(request);
}

TEST_F(MsgManipulate, list_is_bounded_on_a_deep_queue) {
  Run();
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.ONE", ZBIA_MAX_Q_DEPTH, int32_t(10000)), 0);
  for (std::size_t i = 0; i < MessageManRequest::kListMaxMessages + 5; ++i) Put("APP.ONE", "m");
  MessageManRequest* request = nullptr;
  EXPECT_EQ(Call(&request, kMsgList, "APP.ONE", "data1"), 0);
  EXPECT_EQ(request->Messages().size(), MessageManRequest::kListMaxMessages);
  VYD_FreeData9(request);
}

TEST_F(MsgManipulate, the_tag_tells_messages_with_equal_identifiers_apart) {
  Run();
  const unsigned char same[24] = {'S', 'A', 'M', 'E'};
  Put("APP.ONE", "first", same);
  Put("APP.ONE", "second", same);
  const std::vector<Ids> ids = List("APP.ONE");
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_NE(std::memcmp(ids[0].tag, ids[1].tag, 4), 0);
  MessageManRequest* request = nullptr;
  ASSERT_EQ(Call(&request, kMsgGet, "APP.ONE", "data1", &ids[1]), 0);
  EXPECT_EQ(Data(request->Messages()[0]), "second");
  VYD_FreeData9(request);
  EXPECT_EQ(Once(kMsgDelete, "APP.ONE", "del1", &ids[1]), 0);
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"first"});
  EXPECT_EQ(Once(kMsgDelete, "APP.ONE", "del1", &ids[1]), 2033);  // gone now
}

TEST_F(MsgManipulate, retry_moves_a_dead_letter_back_and_needs_a_target_otherwise) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.FULL", 1), 0);
  Put("APP.FULL", "already");
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  bool dead = false;
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.FULL", md, "late", &dead), 2053);
  ASSERT_TRUE(dead);
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.FULL", ZBIA_MAX_Q_DEPTH, int32_t(5)), 0);
  std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 1u);

  // dlq1 may retry from the dead-letter queue, but not onto APP.FULL.
  EXPECT_EQ(Once(kMsgRetry, kDlq, "dlq1", &ids[0]), kVYD_MsgAccessDeny);
  EXPECT_EQ(Texts(kDlq).size(), 1u);

  MessageManRequest* request = nullptr;
  ASSERT_EQ(Call(&request, kMsgRetry, kDlq, "retry1", &ids[0]), 0);
  EXPECT_STREQ(request->ResolvedTargetQueue(), "APP.FULL");
  VYD_FreeData9(request);
  EXPECT_TRUE(Texts(kDlq).empty());
  const auto moved = *zbm::QueueContents(kQmgr, "APP.FULL");
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(std::string(moved[1].data.begin(), moved[1].data.end()), "late");
  EXPECT_EQ(std::string(moved[1].md.Format, 8), ZBFMT_STRING);

  // An ordinary message has no destination of its own.
  ids = List("APP.FULL");
  EXPECT_EQ(Once(kMsgRetry, "APP.FULL", "retry1", &ids[0]), kVYD_MsgNoTarget);
  EXPECT_EQ(Once(kMsgRetry, "APP.FULL", "dlq1", &ids[0], kQmgr, "APP.ONE"), kVYD_MsgAccessDeny);  // source not dlq1's
  EXPECT_EQ(Once(kMsgRetry, "APP.FULL", "retry1", &ids[0], kQmgr, "APP.ONE"), 0);
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"already"});
}

TEST_F(MsgManipulate, a_group_move_that_fails_midway_leaves_every_message_in_place) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.SMALL", 1), 0);
  const unsigned char group[24] = {'G', 'R', 'P'};
  for (int i = 1; i <= 3; ++i) {
    ZBMD md = zbm::NewMD();
    md.Version = 2;
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.GroupId, group, 24);
    md.MsgSeqNumber = i;
    md.MsgFlags = kMsgInGroup | (i == 3 ? kLastMsgInGroup : 0);
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, "g" + std::to_string(i)), 0);
  }
  const std::vector<Ids> ids = List("APP.ONE");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(Once(kMsgRetry, "APP.ONE", "retry1", &ids[0], kQmgr, "APP.SMALL"), 2053);
  EXPECT_EQ(Texts("APP.ONE"), (std::vector<std::string>{"g1", "g2", "g3"}));
  EXPECT_TRUE(Texts("APP.SMALL").empty());

  // Deleting one message of the group deletes the group.
  EXPECT_EQ(Once(kMsgDelete, "APP.ONE", "del1", &ids[1]), 0);
  EXPECT_TRUE(Texts("APP.ONE").empty());
}

TEST_F(MsgManipulate, purge_refuses_above_the_limit_unless_told_not_to_check) {
  Run();
  for (const char* t : {"a", "b", "c"}) Put("APP.ONE", t);
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "APP.ONE", ZBIA_CURRENT_Q_DEPTH, int32_t(300001)), 0);
  EXPECT_EQ(Once(kMsgPurgeChecked, "APP.ONE", "del1"), 8888);
  EXPECT_EQ(Texts("APP.ONE").size(), 3u);
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "APP.ONE", ZBIA_CURRENT_Q_DEPTH, int32_t(300000)), 0);
  EXPECT_EQ(Once(kMsgPurgeChecked, "APP.ONE", "del1"), 0);
  EXPECT_TRUE(Texts("APP.ONE").empty());
  for (const char* t : {"a", "b"}) Put("APP.ONE", t);
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "APP.ONE", ZBIA_CURRENT_Q_DEPTH, int32_t(300001)), 0);
  EXPECT_EQ(Once(kMsgPurge, "APP.ONE", "del1"), 0);
  EXPECT_TRUE(Texts("APP.ONE").empty());
  zbm::ClearFakes(kQmgr);
}

TEST_F(MsgManipulate, failures_at_open_get_and_put_come_back_as_their_reasons) {
  Run();
  Put("APP.ONE", "x");
  const std::vector<Ids> ids = List("APP.ONE");
  zbm::InjectResult(zbm::Call::Open, 2, 2035, kQmgr);
  EXPECT_EQ(Once(kMsgList, "APP.ONE", "desc1"), 2035);
  zbm::InjectResult(zbm::Call::Get, 2, 2016, kQmgr);
  EXPECT_EQ(Once(kMsgGet, "APP.ONE", "desc1", &ids[0]), 2016);
  zbm::InjectResult(zbm::Call::Put, 2, 2053, kQmgr);
  EXPECT_EQ(Once(kMsgRetry, "APP.ONE", "retry1", &ids[0], kQmgr, "APP.TWO"), 2053);
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"x"});
  EXPECT_TRUE(Texts("APP.TWO").empty());
  zbm::InjectResult(zbm::Call::Open, 2, 2042, kQmgr);
  EXPECT_EQ(Once(kMsgDelete, "APP.ONE", "del1", &ids[0]), 2042);
  EXPECT_EQ(Texts("APP.ONE").size(), 1u);
  zbm::ClearInjections();
  EXPECT_EQ(Once(kMsgList, "APP.ONE", "desc1"), 0);  // the agent goes on afterwards
}

}  // namespace
