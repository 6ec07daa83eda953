// Tables of what the passes keep (QMQUEUE, QMCHANNEL, QMQUEUES, QMCHANS),
// asked while a sample pass is under way. A pass that keeps handling replies
// lets waiting table requests in between them; what they read then is the
// list half refreshed. A queue or channel the pass has not reached yet was
// seen by the last pass: it is no less there than a moment before the pass
// began, and must not show as gone.
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>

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

// Every reply of a pass takes four seconds of stopwatch time, so the pass
// lets a waiting request in after each one.
class SlowReplyClock : public ScaledProcessorClock {
 public:
  double StopwatchSeconds() override { return ScaledProcessorClock::StopwatchSeconds() + 4.0 * ++reads_; }

 private:
  std::atomic<long> reads_{0};
};

class MidPassRows : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    if (HasFatalFailure()) return;
    QueueMessageProcessorClock::Install(&slowClock_);
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmqueue_init(), 0u);
    ASSERT_EQ(vyd_qmchannel_init(), 0u);
    ASSERT_EQ(vyd_qmqueues_init(), 0u);
    ASSERT_EQ(vyd_qmchans_init(), 0u);
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "BULK.Q" + std::to_string(i)), 0);
      ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "BULK.C" + std::to_string(i),
                                  {{1511, std::int32_t{7}}}),
                0);
    }
  }

  // The unseen names of each table, by table; `least` rows at least in each.
  static std::map<std::string, std::set<std::string>> UnseenAll(int least, bool* enough) {
    std::map<std::string, std::set<std::string>> unseen;
    int rows[4] = {};
    unseen["QMQUEUE"] =
        passrows::Gone("QMQUEUE", &vyd_qmqueue_row::qname, &vyd_qmqueue_row::qdefstate, &rows[0]);
    unseen["QMQUEUES"] =
        passrows::Gone("QMQUEUES", &vyd_qmqueues_row::qname, &vyd_qmqueues_row::qdefstate, &rows[1]);
    unseen["QMCHANNEL"] =
        passrows::Gone("QMCHANNEL", &vyd_qmchannel_row::chname, &vyd_qmchannel_row::chdefstate, &rows[2]);
    unseen["QMCHANS"] =
        passrows::Gone("QMCHANS", &vyd_qmchans_row::chname, &vyd_qmchans_row::chdefstate, &rows[3]);
    *enough = true;
    for (int n : rows) *enough = *enough && n >= least;
    for (auto& [table, names] : unseen) *enough = *enough && names.empty();
    return unseen;
  }

  SlowReplyClock slowClock_;
};

TEST_F(MidPassRows, objects_not_yet_refreshed_by_a_running_pass_stay_seen) {
  Make();
  g_GOZZBManagerResource = manager_;
  Configure("SET MANAGER NAME(QM1)\nSET QUEUE NAME(*) MGRNAME(QM1)\nSET CHANNEL NAME(*) MGRNAME(QM1)\n"
            "PERFORM STARTMON SAMPINT(5)\n");
  Start();
  bool settled = false;
  ASSERT_TRUE(WaitFor([&] {
    UnseenAll(12, &settled);
    return manager_->Status() == 1 && settled;
  })) << LogText();
  const int cycles = Cycles();
  std::map<std::string, std::set<std::string>> gone;
  // Requests keep coming for several passes: each waits for the lock and
  // gets in between two replies of a pass.
  while (Cycles() < cycles + 4) {
    for (auto& [table, names] : UnseenAll(0, &settled)) gone[table].insert(names.begin(), names.end());
  }
  for (const char* table : {"QMQUEUE", "QMQUEUES", "QMCHANNEL", "QMCHANS"}) {
    SCOPED_TRACE(table);
    const std::set<std::string>& names = gone[table];
    EXPECT_TRUE(names.empty()) << "shown as gone mid-pass: " << *names.begin() << " and " << names.size() - 1
                               << " more";
  }

  // What is really gone stays gone in the middle of later passes.
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "BULK.Q0"), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, "BULK.C0"), 0);
  const std::map<std::string, std::set<std::string>> stillGone = {
      {"QMQUEUE", {"BULK.Q0"}}, {"QMQUEUES", {"BULK.Q0"}}, {"QMCHANNEL", {"BULK.C0"}}, {"QMCHANS", {"BULK.C0"}}};
  ASSERT_TRUE(WaitFor([&] { return UnseenAll(0, &settled) == stillGone; })) << LogText();
  const int later = Cycles();
  while (Cycles() < later + 3) ASSERT_EQ(UnseenAll(0, &settled), stillGone);
}

}  // namespace
}  // namespace cycletest
