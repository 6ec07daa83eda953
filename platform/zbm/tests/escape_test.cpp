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
#include "zbm/internal.h"

using zbm::pcf::Param;

namespace {

// The tests send command texts and structured commands to the command server of a queue manager
// and compare each reply with the state the command leaves behind. Esc carries a text there as the
// process's own user, while askAs and clearAs build the message themselves to choose the user it
// acts for. Queue and QueueContents then look at the objects directly, so a reply that claims
// something untrue is caught. Other tests open queues for alternate users, deliver messages that
// end on the dead letter queue, and load authority lines from a file. Every test starts from a
// reset with the same few objects.
const char* const kQm = "QME";
const char* const kDlq = "SYSTEM.DEAD.LETTER.QUEUE";

// Each test gets queue manager QME with a running command server, the queue APP.IN with room for
// two messages, and a stopped listener LSN1. There is no shared connection: tests that need one
// connect and disconnect themselves.
class EscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    // The commands travel as messages, so without the command server Esc would get no reply.
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQm, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQm, "APP.IN", 2), 0);
    ASSERT_EQ(zbm::DefineObject(kQm, zbm::ObjectKind::Listener, "LSN1", {}), 0);
  }
  void TearDown() override { zbm::Reset(); }

  struct Answer {
    // Minus 1 marks that no reply came, which keeps that case apart from the 0 of a successful
    // command.
    int32_t cc = -1, reason = -1;
    std::string text;
    std::size_t replies = 0;
  };
  // Opens a client for this one command, so nothing carries over between calls. Codes and text
  // come from the first reply only; replies tells the caller whether there were more.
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
  // Empty when the queue does not exist, which the tests use to check that a refused definition
  // made nothing.
  static std::optional<zbm::AttrMap> Queue(const std::string& n) {
    return zbm::ObjectAttributes(kQm, zbm::ObjectKind::Queue, n);
  }
  // Stores a message without a connection of its own. The function returns void because ASSERT_EQ
  // needs that; a failure leaves only this helper, and the calling test goes on.
  static void Put(const std::string& queue, const std::string& text) {
    ZBMD md = zbm::NewMD();
    // Format is a fixed field of 8 characters without a terminator, hence the copy by length.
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
      {"ALTER QLOCAL(OPS.NEW) MAXMSGL(104857601)", 3008, "Value 104857601 of MAXMSGL is not valid."},
      {"DELETE QLOCAL(NOT.THERE)", 2085, "Object NOT.THERE not found."},
      {"START LISTENER(LSN1)", 0, "Listener LSN1 started."},
      {"START LISTENER(LSN1)", 3008, "Listener LSN1 is already running."},
      {"DISPLAY LISTENER(LSN*)", 0, "LISTENER(LSN1) STATUS(RUNNING)"},
      {"STOP LISTENER(LSN1)", 0, "Listener LSN1 stopped."},
      {"DISPLAY LISTENER(LSN1)", 0, "LISTENER(LSN1) STATUS(STOPPED)"},
      {"DEFINE QLOCAL(BAD) DESCR('unterminated", 3008,
       "Command not recognized: DEFINE QLOCAL(BAD) DESCR('unterminated"},
      {"REFRESH SECURITY", 3008, "Command not recognized: REFRESH SECURITY"},
      // Unquoted names and values are folded to upper case, quoted ones kept.
      {"define qlocal(ops.low) descr('Mixed ''Case''')", 0, "Queue OPS.LOW defined."},
      {"DEFINE QLOCAL('ops.low') DESCR(plain words)", 0, "Queue ops.low defined."},
      {"DISPLAY QL(OPS.L*)", 0, "QUEUE(OPS.LOW) TYPE(QLOCAL) CURDEPTH(0) MAXDEPTH(5000)"},
      {"display ql(ops.l*)", 0, "QUEUE(OPS.LOW) TYPE(QLOCAL) CURDEPTH(0) MAXDEPTH(5000)"},
      {"start listener(lsn1)", 0, "Listener LSN1 started."},
  };
  for (const Step& s : steps) {
    const Answer a = Esc(s.text);
    ASSERT_EQ(a.replies, 1u) << s.text;
    EXPECT_EQ(a.reason, s.reason) << s.text;
    // The expected completion code follows from the reason: 0 goes with 0, and every other reason
    // here with 2.
    EXPECT_EQ(a.cc, s.reason ? 2 : 0) << s.text;
    EXPECT_EQ(a.text, s.reply) << s.text;
  }
  auto q = Queue("OPS.NEW");
  ASSERT_TRUE(q);
  // Still the 9 of the replacing definition: the refused MAXDEPTH(-1) changed nothing.
  EXPECT_EQ(std::get<int32_t>(q->at(ZBIA_MAX_Q_DEPTH)), 9);
  EXPECT_EQ(std::get<int32_t>(q->at(ZBIA_INHIBIT_GET)), 1);
  // The text comes from the first definition. The replacing one named only the depth, so replace
  // keeps the attributes it is not given. The comma inside the quotes is part of the text.
  EXPECT_EQ(std::get<std::string>(q->at(ZBCA_Q_DESC)), "Ops queue, new");
  EXPECT_FALSE(Queue("BAD"));
  // Names are case-sensitive, so these are two queues. The display of OPS.L* listed only the
  // first, and the unquoted ops.l* was folded and found the same one.
  const auto folded = Queue("OPS.LOW"), quoted = Queue("ops.low");
  ASSERT_TRUE(folded && quoted);
  // Two quotes inside a quoted value stand for one, and the case of the quoted text is kept. The
  // unquoted description below comes out in upper case with its blank intact.
  EXPECT_EQ(std::get<std::string>(folded->at(ZBCA_Q_DESC)), "Mixed 'Case'");
  EXPECT_EQ(std::get<std::string>(quoted->at(ZBCA_Q_DESC)), "PLAIN WORDS");
}

