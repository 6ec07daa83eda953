// Which row a channel instance's status lands on: after an administrator
// deletes a channel and defines it again as another type, and when two
// clients from one address run instances of one server-connection channel.
// Each instance must show on its own row, with its own values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/agents/vyd_qmchans_agent.h"
#include "tables/tests/channel_world.h"

namespace {

using chworld::As;
using chworld::ChannelWorld;
using chworld::kQmgr;

class ChannelInstanceRows : public ChannelWorld {
 protected:
  void SetUp() override {
    ChannelWorld::SetUp();
    ASSERT_EQ(vyd_qmchans_init(), 0u);
  }
};

TEST_F(ChannelInstanceRows, running_instance_shows_under_the_new_type) {
  struct Case {
    const char* what;
    std::int32_t before;  // type defined first
    std::int32_t after;   // type defined again
  };
  // The old type sorting before the new one and after it.
  const Case cases[] = {{"sender to receiver", 1, 3}, {"receiver to server", 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("SWAP.") + std::to_string(c.before) + "." + std::to_string(c.after);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, name,
                                {{1511, c.before}, {1501, 2}, {3506, std::string("oldhost(1414)")}}),
              0);
    Pass();
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Channel, name), 0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, name,
                                {{1511, c.after}, {1501, 2}, {3506, std::string("newhost(1415)")}}),
              0);
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, name}, {1511, c.after}, {1527, 3},
                                            {3506, std::string("newhost(1415)")}}),
              0);
    Pass();
    std::vector<const vyd_qmchans_row*> found;
    const auto rows = Sample("QMCHANS");
    for (const auto& r : rows)
      if (CH_TEXT(As<vyd_qmchans_row>(r), chname) == name) found.push_back(&As<vyd_qmchans_row>(r));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->chtype, c.after);
    EXPECT_EQ(found[0]->chstatus, 3) << "the instance's status, not the no-status row";
    EXPECT_EQ(CH_TEXT(*found[0], chconnam), "newhost(1415)");
  }
}

// Two clients on one host: the queue manager shows the same address for
// both instances. Each keeps its own row, and a row's message count is what
// its instance moved (none here), not the difference between the two.
TEST_F(ChannelInstanceRows, two_clients_from_one_address_keep_their_own_rows) {
  ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("APP.SVRCONN")}, {1511, 7}, {1527, 3},
                                          {3506, std::string("10.1.2.4")}, {1534, 1000}}),
            0);
  Pass();
  Pass();
  std::vector<const vyd_qmchans_row*> found;
  const auto rows = Sample("QMCHANS", {vog::Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN")});
  for (const auto& r : rows)
    if (CH_TEXT(As<vyd_qmchans_row>(r), chconnam) == "10.1.2.4") found.push_back(&As<vyd_qmchans_row>(r));
  ASSERT_EQ(found.size(), 2u);
  for (const vyd_qmchans_row* row : found) EXPECT_EQ(row->chmsgs, 0);
  EXPECT_NE(CH_TEXT(*found[0], mcajobnm), CH_TEXT(*found[1], mcajobnm));
}

}  // namespace
