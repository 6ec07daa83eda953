// Tables of what the passes keep (QMQUEUE, QMCHANNEL, and QMQUEUES, QMCHANS
// fed by the statistics histories), asked after a pass that was cut short: the command server left a command unanswered, so
// the pass ended without refreshing anything and the count moved on. Such a
// pass has not looked at the queues and channels; what the last completed
// pass found stays found until a completed pass says otherwise.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "tables/agents/vyd_qmchannel_agent.h"
#include "tables/agents/vyd_qmchans_agent.h"
#include "tables/agents/vyd_qmqueue_agent.h"
#include "tables/agents/vyd_qmqueues_agent.h"
#include "pass_rows.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/control.h"

namespace cycletest {
namespace {

class CutShortPassRows : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    if (HasFatalFailure()) return;
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmqueue_init(), 0u);
    ASSERT_EQ(vyd_qmchannel_init(), 0u);
    ASSERT_EQ(vyd_qmqueues_init(), 0u);
    ASSERT_EQ(vyd_qmchans_init(), 0u);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "BULK.Q" + std::to_string(i)), 0);
      ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "BULK.C" + std::to_string(i),
                                  {{1511, std::int32_t{7}}}),
                0);
    }
  }

  // The BULK names each table shows as gone (definition state 0); `rows`
  // counts the BULK rows of the table with the fewest.
  static std::map<std::string, std::set<std::string>> GoneAll(int* rows) {
    int counts[4] = {};
    std::map<std::string, std::set<std::string>> gone;
    gone["QMQUEUE"] =
        passrows::Gone("QMQUEUE", &vyd_qmqueue_row::qname, &vyd_qmqueue_row::qdefstate, &counts[0], "BULK.");
    gone["QMQUEUES"] =
        passrows::Gone("QMQUEUES", &vyd_qmqueues_row::qname, &vyd_qmqueues_row::qdefstate, &counts[1], "BULK.");
    gone["QMCHANNEL"] =
        passrows::Gone("QMCHANNEL", &vyd_qmchannel_row::chname, &vyd_qmchannel_row::chdefstate, &counts[2], "BULK.");
    gone["QMCHANS"] =
        passrows::Gone("QMCHANS", &vyd_qmchans_row::chname, &vyd_qmchans_row::chdefstate, &counts[3], "BULK.");
    *rows = *std::min_element(std::begin(counts), std::end(counts));
    return gone;
  }

  // Silences the next command and reads the tables until the cycle is back
  // to sampling: every answer in between is kept, by table.
  std::map<std::string, std::set<std::string>> GoneThroughCutShortPass() {
    const int verified = Count("VYDMI197I");
    const int cycles = Cycles();
    EXPECT_EQ(zbm::SilenceNextCommand(kQmgr), 0);
    std::map<std::string, std::set<std::string>> seen;
    int rows = 0;
    const bool back = WaitFor(
        [&] {
          for (auto& [table, names] : GoneAll(&rows)) seen[table].insert(names.begin(), names.end());
          return Count("VYDMI197I") > verified && Cycles() >= cycles + 3 && manager_->Status() == 1;
        },
        60);
    EXPECT_TRUE(back) << LogText();
    return seen;
  }
};

TEST_F(CutShortPassRows, a_pass_cut_short_leaves_what_the_last_completed_pass_found) {
  Make();
  g_GOZZBManagerResource = manager_;
  Configure("SET MANAGER NAME(QM1)\nSET QUEUE NAME(*) MGRNAME(QM1)\nSET CHANNEL NAME(*) MGRNAME(QM1)\n"
            "PERFORM STARTMON SAMPINT(30)\n");
  Start();
  const std::map<std::string, std::set<std::string>> none = {
      {"QMQUEUE", {}}, {"QMQUEUES", {}}, {"QMCHANNEL", {}}, {"QMCHANS", {}}};
  int rows = 0;
  ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && GoneAll(&rows) == none && rows == 4; }))
      << LogText();

  EXPECT_EQ(GoneThroughCutShortPass(), none);

  // What a completed pass found gone stays gone through a pass cut short.
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "BULK.Q0"), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, "BULK.C0"), 0);
  const std::map<std::string, std::set<std::string>> deleted = {
      {"QMQUEUE", {"BULK.Q0"}}, {"QMQUEUES", {"BULK.Q0"}}, {"QMCHANNEL", {"BULK.C0"}}, {"QMCHANS", {"BULK.C0"}}};
  ASSERT_TRUE(WaitFor([&] { return GoneAll(&rows) == deleted; })) << LogText();
  EXPECT_EQ(GoneThroughCutShortPass(), deleted);
  EXPECT_EQ(GoneAll(&rows), deleted);
}

}  // namespace
}  // namespace cycletest
