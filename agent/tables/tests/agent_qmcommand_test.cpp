// QMCOMMAND against the running collection thread: a sample runs its command
// on the stand-in queue manager's command server and answers with one row;
// COMMAND(NO) and a request without a requesting user run nothing and are
// logged as refused.
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "scrambled_user.h"
#include "requests/TakeActionText.h"
#include "tables/agents/vyd_qmcommand_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"

namespace cycletest {
namespace {

const vyd_qmcommand_row& Row(const std::string& bytes) {
  return *reinterpret_cast<const vyd_qmcommand_row*>(bytes.data());
}

class QmcommandTable : public CycleFixture {
 protected:
  void TearDown() override {
    vog::ResetForTest();
    CycleFixture::TearDown();
    g_GOZZBManagerResource = nullptr;
  }
  void Run(const std::string& settings) {
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmcommand_init(), 0u);
    Make();
    g_GOZZBManagerResource = manager_;
    Configure("SET MANAGER NAME(QM1) " + settings + "\nPERFORM STARTMON SAMPINT(3600)\n");
    Start();
    ASSERT_TRUE(WaitFor([&] {
      return manager_->Status() == 1 && Verified() && CommandLevel() != 0 && Cycles() >= 1;
    })) << LogText();
  }
  static std::vector<std::string> Sample(std::vector<RequestCondition> conditions, int samples = 1) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request("QMCOMMAND", options);
    EXPECT_TRUE(request.ok());
    std::vector<std::string> rows;
    for (int i = 0; i < samples; ++i)
      for (auto& r : request.Sample()) rows.push_back(std::move(r));
    return rows;
  }
  static bool Defined(const char* queue) {
    return static_cast<bool>(zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, queue));
  }
};

TEST_F(QmcommandTable, each_sample_runs_the_command_under_the_requesting_user) {
  Run("");
  const std::string command = "DEFINE QLOCAL(CMD.NEW) MAXDEPTH(42)";
  const auto rows = Sample({vog::Cond("COMMAND", IntfOper_EQ, command + "   "),
                            vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"))},
                           2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Row(rows[0]).result, 0);
  EXPECT_NE(Row(rows[1]).result, 0);  // ran again: the queue exists now
  EXPECT_EQ(std::string(Row(rows[0]).command, 256), command + std::string(256 - command.size(), ' '));
  EXPECT_EQ(std::string(Row(rows[0]).jyxuid, 16), Scrambled("admin") + std::string(11, ' '));
  EXPECT_EQ(std::string(Row(rows[0]).qmname, 3), "QM1");
  auto attrs = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, "CMD.NEW");
  ASSERT_TRUE(attrs);
  EXPECT_EQ(std::get<int32_t>(attrs->at(ZBIA_MAX_Q_DEPTH)), 42);
  EXPECT_EQ(Count("VYDMI189I Command text: " + command), 2);

  // A command longer than the column is refused, never sent cut to its
  // width: the refusal's messages show it as the column holds it (the
  // framework's filter keeps the row out: it cannot match the long condition).
  const std::string longCommand = "DISPLAY QLOCAL(" + std::string(300, 'X') + ")";
  Sample({vog::Cond("COMMAND", IntfOper_EQ, longCommand), vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"))});
  EXPECT_EQ(Count("Command text: " + longCommand.substr(0, 256)), 1);
  EXPECT_EQ(Count("Command text: " + longCommand.substr(0, 257)), 0);
  // Cut, this one would define the queue without the options that follow.
  const std::string cutCommand = "DEFINE QLOCAL(CMD.CUT)" + std::string(240, ' ') + "MAXDEPTH(5)";
  Sample({vog::Cond("COMMAND", IntfOper_EQ, cutCommand), vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"))});
  EXPECT_FALSE(Defined("CMD.CUT"));
  EXPECT_EQ(Count("command text longer than 256 bytes, not sent"), 2);
}

// A command value with more text after a zero byte is refused, never run
// as the part before it; zero bytes and blanks after the text are padding.
TEST_F(QmcommandTable, a_command_cut_by_a_zero_byte_is_not_run) {
  Run("");
  const RequestCondition admin = vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"));
  auto rows = Sample({vog::Cond("COMMAND", IntfOper_EQ, std::string("DEFINE QLOCAL(CMD.ZERO)\0 MAXDEPTH(5)", 36)), admin});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).result, kVYD_CommandTooLong);
  EXPECT_FALSE(Defined("CMD.ZERO"));
  EXPECT_EQ(Count("command text holds a zero byte before its end, not sent"), 1);
  rows = Sample({vog::Cond("COMMAND", IntfOper_EQ, std::string("DEFINE QLOCAL(CMD.PADDED)\0 \0\0", 29)), admin});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).result, 0);
  EXPECT_TRUE(Defined("CMD.PADDED"));
}