// Without PURGE the command fails with 2055 and the queue stays; with it the queue goes together
// with its message.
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

TEST_F(EscapeTest, a_queue_in_use_is_neither_cleared_nor_deleted) {
  // What holds APP.IN: a handle, whatever it was opened for, or a unit of
  // work that put or got one of its messages and has not ended.
  struct Holder {
    const char* what;
    // 0 means that no handle is opened for the row; its unit of work is then the only holder.
    ZBLONG openOptions;
    bool putUnderSyncpoint, getUnderSyncpoint;
  } holders[] = {
      {"browse handle", ZBOO_BROWSE, false, false},
      {"inquire handle", ZBOO_INQUIRE, false, false},
      {"output handle", ZBOO_OUTPUT, false, false},
      {"uncommitted put", 0, true, false},
      {"uncommitted get", 0, false, true},
  };
  char n[48];
  zbm::SetField(n, kQm);
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.what);
    // Each round starts from an empty queue, since the round before ended with a successful clear,
    // and adds one committed message.
    Put("APP.IN", "committed");
    // Every holder has a connection of its own, so nothing it holds reaches into the next round.
    ZBHCONN hc = 0;
    ZBLONG cc, rc;
    ZBCONN(n, &hc, &cc, &rc);
    ASSERT_EQ(cc, 0);
    ZBOD od = zbm::NewOD(ZBOT_Q, "APP.IN");
    ZBHOBJ ho = 0;
    if (h.openOptions) ZBOPEN(hc, &od, h.openOptions, &ho, &cc, &rc);
    if (h.putUnderSyncpoint) {
      ZBMD md = zbm::NewMD();
      // A single put under syncpoint leaves no open handle behind, so only the uncommitted message
      // can keep the queue in use.
      ZBPMO pmo = zbm::NewPMO(ZBPMO_SYNCPOINT);
      ZBPUT1(hc, &od, &md, &pmo, 1, "u", &cc, &rc);
    }
    if (h.getUnderSyncpoint) {
      ZBOPEN(hc, &od, ZBOO_INPUT_SHARED, &ho, &cc, &rc);
      ZBMD md = zbm::NewMD();
      ZBGMO gmo = zbm::NewGMO(ZBGMO_SYNCPOINT);
      char buf[16];
      ZBLONG len = 0;
      ZBGET(hc, ho, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
      ASSERT_EQ(cc, 0) << rc;
      ZBCLOSE(hc, &ho, 0, &cc, &rc);  // the unit of work alone holds the message now
    }
    // Checks the last call made for the row, whichever that was: the open, the single put or the
    // close.
    ASSERT_EQ(cc, 0) << rc;

    Answer a = Esc("CLEAR QLOCAL(APP.IN)");
    EXPECT_EQ(a.reason, ZBRC_OBJECT_IN_USE);
    EXPECT_EQ(a.text, "Queue APP.IN is in use and was not cleared.");
    // PURGE overrides the refusal for a queue with messages, but not the one for a queue in use.
    a = Esc("DELETE QLOCAL(APP.IN) PURGE");
    EXPECT_EQ(a.reason, ZBRC_OBJECT_IN_USE);
    EXPECT_EQ(a.text, "Queue APP.IN is in use and was not deleted.");
    // Uncommitted messages are listed too. An uncommitted put gives 1 + 1 = 2, while a message got
    // but not committed still counts, which leaves 1.
    EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), h.putUnderSyncpoint ? 2u : 1u);

    // Released, the same clear goes through and leaves nothing behind.
    ZBBACK(hc, &cc, &rc);
    if (ho) ZBCLOSE(hc, &ho, 0, &cc, &rc);
    ZBDISC(&hc, &cc, &rc);
    a = Esc("CLEAR QLOCAL(APP.IN)");
    EXPECT_EQ(a.reason, 0) << a.text;
    EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 0u);
  }
}

