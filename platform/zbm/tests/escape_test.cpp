// The escape command's interpreter acting on the queue manager's state, the
// alternate-user authority list, and dead letters.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "admin_client.h"
#include "zbm/authority.h"
#include "zbm/control.h"
#include "zbm/deadletter.h"
#include "zbm/installation.h"

using zbm::pcf::Param;

namespace {

const char* const kQm = "QME";
const char* const kDlq = "SYSTEM.DEAD.LETTER.QUEUE";

class EscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQm, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQm, "APP.IN", 2), 0);
    ASSERT_EQ(zbm::DefineObject(kQm, zbm::ObjectKind::Listener, "LSN1", {}), 0);
  }
  void TearDown() override { zbm::Reset(); }

  struct Answer {
    int32_t cc = -1, reason = -1;
    std::string text;
    std::size_t replies = 0;
  };
  Answer Esc(const std::string& text) {
    AdminClient c(kQm);
    auto r = c.Ask(Command(38, {Param::Int(1017, 1), Param::Str(3014, text)}));
    Answer a;
    a.replies = r.size();
    if (r.empty()) return a;
    a.cc = r[0].msg.header.compCode;
    a.reason = r[0].msg.header.reason;
    a.text = TextOf(r[0].msg, 3014);
    return a;
  }
  static std::optional<zbm::AttrMap> Queue(const std::string& n) {
    return zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, n);
  }
  static void Put(const std::string& queue, const std::string& text) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    ASSERT_EQ(zbm::PutRaw(kQm, queue, md, text), 0);
  }
};

TEST_F(EscapeTest, commands_change_the_queue_managers_objects) {
  struct Step {
    const char* text;
    int32_t reason;
    const char* reply;
  } steps[] = {
      {"DEFINE QLOCAL(OPS.NEW) MAXDEPTH(7) DESCR('Ops queue, new')", 0, "Queue OPS.NEW defined."},
      {"DEFINE QLOCAL(OPS.NEW)", 2100, "Object OPS.NEW already exists."},
      {"define qlocal(OPS.NEW) maxdepth(9) replace", 0, "Queue OPS.NEW defined."},
      {"DISPLAY QLOCAL(OPS.*)", 0, "QUEUE(OPS.NEW) TYPE(QLOCAL) CURDEPTH(0) MAXDEPTH(9)"},
      {"ALTER QLOCAL(OPS.NEW) GET(DISABLED)", 0, "Queue OPS.NEW changed."},
      {"ALTER QLOCAL(OPS.NEW) MAXDEPTH(-1)", 3008, "Value -1 of MAXDEPTH is not valid."},
      {"DELETE QLOCAL(NOT.THERE)", 2085, "Object NOT.THERE not found."},
      {"START LISTENER(LSN1)", 0, "Listener LSN1 started."},
      {"START LISTENER(LSN1)", 3008, "Listener LSN1 is already running."},
      {"DISPLAY LISTENER(LSN*)", 0, "LISTENER(LSN1) STATUS(RUNNING)"},
      {"STOP LISTENER(LSN1)", 0, "Listener LSN1 stopped."},
      {"DISPLAY LISTENER(LSN1)", 0, "LISTENER(LSN1) STATUS(STOPPED)"},
      {"DEFINE QLOCAL(BAD) DESCR('unterminated", 3008,
       "Command not recognized: DEFINE QLOCAL(BAD) DESCR('unterminated"},
      {"REFRESH SECURITY", 3008, "Command not recognized: REFRESH SECURITY"},
  };
  for (const Step& s : steps) {
    const Answer a = Esc(s.text);
    ASSERT_EQ(a.replies, 1u) << s.text;
    EXPECT_EQ(a.reason, s.reason) << s.text;
    EXPECT_EQ(a.cc, s.reason ? 2 : 0) << s.text;
    EXPECT_EQ(a.text, s.reply) << s.text;
  }
  auto q = Queue("OPS.NEW");
  ASSERT_TRUE(q);
  EXPECT_EQ(std::get<int32_t>(q->at(ZBIA_MAX_Q_DEPTH)), 9);
  EXPECT_EQ(std::get<int32_t>(q->at(ZBIA_INHIBIT_GET)), 1);
  EXPECT_EQ(std::get<std::string>(q->at(ZBCA_Q_DESC)), "Ops queue, new");
  EXPECT_FALSE(Queue("BAD"));
}

TEST_F(EscapeTest, a_queue_holding_messages_is_deleted_only_with_purge) {
  Put("APP.IN", "one");
  Answer a = Esc("DELETE QLOCAL(APP.IN)");
  EXPECT_EQ(a.reason, 2055);
  EXPECT_EQ(a.text, "Queue APP.IN is not empty and was not deleted.");
  EXPECT_TRUE(Queue("APP.IN"));
  a = Esc("DELETE QLOCAL(APP.IN) PURGE");
  EXPECT_EQ(a.reason, 0);
  EXPECT_FALSE(Queue("APP.IN"));
}

