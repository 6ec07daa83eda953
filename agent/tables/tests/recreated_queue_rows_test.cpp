// A queue deleted and made again under a monitored name is a new queue to
// the masks: under a mask of predefined queues only, a dynamic queue made
// in the place of a watched one must not take over its rows or its
// statistics history, while a queue of a kind the mask keeps does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/agents/vyd_qmqueue_agent.h"
#include "tables/agents/vyd_qmqueues_agent.h"
#include "tables/tests/pay_manager_fixture.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

using paytest::kQmgr;

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// What QMQUEUE shows of one queue: -1 in every field without a row.
struct Shown {
  int rows = 0, type = -1, defType = -1, defState = -1;
};

class RecreatedQueue : public paytest::PayManagerTest {
 protected:
  void DefineQueues() override {
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.LOCAL"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "PAY.ALIAS", "PAY.LOCAL"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.BECOMES.ALIAS"), 0);
    // Outside the mask: only the queues it makes are watched.
    ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "MODEL.PERMANENT", 2), 0);
  }
  void SetUp() override {
    PayManagerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vyd_qmqueue_init(), 0u);
    ASSERT_EQ(vyd_qmqueues_init(), 0u);
  }
  // A permanent dynamic queue of that name, made as an application makes it.
  static void MakeDynamic(const char* name) {
    char qmgr[48];
    zbm::SetField(qmgr, kQmgr);
    ZBHCONN hconn = 0;
    ZBLONG cc = 0, rc = 0;
    ZBCONN(qmgr, &hconn, &cc, &rc);
    ASSERT_EQ(cc, 0);
    ZBOD od = zbm::NewOD(ZBOT_Q, "MODEL.PERMANENT");
    zbm::SetField(od.DynamicQName, name);
    ZBHOBJ hobj = 0;
    ZBOPEN(hconn, &od, ZBOO_INPUT_SHARED, &hobj, &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
    ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
    ZBDISC(&hconn, &cc, &rc);
  }
  static Shown Row(const std::string& queue) {
    vog::TestRequest request("QMQUEUE");
    EXPECT_TRUE(request.ok());
    Shown shown;
    for (const std::string& bytes : request.Sample()) {
      const auto& r = *reinterpret_cast<const vyd_qmqueue_row*>(bytes.data());
      if (Text(r.qname, 48) != queue) continue;
      ++shown.rows;
      shown.type = r.qtype;
      shown.defType = r.qdeftype;
      shown.defState = r.qdefstate;
    }
    return shown;
  }
  // The statistics row of one queue: its definition type and state and the
  // puts of its newest sample.
  static std::vector<int> StatisticsRow(const std::string& queue) {
    vog::TestRequest request("QMQUEUES");
    EXPECT_TRUE(request.ok());
    for (const std::string& bytes : request.Sample()) {
      const auto& r = *reinterpret_cast<const vyd_qmqueues_row*>(bytes.data());
      if (Text(r.qname, 48) == queue) return {r.qdeftype, r.qdefstate, r.msgsput};
    }
    return {};
  }
};

TEST_F(RecreatedQueue, a_queue_made_again_is_judged_by_the_mask_as_a_new_one) {
  Pass();
  ASSERT_EQ(Row("PAY.LOCAL").defState, 1);
  ASSERT_EQ(Row("PAY.ALIAS").type, 3);
  for (const char* q : {"PAY.LOCAL", "PAY.ALIAS", "PAY.BECOMES.ALIAS"})
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, q), 0);
  ASSERT_NO_FATAL_FAILURE(MakeDynamic("PAY.LOCAL"));
  ASSERT_NO_FATAL_FAILURE(MakeDynamic("PAY.ALIAS"));
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "PAY.BECOMES.ALIAS", "PAY.ALIAS"), 0);
  Pass();
  paytest::Workload("PAY.LOCAL", 5, 0);
  Pass();

  struct Case {
    const char* queue;
    Shown expected;
  } cases[] = {
      // The old local queue is shown as gone, as a deleted one is, never
      // as the dynamic queue that took its name.
      {"PAY.LOCAL", {1, 1, 1, 0}},
      // A kind the mask keeps takes the name over.
      {"PAY.BECOMES.ALIAS", {1, 3, -1, 1}},
      // A deleted alias leaves at the end of the pass; the dynamic queue
      // in its place stays out.
      {"PAY.ALIAS", {0, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const Shown shown = Row(c.queue);
    EXPECT_EQ(shown.rows, c.expected.rows);
    EXPECT_EQ(shown.type, c.expected.type);
    EXPECT_EQ(shown.defType, c.expected.defType);
    EXPECT_EQ(shown.defState, c.expected.defState);
  }
  // The old queue's history stops; the dynamic queue's traffic is not its.
  EXPECT_EQ(StatisticsRow("PAY.LOCAL"), (std::vector<int>{1, 0, 0}));
}

}  // namespace