// The alias points to APP.IN, a local queue, yet the commands answer for the alias itself and do
// not pass through to its base. The check at the end shows that the refused ALTER left the alias
// open for puts.
TEST_F(EscapeTest, alter_clear_and_delete_of_another_queue_type_answer_wrong_type) {
  ASSERT_EQ(zbm::DefineAliasQueue(kQm, "APP.ALIAS", "APP.IN"), 0);
  for (const char* text :
       {"ALTER QLOCAL(APP.ALIAS) PUT(DISABLED)", "CLEAR QLOCAL(APP.ALIAS)", "DELETE QLOCAL(APP.ALIAS) PURGE"}) {
    const Answer a = Esc(text);
    EXPECT_EQ(a.cc, ZBCC_FAILED) << text;
    EXPECT_EQ(a.reason, ZBRC_OBJECT_TYPE_ERROR) << text;
    EXPECT_EQ(a.text, "Object APP.ALIAS is not a local queue.") << text;
  }
  auto alias = Queue("APP.ALIAS");
  ASSERT_TRUE(alias);
  EXPECT_EQ(std::get<int32_t>(alias->at(ZBIA_INHIBIT_PUT)), 0);
}

// An empty list lets everyone through. The first entry turns checking on for all alternate users,
// so mallory, who could open APP.IN before, gets 2035 afterwards without any entry that names him.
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
    // The close writes its reason over the open's. A result of 0 therefore means that both calls
    // worked, and after a failed open without a handle the reason of the open is returned.
    if (h) ZBCLOSE(hc, &h, 0, &c2, &r2);
    return r2;
  };
  // No list: nobody is checked.
  EXPECT_EQ(openAs("mallory", "APP.IN", ZBOO_OUTPUT), 0);
  ASSERT_EQ(zbm::SetAuthorityText(kQm, "ops1", "APP.*", "put, browse"), 0);
  // An unknown access word is refused with 2046. The entry made before it stays in force, as the
  // next two opens show.
  EXPECT_EQ(zbm::SetAuthorityText(kQm, "ops1", "APP.*", "fly"), 2046);
  EXPECT_EQ(openAs("ops1", "APP.IN", ZBOO_OUTPUT), 0);
  EXPECT_EQ(openAs("ops1", "APP.IN", ZBOO_BROWSE), 0);
  // The name matches APP.* but the entry grants only put and browse, so getting is refused. In the
  // next line the access is granted but the name does not match.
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

