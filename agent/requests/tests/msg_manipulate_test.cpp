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
#include "zbm/zbm.h"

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

  // Like a list, a browse step keeps only the head of a long message (the
  // headers in front of its data) and its whole length: walking a queue of
  // messages of the largest size must not copy every one of them whole.
  const std::string big(4 * 1024 * 1024, 'x');
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.BIG"), 0);
  Put("APP.BIG", big);
  ASSERT_EQ(Call(&browse, kMsgStartBrowse, "APP.BIG", "data1"), 0);
  EXPECT_EQ(Call(&browse, kMsgNextBrowse, "APP.BIG", "data1"), 0);
  ASSERT_EQ(browse->Messages().size(), 1u);
  EXPECT_EQ(browse->Messages()[0]->DataLength(), MessageManRequest::kListDataBytes);
  EXPECT_EQ(browse->Messages()[0]->MessageLength(), static_cast<std::int32_t>(big.size()));
  Call(&browse, kMsgEndBrowse, "APP.BIG", "data1");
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
  // A group id whose first byte is zero names a group all the same.
  const unsigned char groups[2][24] = {{'G', 'R', 'P'}, {0, 'G', 'R', 'P'}};
  for (const auto& group : groups) {
    SCOPED_TRACE(group[0] == 0 ? "group id beginning with a zero byte" : "group id");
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

// A browse holds its queue open between the caller's steps. When the queue
// manager stops under it, the step in flight answers the broken connection;
// once the agent has reconnected, a further step of that browse belongs to
// a connection that is gone: it fails (never a message read through
// whatever now sits where the old connection was), the browse still ends
// cleanly, and a new browse works on the new connection.
TEST_F(MsgManipulate, a_browse_across_a_lost_connection_fails_its_steps_and_a_new_one_works) {
  Run();
  for (const char* t : {"m1", "m2", "m3"}) Put("APP.ONE", t);
  struct Case {
    const char* name;
    // What runs into the stopped queue manager: a step of this browse, or
    // another request while the browse waits for its next step.
    bool stepWhileDown;
  };
  for (Case c : {Case{"step while down", true}, Case{"another request while down", false}}) {
    SCOPED_TRACE(c.name);
    MessageManRequest* browse = nullptr;
    ASSERT_EQ(Call(&browse, kMsgStartBrowse, "APP.ONE", "data1"), 0);
    ASSERT_EQ(Call(&browse, kMsgNextBrowse, "APP.ONE", "data1"), 0);
    ASSERT_EQ(browse->Messages().size(), 1u);
    const int verified = Count("VYDMI197I");
    ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
    if (c.stepWhileDown) {
      const int r = Call(&browse, kMsgNextBrowse, "APP.ONE", "data1");
      EXPECT_TRUE(r == 2009 || r == 2059) << r;
      EXPECT_EQ(browse->Messages().size(), 1u);
    } else {
      const int r = Once(kMsgList, "APP.TWO", "desc1");
      EXPECT_TRUE(r == 2009 || r == 2059) << r;
    }
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() != 1; }));
    ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
    ASSERT_TRUE(WaitFor([&] { return Count("VYDMI197I") > verified && manager_->Status() == 1; }, 60));
    EXPECT_NE(Call(&browse, kMsgNextBrowse, "APP.ONE", "data1"), 0) << "a step on a connection that is gone";
    EXPECT_EQ(browse->Messages().size(), 1u);
    Call(&browse, kMsgEndBrowse, "APP.ONE", "data1");
    EXPECT_EQ(browse, nullptr);
    ASSERT_EQ(Call(&browse, kMsgStartBrowse, "APP.ONE", "data1"), 0);
    EXPECT_EQ(Call(&browse, kMsgNextBrowse, "APP.ONE", "data1"), 0);
    ASSERT_EQ(browse->Messages().size(), 1u);
    EXPECT_EQ(Data(browse->Messages().back()), "m1");
    Call(&browse, kMsgEndBrowse, "APP.ONE", "data1");
  }
  EXPECT_EQ(Texts("APP.ONE").size(), 3u);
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

