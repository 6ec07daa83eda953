// QMCH_SH over a queue manager running many channel instances: a request
// without a channel name answers every instance's history, in list order,
// while holding one instance's copy at a time, not a copy of every
// instance's history at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/VYD_FindOriginNode.h"
#include "foundation/PZMemoryManager.h"
#include "history/VYD_ChanStats.h"
#include "history/VYD_GetChannelStatistics_Data.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmch_sh_agent.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;

const vyd_qmch_sh_row& C(const std::string& bytes) { return *reinterpret_cast<const vyd_qmch_sh_row*>(bytes.data()); }

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ChannelHistoryVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    ASSERT_EQ(vyd_qmch_sh_init(), 0u);
    w.channels.Settings().sampleInterval = 60;
  }
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin_;
  }

  HistoryWorld w;
  VYD_Originnode_Data* origin_ = nullptr;
};

TEST_F(ChannelHistoryVolume, every_instance_answers_in_turn_without_a_copy_of_all_at_once) {
  constexpr int kInstances = 300;
  constexpr int kSamples = 2;
  std::vector<ChannelResource*> channels;
  for (int i = 0; i < kInstances; ++i) channels.push_back(w.AddChannel("TO.C" + std::to_string(i), 1));
  for (int pass = 1; pass <= kSamples; ++pass) {
    w.NextPass();
    for (ChannelResource* c : channels) {
      w.RefreshChannel(c);
      HistoryWorld::Status(c, "qmb(1414)", "", {{1534, 10 * pass}});
      w.Collect(c);
    }
    w.channels.CleanUp(w.manager);
  }

  PZMemoryManager::resetCounters();
  vog::TestRequest request("QMCH_SH", {});
  ASSERT_TRUE(request.ok());
  const std::vector<std::string> rows = request.Sample();
  const std::uint32_t peak = PZMemoryManager::highWater();

  // The rows are what a copy of the whole list gave: each instance in list
  // order, its summary row first, then its samples newest first.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kInstances) * (kSamples + 1));
  std::set<std::string> names;
  for (int i = 0; i < kInstances; ++i) {
    const vyd_qmch_sh_row& first = C(rows[static_cast<std::size_t>(i) * (kSamples + 1)]);
    const std::string name = Text(first.chname, sizeof first.chname);
    EXPECT_TRUE(names.insert(name).second) << name << " answered twice";
    for (int k = 0; k <= kSamples; ++k) {
      const vyd_qmch_sh_row& r = C(rows[static_cast<std::size_t>(i) * (kSamples + 1) + k]);
      ASSERT_EQ(Text(r.chname, sizeof r.chname), name);
      EXPECT_EQ(std::string(r.sdate_time, 16) == std::string(16, '0'), k == 0);
    }
  }
  // One instance's copy (its record and entries) at a time, with room to
  // spare, and nowhere near every instance's.
  const std::size_t oneInstance =
      sizeof(VYD_GetChannelStatistics_Data) + (kSamples + 1) * sizeof(VYD_ChanStats);
  EXPECT_LT(peak, 8 * oneInstance) << "peak " << peak << " bytes, one instance " << oneInstance;
}

}  // namespace