TEST_F(EscapeTest, commands_sent_for_an_alternate_user_change_only_what_it_may) {
  // Without the right to put on the command queue the request itself would be refused, and the
  // test would not reach the check of the command's target.
  ASSERT_EQ(zbm::SetAuthorityText(kQm, "svc1", "SYSTEM.ADMIN.COMMAND.QUEUE", "put"), 0);
  ASSERT_EQ(zbm::SetAuthorityText(kQm, "svc1", "OPS.*", "all"), 0);
  Put("APP.IN", "kept");
  AdminClient c(kQm);
  // The command put under svc1's authority: the request carries svc1 as its user.
  auto askAs = [&](const zbm::pcf::Message& m) {
    const std::vector<uint8_t> bytes = zbm::pcf::Encode(m);
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_ADMIN, 8);
    md.MsgType = ZBMT_REQUEST;
    // The answer goes to the client's own reply queue, from which Replies collects it below.
    zbm::SetField(md.ReplyToQ, c.ReplyQueue());
    ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.ADMIN.COMMAND.QUEUE");
    zbm::SetField(od.AlternateUserId, "svc1");
    ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT | ZBPMO_ALTERNATE_USER_AUTHORITY);
    ZBLONG cc, rc;
    ZBPUT1(c.Hconn(), &od, &md, &pmo, ZBLONG(bytes.size()), bytes.data(), &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    // The message identifier is read after the put and ties the replies to this request. It is
    // binary, so the length of 24 is given; a zero byte would otherwise end the string early.
    return c.Replies(std::string(reinterpret_cast<const char*>(md.MsgId), 24));
  };
  struct Step {
    const char* text;
    int32_t reason;
    const char* reply;
  } steps[] = {
      {"CLEAR QLOCAL(APP.IN)", 2035, "User svc1 is not authorized to change APP.IN."},
      {"ALTER QLOCAL(APP.IN) PUT(DISABLED)", 2035, "User svc1 is not authorized to change APP.IN."},
      {"DELETE QLOCAL(APP.IN) PURGE", 2035, "User svc1 is not authorized to change APP.IN."},
      {"DEFINE QLOCAL(APP.NEW)", 2035, "User svc1 is not authorized to change APP.NEW."},
      {"START LISTENER(LSN1)", 2035, "User svc1 is not authorized to change LSN1."},
      {"DEFINE QLOCAL(OPS.NEW)", 0, "Queue OPS.NEW defined."},
      {"DISPLAY QLOCAL(APP.IN)", 0, "QUEUE(APP.IN) TYPE(QLOCAL) CURDEPTH(1) MAXDEPTH(2)"},
  };
  // Each refusal names the object and not the command queue. The display of APP.IN succeeds
  // although svc1 has no entry for it, because it changes nothing, and its CURDEPTH(1) shows that
  // the clear and the delete before it had no effect.
  for (const Step& step : steps) {
    auto r = askAs(Command(38, {Param::Int(1017, 1), Param::Str(3014, step.text)}));
    ASSERT_EQ(r.size(), 1u) << step.text;
    EXPECT_EQ(r[0].msg.header.reason, step.reason) << step.text;
    EXPECT_EQ(TextOf(r[0].msg, 3014), step.reply) << step.text;
  }
  // The same rule for a structured command instead of a text: as svc1 it is refused and the depth
  // stays 2. The identical message from the client itself then sets it to 9.
  const zbm::pcf::Message change = Command(8, {Param::Str(2016, "APP.IN"), Param::Int(20, 1), Param::Int(15, 9)});
  auto r = askAs(change);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.reason, 2035);
  EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 1u);
  EXPECT_EQ(std::get<int32_t>(Queue("APP.IN")->at(ZBIA_MAX_Q_DEPTH)), 2);
  EXPECT_FALSE(Queue("APP.NEW"));
  EXPECT_TRUE(Queue("OPS.NEW"));
  // The queue manager's own user is not an alternate user: its change goes through.
  r = c.Ask(change);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].msg.header.compCode, 0);
  EXPECT_EQ(std::get<int32_t>(Queue("APP.IN")->at(ZBIA_MAX_Q_DEPTH)), 9);
}