namespace {

// A dead-letter message as another queue manager's channel would leave it:
// the header in `ccsid` / `encoding` (only native integers here), naming
// `dest`, then the data; `keep` cuts the whole message to that many bytes.
void PutDeadLetter(const std::string& queue, const std::string& dest, const std::string& data, int32_t ccsid = 0,
                   std::size_t keep = std::string::npos, const char* strucId = "DLH ", bool mainframe = false) {
  ZBDLH dlh;
  std::memset(&dlh, 0, sizeof dlh);
  std::memcpy(dlh.StrucId, strucId, 4);
  dlh.Version = 1;
  dlh.Reason = 2053;
  zbm::SetField(dlh.DestQName, dest);
  zbm::SetField(dlh.DestQMgrName, kQmgr);
  dlh.Encoding = ZBENC_NATIVE;
  dlh.CodedCharSetId = 1208;
  std::memcpy(dlh.Format, ZBFMT_STRING, 8);
  std::memcpy(dlh.PutApplName, "APP", 3);
  std::memcpy(dlh.PutDate, "20261214", 8);
  std::memcpy(dlh.PutTime, "12000000", 8);
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
  md.CodedCharSetId = ccsid;
  static int hundredths = 50;
  char time[16];
  std::snprintf(time, sizeof time, "130000%02d", ++hundredths % 100);
  std::memcpy(md.PutDate, "20261214", 8);
  std::memcpy(md.PutTime, time, 8);
  if (mainframe) {
    // Text in EBCDIC, integers big-endian, as a mainframe channel leaves it.
    auto text = [](char* field, std::size_t n) {
      std::string out;
      ASSERT_TRUE(zbm::ConvertCcsid(std::string_view(field, n), 1208, 500, out));
      ASSERT_EQ(out.size(), n);
      std::memcpy(field, out.data(), n);
    };
    auto swap = [](ZBLONG& v) { v = ZBLONG(__builtin_bswap32(uint32_t(v))); };
    text(dlh.StrucId, 4), text(dlh.DestQName, 48), text(dlh.DestQMgrName, 48), text(dlh.Format, 8);
    text(dlh.PutApplName, 28), text(dlh.PutDate, 8), text(dlh.PutTime, 8);
    swap(dlh.Version), swap(dlh.Reason), swap(dlh.Encoding), swap(dlh.CodedCharSetId), swap(dlh.PutApplType);
    md.Encoding = 0x111;
  }
  std::string bytes(reinterpret_cast<const char*>(&dlh), sizeof dlh);
  bytes += data;
  if (keep < bytes.size()) bytes.resize(keep);
  ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, bytes), 0);
}

}  // namespace

TEST_F(MsgManipulate, a_message_whose_headers_cannot_be_read_ends_neither_a_list_nor_a_browse) {
  Run();
  Put(kDlq, "first");
  PutDeadLetter(kDlq, "APP.ONE", "odd", 1252);  // a character set the agent has no table for
  Put(kDlq, "third");
  const std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 3u);
  MessageManRequest* request = nullptr;
  ASSERT_EQ(Call(&request, kMsgStartBrowse, kDlq, "data1"), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(&request, kMsgNextBrowse, kDlq, "data1"), 0);
  EXPECT_EQ(request->Messages().size(), 3u);
  EXPECT_EQ(Call(&request, kMsgEndBrowse, kDlq, "data1"), 0);
  ASSERT_EQ(Call(&request, kMsgGet, kDlq, "data1", &ids[1]), 0);
  ASSERT_EQ(request->Messages().size(), 1u);
  EXPECT_EQ(request->Messages()[0]->DataLength(), int32_t(sizeof(ZBDLH) + 3));
  VYD_FreeData9(request);
  // Whatever an action on it answers, nothing is lost and nothing else goes.
  if (Once(kMsgDelete, kDlq, "del1", &ids[1]) != 0) {
    EXPECT_EQ(Texts(kDlq).size(), 3u);
  }
  EXPECT_EQ(Texts(kDlq).front(), "first");
  EXPECT_EQ(Texts(kDlq).back(), "third");
}

TEST_F(MsgManipulate, contents_say_when_the_queue_manager_could_not_convert) {
  Run();
  std::string ebcdic;
  ASSERT_TRUE(zbm::ConvertCcsid(std::string(3000, 'E'), 1208, 500, ebcdic));
  const struct {
    const char* format;
    int32_t ccsid;
    std::string data;
    int32_t status;
  } cases[] = {
      {ZBFMT_STRING, 4711, std::string(100, 'q'), 2110},   // nothing converts from it
      {ZBFMT_STRING, 4711, std::string(3000, 'q'), 2110},  // larger than the first buffer
      {ZBFMT_STRING, 500, ebcdic, 0},
      {"        ", 1208, std::string("\x00\xff\x80", 3), 0},  // binary, already as asked
      {"        ", 819, std::string("\x00\xff\x80", 3), 2110},
  };
  for (const auto& c : cases) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, c.format, 8);
    md.CodedCharSetId = c.ccsid;
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, c.data), 0);
  }
  const std::vector<Ids> ids = List("APP.ONE");
  ASSERT_EQ(ids.size(), std::size(cases));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    MessageManRequest* request = nullptr;
    ASSERT_EQ(Call(&request, kMsgContents, "APP.ONE", "data1", &ids[i]), 0) << i;
    EXPECT_EQ(request->ConversionReason(), cases[i].status) << i;
    ASSERT_EQ(request->Messages().size(), 2u) << i;
    EXPECT_EQ(Data(request->Messages()[0]), cases[i].data) << i;
    if (cases[i].ccsid == 500) {
      EXPECT_EQ(Data(request->Messages()[1]), std::string(3000, 'E'));
    }
    VYD_FreeData9(request);
  }
}

