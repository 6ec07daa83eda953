// A busy channel's counters are 32-bit fields that count on past 2^31
// (reading negative) and past 2^32 (from 0) as a queue manager's do, never
// stopping at 2^31-1; the channel statistics messages take their growth
// across the wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/pcf.h"
#include "zbm/zbm.h"

namespace {

constexpr const char* kQm = "SAMPLE.QM";
constexpr const char* kConname = "10.7.7.7";

constexpr int32_t Raw(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t Int(const zbm::AttrMap& a, int32_t id) {
  auto it = a.find(id);
  return it == a.end() ? -1 : std::get<int32_t>(it->second);
}

zbm::AttrMap Instance() {
  const auto all = zbm::ChannelStatuses(kQm);
  for (const auto& a : *all) {
    auto c = a.find(3506);
    if (c != a.end() && std::get<std::string>(c->second) == kConname) return a;
  }
  return {};
}

// The group of the newest channel statistics message that reports our
// instance; null when there is none.
const zbm::pcf::Param* NewestGroup(std::vector<zbm::pcf::Message>& keep) {
  keep.clear();
  auto contents = zbm::QueueContents(kQm, "SYSTEM.ADMIN.STATISTICS.QUEUE");
  if (!contents) return nullptr;
  for (const auto& m : *contents) {
    zbm::pcf::Message d;
    if (zbm::pcf::Decode(m.data.data(), m.data.size(), false, d) && d.header.command == 166) keep.push_back(d);
  }
  if (keep.empty()) return nullptr;
  // The message reports the instances in status-list order, where ours,
  // added last, is the last of its channel (the definition's connection
  // name stands in the group, not the instance's).
  const zbm::pcf::Param* last = nullptr;
  for (const auto& p : keep.back().params) {
    if (p.type != zbm::pcf::kGroup || p.id != 8012) continue;
    for (const auto& q : p.group)
      if (q.id == 3501 && q.text.rfind("APP.SVRCONN ", 0) == 0) last = &p;
  }
  return last;
}

int64_t Value(const zbm::pcf::Param& group, int32_t id) {
  for (const auto& q : group.group)
    if (q.id == id) return q.type == zbm::pcf::kInteger64 ? q.value64 : q.value;
  return -999;
}

TEST(ChannelCounterWrap, counters_pass_2_31_and_2_32_and_statistics_take_the_growth) {
  zbm::Reset();
  win::registry_reset();
  std::string err;
  ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
  zbm::AttrMap instance{{3501, std::string("APP.SVRCONN")}, {3506, std::string(kConname)},
                        {1511, int32_t(7)},                  {1527, int32_t(3)},
                        {1534, int32_t(2147483647)},          {1535, int32_t(0)},
                        {1536, Raw(4294967290LL)}};
  ASSERT_EQ(zbm::AddChannelStatus(kQm, instance), 0);
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQm), 0);  // the counts so far

  ZBHCONN hc = 0;
  ZBLONG cc, rc;
  ZBCONN(kQm, &hc, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ASSERT_EQ(zbm::ConnectAsClient(hc, "APP.SVRCONN", kConname), 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "APP.OUT");
  ZBHOBJ ho = 0;
  ZBOPEN(hc, &od, ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &ho, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
  ZBPUT(hc, ho, &md, &pmo, 10, "0123456789", &cc, &rc);
  ASSERT_EQ(cc, 0);
  md = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT, 0);
  char buffer[16];
  ZBLONG length = 0;
  ZBGET(hc, ho, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, 0);

  const zbm::AttrMap now = Instance();
  EXPECT_EQ(Int(now, 1534), Raw(2147483649LL)) << "messages past 2^31 read negative";
  EXPECT_EQ(Int(now, 1536), 4) << "bytes received past 2^32 start again from 0";
  EXPECT_EQ(Int(now, 1535), 10);

  ASSERT_EQ(zbm::WriteAccountingStatistics(kQm), 0);
  std::vector<zbm::pcf::Message> keep;
  const zbm::pcf::Param* group = NewestGroup(keep);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Value(*group, 728), 2) << "two calls";
  EXPECT_EQ(Value(*group, 746), 20) << "ten bytes each way";

  ZBCLOSE(hc, &ho, 0, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
  zbm::Reset();
}

}  // namespace