// A request that names no command (no condition, or an empty or blank
// value) is refused with a clear answer; the queue manager gets nothing.
TEST_F(QmcommandTable, a_request_naming_no_command_sends_nothing) {
  Run("");
  const RequestCondition admin = vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"));
  const std::vector<std::vector<RequestCondition>> requests = {
      {admin}, {vog::Cond("COMMAND", IntfOper_EQ, ""), admin}, {vog::Cond("COMMAND", IntfOper_EQ, "    "), admin}};
  for (const auto& conditions : requests) {
    const auto rows = Sample(conditions);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Row(rows[0]).result, kVYD_CommandTooLong);
  }
  EXPECT_EQ(Count("VYDMI190I"), 0) << LogText();
  EXPECT_EQ(Count("no command text given, nothing sent"), 3) << LogText();
}

// Only an "equal" names the command to run: a condition that excludes a
// command never runs it.
TEST_F(QmcommandTable, a_command_named_by_anything_but_an_equal_is_not_run) {
  Run("");
  const RequestCondition admin = vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"));
  for (_IntfOper oper : {IntfOper_NE, IntfOper_GE, IntfOper_LT}) {
    SCOPED_TRACE(oper);
    Sample({vog::Cond("COMMAND", oper, "DEFINE QLOCAL(CMD.EXCLUDED)"), admin});
    EXPECT_FALSE(Defined("CMD.EXCLUDED"));
  }
  EXPECT_EQ(Count("Command text: DEFINE QLOCAL(CMD.EXCLUDED)"), 0);
  // Two OR groups asking for two commands name neither.
  Sample({vog::Cond("COMMAND", IntfOper_EQ, "DEFINE QLOCAL(CMD.ONE)"), admin,
          vog::OrCond("COMMAND", IntfOper_EQ, "DEFINE QLOCAL(CMD.TWO)"), admin});
  EXPECT_FALSE(Defined("CMD.ONE"));
  EXPECT_FALSE(Defined("CMD.TWO"));
}

// A request names one requesting user. Conditions that name two, in
// whichever order, name nobody; and a later one never keeps the bytes of an
// earlier, longer one past its own length, which would spell another user.
TEST_F(QmcommandTable, a_request_naming_two_requesting_users_acts_for_neither) {
  Run("ACTIONAUTHUSERS(admin)");
  const struct {
    const char* what;
    std::vector<std::string> users;  // JYXUID values, in the request's order
    bool runs;
  } cases[] = {
      {"an earlier value's tail", {"Xdmin", Scrambled("a")}, false},
      {"another user after the requester", {Scrambled("a"), Scrambled("admin")}, false},
      {"another user before the requester", {Scrambled("admin"), Scrambled("a")}, false},
      {"the same user twice, once padded", {Scrambled("admin"), Scrambled("admin   ")}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string queue = "CMD.USERS" + std::to_string(++n);
    std::vector<RequestCondition> conditions = {vog::Cond("COMMAND", IntfOper_EQ, "DEFINE QLOCAL(" + queue + ")")};
    for (const std::string& user : c.users) conditions.push_back(vog::Cond("JYXUID", IntfOper_EQ, user));
    // The row's one user id cannot meet two conditions: the framework's
    // filter keeps it out, and what ran shows on the queue manager.
    Sample(conditions);
    EXPECT_EQ(Defined(queue.c_str()), c.runs);
  }
  EXPECT_EQ(Count("the user id cannot be used."), 3) << LogText();
}

TEST_F(QmcommandTable, command_no_and_a_missing_user_run_nothing) {
  Run("COMMAND(NO)");
  const std::string command = "DEFINE QLOCAL(CMD.NO)";
  auto rows = Sample({vog::Cond("COMMAND", IntfOper_EQ, command), vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"))});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).result, 9010);
  rows = Sample({vog::Cond("COMMAND", IntfOper_EQ, command)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(Row(rows[0]).result, 0);
  EXPECT_FALSE(Defined("CMD.NO"));
  // Refused, never sent: the operator log says so, the queue manager got nothing.
  EXPECT_EQ(Count("VYDMI191I Response text: Command refused for user [admin]: COMMAND(NO) allows no command."), 1);
  EXPECT_EQ(Count("VYDMI190I"), 0);
}

TEST_F(QmcommandTable, a_request_without_a_requesting_user_or_to_command_level_110_runs_nothing) {
  Run("");
  const auto rows = Sample({vog::Cond("COMMAND", IntfOper_EQ, "DEFINE QLOCAL(CMD.ANON)")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).result, vyd_qmcommand_agent::kNoRequester);
  EXPECT_EQ(std::string(Row(rows[0]).jyxuid, 16), std::string(16, ' '));
  EXPECT_FALSE(Defined("CMD.ANON"));
  EXPECT_EQ(Count("VYDMI191I Response text: Command refused for user []: the request has no user id."), 1);
  EXPECT_EQ(Count("VYDMI190I"), 0);

  // A queue manager at command level 110 is sent nothing.
  manager_->ResourceLock().get(1, 0);
  manager_->ManagerData().SetCommandLevel(110);
  manager_->ResourceLock().release(1);
  const auto old = Sample({vog::Cond("COMMAND", IntfOper_EQ, "DEFINE QLOCAL(CMD.OLD)"),
                           vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"))});
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(Row(old[0]).result, 9019);
  EXPECT_FALSE(Defined("CMD.OLD"));
}

}  // namespace
}  // namespace cycletest