TEST_F(MsgManipulate, a_retry_that_cannot_finish_answers_why_and_leaves_the_dead_letter) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.SHUT", 10), 0);
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.SHUT", ZBIA_INHIBIT_PUT, int32_t(1)), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONEMSG", 1), 0);
  Put("APP.ONEMSG", "occupant");
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('A' + i % 26);
  PutDeadLetter(kDlq, "APP.SHUT", big);
  PutDeadLetter(kDlq, "APP.ONEMSG", "y");
  PutDeadLetter(kDlq, "NO.SUCH.QUEUE", "z");
  PutDeadLetter(kDlq, "APP.ONE", "refused");
  const std::vector<std::string> before = Texts(kDlq);
  std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[0]), 2051);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[1]), 2053);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[2]), 2085);
  // The queue manager refuses the commit that would end the move.
  zbm::InjectResult(zbm::Call::Cmit, 0, 0, kQmgr);
  zbm::InjectResult(zbm::Call::Cmit, 2, 2003, kQmgr);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[3]), 2003);
  zbm::ClearInjections();
  EXPECT_EQ(Texts(kDlq), before);
  EXPECT_EQ(Texts("APP.ONEMSG"), std::vector<std::string>{"occupant"});
  EXPECT_TRUE(Texts("APP.ONE").empty());
  EXPECT_TRUE(Texts("APP.SHUT").empty());

  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "APP.SHUT", ZBIA_INHIBIT_PUT, int32_t(0)), 0);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[0]), 0);
  EXPECT_EQ(Texts("APP.SHUT"), std::vector<std::string>{big});
  EXPECT_EQ(Texts(kDlq).size(), 3u);
}

TEST_F(MsgManipulate, dead_letter_headers_are_read_as_written_or_not_at_all) {
  Run();
  PutDeadLetter(kDlq, "APP.ONE", "short", 0, 100);  // cut inside the header
  PutDeadLetter(kDlq, "APP.ONE", "badid", 0, std::string::npos, "DLX ");
  PutDeadLetter(kDlq, "APP.ONE", "ebcdic", 500, std::string::npos, "DLH ", true);
  const std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[0]), kVYD_MsgNoTarget);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[1]), kVYD_MsgNoTarget);
  MessageManRequest* request = nullptr;
  EXPECT_EQ(Call(&request, kMsgRetry, kDlq, "retry1", &ids[2]), 0);
  EXPECT_STREQ(request->ResolvedTargetQueue(), "APP.ONE");
  VYD_FreeData9(request);
  EXPECT_EQ(Texts(kDlq).size(), 2u);
  const auto moved = *zbm::QueueContents(kQmgr, "APP.ONE");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(std::string(moved[0].data.begin(), moved[0].data.end()), "ebcdic");
  EXPECT_EQ(std::string(moved[0].md.Format, 8), ZBFMT_STRING);
  EXPECT_EQ(moved[0].md.CodedCharSetId, 1208);
}

namespace {

// A dead-letter header as bytes: naming `dest`, describing what follows it
// by `format`, `encoding` and `ccsid`.
std::string DeadLetterHeader(const std::string& dest, const char* format, int32_t encoding = ZBENC_NATIVE,
                             int32_t ccsid = 1208) {
  ZBDLH dlh;
  std::memset(&dlh, 0, sizeof dlh);
  std::memcpy(dlh.StrucId, "DLH ", 4);
  dlh.Version = 1;
  dlh.Reason = 2053;
  zbm::SetField(dlh.DestQName, dest);
  zbm::SetField(dlh.DestQMgrName, kQmgr);
  dlh.Encoding = encoding;
  dlh.CodedCharSetId = ccsid;
  std::memcpy(dlh.Format, format, 8);
  std::memcpy(dlh.PutApplName, "APP", 3);
  std::memcpy(dlh.PutDate, "20261214", 8);
  std::memcpy(dlh.PutTime, "12000000", 8);
  return std::string(reinterpret_cast<const char*>(&dlh), sizeof dlh);
}

}  // namespace

