// Replies the agent cannot read, met by the running collection thread. A
// pass whose answers came in a code page the agent does not know has not
// seen the queues: their rows must stay as the last full pass left them.
#include <string>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "tables/agents/vyd_qmqueue_agent.h"
#include "pass_rows.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

// A code page the agent has no table for (EBCDIC, but not one it knows).
constexpr std::int32_t kUnknownToAgent = 1047;

// The QMQUEUE row of `queue`: its definition state, -1 without a row.
int DefState(const std::string& queue) {
  vog::TestRequest request("QMQUEUE");
  EXPECT_TRUE(request.ok());
  for (const std::string& bytes : request.Sample()) {
    const auto& r = *reinterpret_cast<const vyd_qmqueue_row*>(bytes.data());
    if (passrows::Trimmed(r.qname, 48) == queue) return r.qdefstate;
  }
  return -1;
}

class UnreadablePass : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    if (HasFatalFailure()) return;
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmqueue_init(), 0u);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.ALIAS", "APP.ONE"), 0);
  }
  void Begin() {
    Make();
    g_GOZZBManagerResource = manager_;
    Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(60)\n");
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && DefState("APP.ALIAS") == 1; })) << LogText();
  }
};

// Every reply of several passes is unreadable: no row is dropped or shown
// as deleted on the strength of answers that never came; once the replies
// can be read again, a queue gone meanwhile is seen gone.
TEST_F(UnreadablePass, queues_keep_their_rows_while_the_replies_cannot_be_read) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ASSERT_EQ(zbm::SetCommandReplyForm(kQmgr, 546, kUnknownToAgent), 0);
  const int before = Count("VYDMI122E");
  ASSERT_TRUE(WaitFor([&] { return Count("VYDMI122E") >= before + 6; })) << LogText();
  for (const char* queue : {"APP.ALIAS", "APP.ONE", "APP.TWO"}) {
    SCOPED_TRACE(queue);
    EXPECT_EQ(DefState(queue), 1);
  }
  // Unreadable replies still say the command server answers: passes go on
  // and it is never taken as not responding.
  const int cycles = Cycles();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= cycles + 3; })) << LogText();
  EXPECT_EQ(manager_->Status(), 1);
  EXPECT_EQ(manager_->CommandServerVerified(), 1);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ALIAS"), 0);
  ASSERT_EQ(zbm::SetCommandReplyForm(kQmgr, 546, 0), 0);
  EXPECT_TRUE(WaitFor([&] { return DefState("APP.ALIAS") == -1; })) << "a pass with its answers judged nothing";
  EXPECT_EQ(DefState("APP.ONE"), 1);
}

}  // namespace
}  // namespace cycletest