// What the interpreter does not carry out is refused, never passed over:
// run without it, each command would do another thing than was asked and
// answer that it was done.
TEST_F(EscapeTest, a_keyword_not_carried_out_or_given_twice_refuses_the_command) {
  Put("APP.IN", "kept");
  // Each case must fail with 3008 and the given text. Most of them hold a valid command next to
  // the part that is refused, so ignoring that part would still have an effect or give a plausible
  // answer.
  const struct {
    const char* text;
    const char* reply;
  } cases[] = {
      {"DEFINE QLOCAL(OPS.COPY) LIKE(APP.IN)", "Keyword LIKE is not supported."},
      {"ALTER QLOCAL(APP.IN) QLOCAL(OPS.OTHER) PUT(DISABLED)", "Keyword QLOCAL is given more than once."},
      {"ALTER QLOCAL(APP.IN) PUT(DISABLED) PUT(ENABLED) GET(DISABLED)", "Keyword PUT is given more than once."},
      {"ALTER QLOCAL(APP.IN) GET", "Keyword GET is not supported."},
      {"CLEAR QLOCAL(APP.IN) NOW", "Keyword NOW is not supported."},
      {"DELETE QLOCAL(APP.IN) PURGE(NO)", "Keyword PURGE is not supported."},
      {"START LISTENER(LSN1) PORT(1499)", "Keyword PORT is not supported."},
      {"ALTER(NOW) QLOCAL(APP.IN) PUT(DISABLED)", "Command not recognized: ALTER(NOW) QLOCAL(APP.IN) PUT(DISABLED)"},
      // Nor are names no queue manager gives an object.
      {"DEFINE QLOCAL(OPS.*)", "Name OPS.* is not valid."},
      {"DEFINE QLOCAL('OPS NEW')", "Name OPS NEW is not valid."},
      {"DEFINE QLOCAL('OPS.\x01')", "Name OPS.\x01 is not valid."},
      // A display answers with every object it names: a selection it does
      // not make would pass each one off as selected.
      {"DISPLAY QUEUE(APP.*) WHERE(CURDEPTH GT 100)", "Keyword WHERE is not supported."},
      {"DIS QLOCAL(*) TYPE(QALIAS)", "Keyword TYPE is not supported."},
      {"DISPLAY CHANNEL(*) CMDSCOPE(QM2)", "Keyword CMDSCOPE is not supported."},
      {"DISPLAY QMGR\nDELETE QLOCAL(APP.IN) PURGE", "Keyword DELETE is not supported."},
      // Nor does this queue manager answer for another.
      {"DISPLAY QMGR(QM2)", "Keyword QMGR takes no value."},
      {"PING QMGR(QM2)", "Keyword QMGR takes no value."},
      {"PING QMGR QMNAME(QM2)", "Keyword QMNAME is not supported."},
      // A keyword with its opposite asks for neither.
      {"DELETE QLOCAL(APP.IN) NOPURGE PURGE", "Keywords PURGE and NOPURGE exclude each other."},
      {"DEFINE QLOCAL(APP.IN) NOREPLACE REPLACE MAXDEPTH(7)", "Keywords REPLACE and NOREPLACE exclude each other."},
  };
  for (const auto& c : cases) {
    const Answer a = Esc(c.text);
    EXPECT_EQ(a.reason, 3008) << c.text;
    EXPECT_EQ(a.text, c.reply) << c.text;
  }
  // From here the state is checked, since a refusal that came after part of the work would still
  // have the right reply. The queues that were to be made must not exist.
  EXPECT_FALSE(Queue("OPS.COPY"));
  EXPECT_FALSE(Queue("OPS.OTHER"));
  EXPECT_FALSE(Queue("OPS.*"));
  EXPECT_FALSE(Queue("OPS NEW"));
  const auto in = Queue("APP.IN");
  ASSERT_TRUE(in);
  // PUT(DISABLED) stood before the repeated keyword in two commands and was not applied: the whole
  // command is checked before anything is changed.
  EXPECT_EQ(std::get<int32_t>(in->at(ZBIA_INHIBIT_PUT)), 0);
  EXPECT_EQ(std::get<int32_t>(in->at(ZBIA_INHIBIT_GET)), 0);
  // The message also survives the DELETE on a second line of a command text, as a line end does
  // not start another command.
  EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 1u);
  EXPECT_EQ(Esc("DISPLAY LISTENER(LSN1)").text, "LISTENER(LSN1) STATUS(STOPPED)");
  // What is carried out still runs.
  EXPECT_EQ(Esc("DISPLAY QLOCAL(APP.IN) ALL CURDEPTH").text, "QUEUE(APP.IN) TYPE(QLOCAL) CURDEPTH(1) MAXDEPTH(2)");
  // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of the
  // reply is left open.
  EXPECT_EQ(Esc("dis qmgr all").text.rfind("QMNAME(QME) ", 0), 0u);
  EXPECT_EQ(Esc("PING QMGR").reason, 0);
  // The negative keywords are accepted when given alone. NOREPLACE does not matter for a new name,
  // nor NOPURGE for an empty queue.
  EXPECT_EQ(Esc("DEFINE QLOCAL(OPS.NEW) NOREPLACE MAXDEPTH(3)").reason, 0);
  EXPECT_EQ(Esc("DELETE QLOCAL(OPS.NEW) NOPURGE").reason, 0);
}

