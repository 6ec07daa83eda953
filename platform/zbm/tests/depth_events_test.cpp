// The queue-depth events a local queue raises as it fills and drains: how
// each one arms the others (a full queue arms its depth-low event, and either
// depth event arms the full event again, so a queue that fills up a second
// time says so again), and the counts each one carries.
#include <vector>

#include "fixture.h"
#include "zbm/admin.h"
#include "zbm/pcf.h"

namespace {

const char* const kPerfQ = "SYSTEM.ADMIN.PERFM.EVENT";
const char* const kQueue = "DEPTH.Q";

class DepthEvents : public ZbmTest {
 public:
  void SetUp() override {
    ZbmTest::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", kPerfQ), 0);
    ASSERT_EQ(zbm::SetAttribute("QM1", zbm::ObjectKind::Queue, "", 53, int32_t{1}), 0);
  }
  // The reasons of the events on the performance queue, in order; taken off.
  static std::vector<int32_t> Take() {
    std::vector<int32_t> out;
    auto contents = zbm::QueueContents("QM1", kPerfQ);
    if (contents) {
      for (const auto& m : *contents) {
        zbm::pcf::Message decoded;
        EXPECT_TRUE(zbm::pcf::Decode(m.data.data(), m.data.size(), false, decoded));
        out.push_back(decoded.header.reason);
      }
    }
    Drain(kPerfQ);
    return out;
  }
  // Reason, puts (37) and gets (38) of each event on the performance queue; taken off.
  static std::vector<std::vector<int32_t>> TakeCounts() {
    std::vector<std::vector<int32_t>> out;
    auto contents = zbm::QueueContents("QM1", kPerfQ);
    if (contents) {
      for (const auto& m : *contents) {
        zbm::pcf::Message d;
        EXPECT_TRUE(zbm::pcf::Decode(m.data.data(), m.data.size(), false, d));
        const auto* puts = d.Find(37);
        const auto* gets = d.Find(38);
        out.push_back({d.header.reason, puts ? puts->value : -1, gets ? gets->value : -1});
      }
    }
    Drain(kPerfQ);
    return out;
  }
  static void Drain(const char* queue) {
    ZBHCONN c = Connect();
    ZBOD od = zbm::NewOD(ZBOT_Q, queue);
    ZBHOBJ h = 0;
    ZBLONG cc, rc;
    ZBOPEN(c, &od, ZBOO_INPUT_SHARED, &h, &cc, &rc);
    for (;;) {
      ZBMD md = zbm::NewMD();
      ZBGMO gmo = zbm::NewGMO(0, 0);
      char buffer[4096];
      ZBLONG length = 0;
      ZBGET(c, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      if (cc != 0) break;
    }
    ZBCLOSE(c, &h, 0, &cc, &rc);
    ZBDISC(&c, &cc, &rc);
  }
  // Puts `n` messages (the last ones refused once the queue is full).
  static void Fill(int n) {
    ZBHCONN c = Connect();
    ZBOD od = zbm::NewOD(ZBOT_Q, kQueue);
    ZBHOBJ h = 0;
    ZBLONG cc, rc;
    ZBOPEN(c, &od, ZBOO_OUTPUT, &h, &cc, &rc);
    for (int i = 0; i < n; ++i) {
      ZBMD md = zbm::NewMD();
      ZBPMO pmo = zbm::NewPMO(0);
      ZBPUT(c, h, &md, &pmo, 1, "m", &cc, &rc);
    }
    ZBCLOSE(c, &h, 0, &cc, &rc);
    ZBDISC(&c, &cc, &rc);
  }
};

TEST_F(DepthEvents, each_fill_of_a_queue_says_it_is_full_again) {
  struct Case {
    const char* label;
    zbm::AttrMap events;  // depth limits and which events start armed
    std::vector<int32_t> first, drained, second;
  };
  const Case cases[] = {
      {"high, low and full armed", {{40, 80}, {41, 20}, {42, 1}, {43, 1}}, {2224, 2053}, {2225}, {2224, 2053}},
      // The depth-low event arms the depth-high event for the next fill.
      {"only the full event armed", {{40, 80}, {41, 20}, {42, 1}}, {2053}, {2225}, {2224, 2053}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", kQueue, 10, c.events), 0) << c.label;
    Fill(11);
    EXPECT_EQ(Take(), c.first) << c.label;
    Drain(kQueue);
    EXPECT_EQ(Take(), c.drained) << c.label;
    Fill(11);
    EXPECT_EQ(Take(), c.second) << c.label;
    Drain(kQueue);
    Take();
    ASSERT_EQ(zbm::DeleteObject("QM1", zbm::ObjectKind::Queue, kQueue), 0) << c.label;
  }
}

// Each performance event reports the puts and gets since the one before it
// (or since a reset of the statistics), not since the queue was made.
TEST_F(DepthEvents, each_event_counts_from_the_one_before) {
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", kQueue, 10, {{40, 80}, {41, 20}, {42, 1}, {43, 1}}), 0);
  Fill(11);  // high at the 8th put, full at the 11th, refused
  Drain(kQueue);  // low when 8 are taken
  EXPECT_EQ(TakeCounts(), (std::vector<std::vector<int32_t>>{{2224, 8, 0}, {2053, 2, 0}, {2225, 0, 8}}));
}

}  // namespace