// A retry takes off the one header it restores the message from: a message
// dead-lettered twice goes back to where the outer header says, still
// carrying the inner header; and what follows the header leaves in the
// encoding and character set the header gives for it.
TEST_F(MsgManipulate, a_retry_takes_off_the_outer_dead_letter_header_and_restores_what_it_describes) {
  Run();
  const std::string inner = DeadLetterHeader("APP.TWO", ZBFMT_STRING, 0x111, 500);
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
  ASSERT_EQ(zbm::PutRaw(kQmgr, kDlq, md, DeadLetterHeader("APP.ONE", ZBFMT_DEAD_LETTER_HEADER) + inner + "data"), 0);
  ASSERT_EQ(zbm::PutRaw(kQmgr, kDlq, md, inner + "big-endian data"), 0);
  const std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 2u);
  for (const Ids& id : ids) {
    MessageManRequest* request = nullptr;
    ASSERT_EQ(Call(&request, kMsgRetry, kDlq, "retry1", &id), 0);
    VYD_FreeData9(request);
  }
  const auto one = *zbm::QueueContents(kQmgr, "APP.ONE");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::string(one[0].data.begin(), one[0].data.end()), inner + "data");
  EXPECT_EQ(std::string(one[0].md.Format, 8), ZBFMT_DEAD_LETTER_HEADER);
  const auto two = *zbm::QueueContents(kQmgr, "APP.TWO");
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(std::string(two[0].data.begin(), two[0].data.end()), "big-endian data");
  EXPECT_EQ(std::string(two[0].md.Format, 8), ZBFMT_STRING);
  EXPECT_EQ(two[0].md.Encoding, 0x111);
  EXPECT_EQ(two[0].md.CodedCharSetId, 500);
}

// Finding the wanted message browses past others with the same
// identifiers (applications reuse them): headers found in one of those are
// not taken for the wanted message's own (a destination, a group it does
// not belong to).
TEST_F(MsgManipulate, headers_of_the_messages_browsed_past_are_not_the_wanted_ones) {
  Run();
  const unsigned char same[24] = {'S', 'A', 'M', 'E'};
  ZBMD md = zbm::NewMD();
  std::memcpy(md.MsgId, same, 24);
  std::memcpy(md.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
  std::string claimed = DeadLetterHeader("APP.ONE", ZBFMT_STRING);
  std::memcpy(claimed.data(), "DLX ", 4);
  std::memcpy(md.PutDate, "20261214", 8);
  std::memcpy(md.PutTime, "12000001", 8);
  ASSERT_EQ(zbm::PutRaw(kQmgr, kDlq, md, DeadLetterHeader("APP.TWO", ZBFMT_STRING) + "valid"), 0);
  std::memcpy(md.PutTime, "12000002", 8);
  ASSERT_EQ(zbm::PutRaw(kQmgr, kDlq, md, claimed + "only claims a header"), 0);
  std::memcpy(md.PutTime, "12000003", 8);
  md.Version = 2;
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  std::memcpy(md.GroupId, "GRP", 3);
  md.MsgSeqNumber = 1;
  md.MsgFlags = kMsgInGroup | kLastMsgInGroup;
  ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, "grouped"), 0);
  Put("APP.ONE", std::string(200, 'P'), same);

  std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Once(kMsgRetry, kDlq, "retry1", &ids[1]), kVYD_MsgNoTarget);
  EXPECT_EQ(Texts(kDlq).size(), 2u);
  EXPECT_EQ(Texts("APP.ONE").size(), 2u);

  ids = List("APP.ONE");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Once(kMsgDelete, "APP.ONE", "del1", &ids[1]), 0);
  EXPECT_EQ(Texts("APP.ONE"), std::vector<std::string>{"grouped"});
}

// The stored copy of a contents request is the message as it lies on the
// queue, its headers in their own encoding and character set too.
TEST_F(MsgManipulate, contents_show_the_stored_copy_with_its_headers_as_stored) {
  Run();
  PutDeadLetter(kDlq, "APP.ONE", "mainframe", 500, std::string::npos, "DLH ", true);
  const auto stored = *zbm::QueueContents(kQmgr, kDlq);
  ASSERT_EQ(stored.size(), 1u);
  const std::vector<Ids> ids = List(kDlq);
  ASSERT_EQ(ids.size(), 1u);
  MessageManRequest* request = nullptr;
  ASSERT_EQ(Call(&request, kMsgContents, kDlq, "data1", &ids[0]), 0);
  ASSERT_FALSE(request->Messages().empty());
  const ZBMessage* copy = request->Messages()[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->Data()), copy->DataLength()),
            std::string(stored[0].data.begin(), stored[0].data.end()));
  EXPECT_EQ(copy->CodedCharSetId(), 500);
  VYD_FreeData9(request);
}