// The command server acts for the user a command's message names. A
// message that names none, or whose name the putter set or passed without
// the right to, does not act as the queue manager itself.
TEST_F(EscapeTest, a_command_message_acts_for_no_more_than_its_putter_may) {
  ASSERT_EQ(zbm::SetAuthorityText(kQm, "svc1", "SYSTEM.ADMIN.COMMAND.QUEUE", "put"), 0);
  // Both users may put commands, but only ctx1 may also set the identity a message carries.
  // Neither has any right on APP.IN.
  ASSERT_EQ(zbm::SetAuthorityText(kQm, "ctx1", "SYSTEM.ADMIN.COMMAND.QUEUE", "put,setid"), 0);
  Put("APP.IN", "kept");
  AdminClient c(kQm);
  // Puts CLEAR QLOCAL(APP.IN) as `alternate` (none: the process's own user)
  // with the put options' context handling; the open's reason, else the reply's.
  auto clearAs = [&](const char* alternate, ZBLONG contextOptions, const char* identity) {
    const std::vector<uint8_t> bytes =
        zbm::pcf::Encode(Command(38, {Param::Int(1017, 1), Param::Str(3014, "CLEAR QLOCAL(APP.IN)")}));
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_ADMIN, 8);
    md.MsgType = ZBMT_REQUEST;
    zbm::SetField(md.ReplyToQ, c.ReplyQueue());
    // Without an identity the field keeps what a new descriptor holds.
    if (identity != nullptr) zbm::SetField(md.UserIdentifier, identity);
    ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.ADMIN.COMMAND.QUEUE");
    ZBLONG options = ZBPMO_NO_SYNCPOINT | contextOptions;
    if (alternate != nullptr) {
      zbm::SetField(od.AlternateUserId, alternate);
      options |= ZBPMO_ALTERNATE_USER_AUTHORITY;
    }
    ZBPMO pmo = zbm::NewPMO(options);
    ZBLONG cc, rc;
    ZBPUT1(c.Hconn(), &od, &md, &pmo, ZBLONG(bytes.size()), bytes.data(), &cc, &rc);
    if (cc != 0) return rc;
    auto r = c.Replies(std::string(reinterpret_cast<const char*>(md.MsgId), 24));
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? ZBLONG(-1) : ZBLONG(r[0].msg.header.reason);
  };
  // The user this process runs as, whose commands the server carries out as the queue manager's
  // own. Claiming that name must not help svc1.
  const std::string self = zbm::detail::ProcessUser();
  EXPECT_EQ(clearAs(nullptr, ZBPMO_NO_CONTEXT, nullptr), 2035);                    // names nobody
  EXPECT_EQ(clearAs("svc1", ZBPMO_SET_IDENTITY_CONTEXT, self.c_str()), 2035);     // may not set it
  EXPECT_EQ(clearAs("ctx1", ZBPMO_SET_IDENTITY_CONTEXT, "svc1"), 2035);           // names a user without rights
  // None of the three refused commands touched the message. The same command then succeeds for the
  // process's own user, so the refusals came from the user and not from the command.
  EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 1u);
  EXPECT_EQ(clearAs(nullptr, 0, nullptr), 0);  // the queue manager's own user
  EXPECT_EQ(zbm::QueueContents(kQm, "APP.IN")->size(), 0u);
}