TEST_F(EscapeTest, alternate_users_act_only_within_the_authority_list) {
  char n[48];
  zbm::SetField(n, kQm);
  ZBHCONN hc = 0;
  ZBLONG cc, rc;
  ZBCONN(n, &hc, &cc, &rc);
  ASSERT_EQ(cc, 0);
  auto openAs = [&](const char* user, const char* queue, ZBLONG options) {
    ZBOD od = zbm::NewOD(ZBOT_Q, queue);
    zbm::SetField(od.AlternateUserId, user);
    ZBHOBJ h = 0;
    ZBLONG c2, r2;
    ZBOPEN(hc, &od, options | ZBOO_ALTERNATE_USER_AUTHORITY, &h, &c2, &r2);
    if (h) ZBCLOSE(hc, &h, 0, &c2, &r2);
    return r2;
  };
  // No list: nobody is checked.
  EXPECT_EQ(openAs("mallory", "APP.IN", ZBOO_OUTPUT), 0);
  ASSERT_EQ(zbm::SetAuthorityText(kQm, "ops1", "APP.*", "put, browse"), 0);
  EXPECT_EQ(zbm::SetAuthorityText(kQm, "ops1", "APP.*", "fly"), 2046);
  EXPECT_EQ(openAs("ops1", "APP.IN", ZBOO_OUTPUT), 0);
  EXPECT_EQ(openAs("ops1", "APP.IN", ZBOO_BROWSE), 0);
  EXPECT_EQ(openAs("ops1", "APP.IN", ZBOO_INPUT_SHARED), 2035);
  EXPECT_EQ(openAs("ops1", kDlq, ZBOO_OUTPUT), 2035);
  EXPECT_EQ(openAs("mallory", "APP.IN", ZBOO_OUTPUT), 2035);
  // One message put under an alternate user is checked the same way.
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.IN");
  zbm::SetField(od.AlternateUserId, "mallory");
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT | ZBPMO_ALTERNATE_USER_AUTHORITY);
  ZBPUT1(hc, &od, &md, &pmo, 1, "x", &cc, &rc);
  EXPECT_EQ(rc, 2035);
  EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 0u);
  ZBDISC(&hc, &cc, &rc);
}

TEST_F(EscapeTest, undeliverable_messages_reach_the_dead_letter_queue_behind_a_header) {
  Put("APP.IN", "a");
  Put("APP.IN", "b");  // full now (maximum depth 2)
  ASSERT_EQ(zbm::DefineLocalQueue(kQm, "APP.SHUT", 10, {{ZBIA_INHIBIT_PUT, int32_t(1)}}), 0);
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  bool dead = false;
  EXPECT_EQ(zbm::DeliverMessage(kQm, "APP.IN", md, "full", &dead), 2053);
  EXPECT_TRUE(dead);
  EXPECT_EQ(zbm::DeliverMessage(kQm, "APP.SHUT", md, "inhibited", &dead), 2051);
  EXPECT_EQ(zbm::DeliverMessage(kQm, "NOWHERE", md, "lost", &dead), 2085);
  ASSERT_EQ(zbm::DefineLocalQueue(kQm, "APP.OK"), 0);
  EXPECT_EQ(zbm::DeliverMessage(kQm, "APP.OK", md, "fine", &dead), 0);
  EXPECT_FALSE(dead);

  auto dlq = zbm::QueueContents(kQm, kDlq);
  ASSERT_TRUE(dlq);
  ASSERT_EQ(dlq->size(), 3u);
  const struct {
    int32_t reason;
    const char* dest;
    const char* data;
  } want[] = {{2053, "APP.IN", "full"}, {2051, "APP.SHUT", "inhibited"}, {2085, "NOWHERE", "lost"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const zbm::StoredMessage& m = dlq->at(i);
    EXPECT_EQ(std::string(m.md.Format, 8), ZBFMT_DEAD_LETTER_HEADER);
    ASSERT_GE(m.data.size(), sizeof(ZBDLH));
    ZBDLH dlh;
    std::memcpy(&dlh, m.data.data(), sizeof dlh);
    EXPECT_EQ(std::string(dlh.StrucId, 4), "DLH ");
    EXPECT_EQ(dlh.Reason, want[i].reason);
    EXPECT_EQ(zbm::FieldText(dlh.DestQName), want[i].dest);
    EXPECT_EQ(zbm::FieldText(dlh.DestQMgrName), kQm);
    EXPECT_EQ(std::string(dlh.Format, 8), ZBFMT_STRING);
    EXPECT_EQ(std::string(m.data.begin() + sizeof dlh, m.data.end()), want[i].data);
  }
}

TEST_F(EscapeTest, definitions_file_carries_the_authority_list) {
  const auto dir = std::filesystem::temp_directory_path() / ("zbm_auth_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto def = dir / "zbm.def";
  std::ofstream(def) << "authority ops1 objects=\"APP.*\" access=\"put\"\n";
  std::string err;
  ASSERT_EQ(zbm::LoadDefinitions(kQm, def.string(), &err), 0) << err;
  std::ofstream(def) << "authority ops2 objects=\"APP.*\" access=\"jump\"\n";
  EXPECT_NE(zbm::LoadDefinitions(kQm, def.string(), &err), 0);
  std::filesystem::remove_all(dir);

  char n[48];
  zbm::SetField(n, kQm);
  ZBHCONN hc = 0;
  ZBLONG cc, rc;
  ZBCONN(n, &hc, &cc, &rc);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.IN");
  zbm::SetField(od.AlternateUserId, "ops2");
  ZBHOBJ h = 0;
  ZBOPEN(hc, &od, ZBOO_OUTPUT | ZBOO_ALTERNATE_USER_AUTHORITY, &h, &cc, &rc);
  EXPECT_EQ(rc, 2035);
  ZBDISC(&hc, &cc, &rc);
}

}  // namespace