// Four deliveries fail, each for its own cause, and one succeeds. DeliverMessage returns the
// reason the target gave even though the message was kept on the dead letter queue, and the flag
// tells whether it ended there.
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
  // An alias inhibited on its own, over a base queue that takes puts.
  ASSERT_EQ(zbm::DefineAliasQueue(kQm, "APP.OK.SHUT", "APP.OK", {{ZBIA_INHIBIT_PUT, int32_t(1)}}), 0);
  EXPECT_EQ(zbm::DeliverMessage(kQm, "APP.OK.SHUT", md, "alias inhibited", &dead), 2051);
  EXPECT_EQ(zbm::DeliverMessage(kQm, "APP.OK", md, "fine", &dead), 0);
  // The flag was true after the first delivery, so a successful one has to set it back to false.
  EXPECT_FALSE(dead);

  auto dlq = zbm::QueueContents(kQm, kDlq);
  ASSERT_TRUE(dlq);
  // One entry for each failed delivery, in the order of the calls, which is the order of the table
  // below.
  ASSERT_EQ(dlq->size(), 4u);
  const struct {
    int32_t reason;
    const char* dest;
    const char* data;
  } want[] = {{2053, "APP.IN", "full"},
              {2051, "APP.SHUT", "inhibited"},
              {2085, "NOWHERE", "lost"},
              {2051, "APP.OK.SHUT", "alias inhibited"}};
  for (std::size_t i = 0; i < 4; ++i) {
    const zbm::StoredMessage& m = dlq->at(i);
    EXPECT_EQ(std::string(m.md.Format, 8), ZBFMT_DEAD_LETTER_HEADER);
    // The copy of the header below reads this many bytes, so a shorter message has to end the test
    // first.
    ASSERT_GE(m.data.size(), sizeof(ZBDLH));
    ZBDLH dlh;
    std::memcpy(&dlh, m.data.data(), sizeof dlh);
    EXPECT_EQ(std::string(dlh.StrucId, 4), "DLH ");
    EXPECT_EQ(dlh.Reason, want[i].reason);
    EXPECT_EQ(zbm::FieldText(dlh.DestQName), want[i].dest);
    EXPECT_EQ(zbm::FieldText(dlh.DestQMgrName), kQm);
    // The message's own format now announces the header, and the original format has moved into
    // the header, where a reader finds how to take the data behind it.
    EXPECT_EQ(std::string(dlh.Format, 8), ZBFMT_STRING);
    // The original bytes follow the header directly and unchanged.
    EXPECT_EQ(std::string(m.data.begin() + sizeof dlh, m.data.end()), want[i].data);
  }
}

TEST_F(EscapeTest, definitions_file_carries_the_authority_list) {
  // The process number in the name keeps test processes running at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("zbm_auth_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto def = dir / "zbm.def";
  // The unnamed stream is closed at the end of the statement, so the line is in the file before it
  // is loaded.
  std::ofstream(def) << "authority ops1 objects=\"APP.*\" access=\"put\"\n";
  std::string err;
  ASSERT_EQ(zbm::LoadDefinitions(kQm, def.string(), &err), 0) << err;
  // Opening the file again empties it, so this load sees only the line with the unknown access
  // word.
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
  // The reason proves two things. Without any list the open would have succeeded, so the ops1 line
  // was loaded; and the rejected line gave ops2 no access.
  EXPECT_EQ(rc, 2035);
  ZBDISC(&hc, &cc, &rc);
}

}  // namespace
