// Which owner a SET QUEUE or SET CHANNEL statement changes, seen in the
// masks the monitored resource receives. A statement names its owner by
// type and name: a manager and a group of the same name are two owners, a
// manager's name and its nickname one, and an empty name names no manager
// that merely has no nickname.
#include <ostream>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/GOZZBMgrResTarget.h"

namespace {

// The masks populate_GOZZBMgrRes hands over, as "text:types:statistics".
class MaskRecorder : public GOZZBMgrResTarget {
 public:
  // The masks are what these cases compare, so the settings and access rules are dropped here.
  void ApplyConfigSettings(const GOZZBMgrResSettings&, const GOZCIQAccessQueue&,
                           const GOZCIQAccessQueue&) override {}
  // Dropping the seeded entry lets the final list tell whether definitions replaced the resource's
  // own masks: the first case ends without "*:P:0", the second, which defines channels alone,
  // still has it.
  void ClearQueueMasks() override { queues.clear(); }
  // The letters are added in the order P, D, T, so QDEFTYPE(ALL) with STATISTICS(YES) on PAY.* is
  // recorded as "PAY.*:PDT:1" and a definition without options as "PAY.*:P:0".
  void AddQueueMask(const char* mask, bool pre, bool perm, bool temp, int stats) override {
    queues.push_back(std::string(mask) + ":" + (pre ? "P" : "") + (perm ? "D" : "") + (temp ? "T" : "") + ":" +
                     std::to_string(stats));
  }
  void ClearChannelMasks() override { channels.clear(); }
  void AddChannelMask(const char* mask) override { channels.push_back(mask); }

  std::vector<std::string> queues{"*:P:0"};  // the resource's own masks
  std::vector<std::string> channels{"*"};
};

// The label doubles as the test's name, so it must be unique and consist of letters, digits and
// underscores. An empty message list means that the statements must be accepted without complaint.
struct OwnerCase {
  const char* label;
  const char* config;
  std::vector<std::string> queues;
  std::vector<std::string> channels;
  std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OwnerCase; without it a failing case would be shown as raw bytes.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.label; }

class DefinitionOwner : public ConfigFixture, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(DefinitionOwner, statements_reach_the_owner_they_name) {
  const OwnerCase& c = GetParam();
  Parse(c.config);
  MaskRecorder resource;
  // Index 0 is QM1, the one manager a case defines. The assertion stops here on failure, since the
  // seeded masks would otherwise be compared as if they were a result.
  ASSERT_EQ(populate_GOZZBMgrRes(0, resource), 1);
  // Order counts in these comparisons: the manager's masks come before those of its group, and
  // equal masks of two owners are not merged, hence {"TO.*", "TO.*"} in the second case.
  EXPECT_EQ(resource.queues, c.queues);
  EXPECT_EQ(resource.channels, c.channels);
  EXPECT_EQ(Messages(), c.messages);
}

// In the first two cases group QM1 is the default, so the manager, which names no group, receives
// the group's definitions as well and both owners show in one list. In the third, STATUS(ADD)
// under QM1 is refused because the nickname already made that channel. In the fourth, ORDERS
// survives the delete, so the list shows that PAY.* alone went.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionOwner,
    ::testing::Values(
        OwnerCase{"manager_and_group_of_one_name_keep_their_own_queue_definitions",
                  "SET GROUP NAME(QM1) DEFAULT(YES)\n"
                  "SET MANAGER NAME(QM1)\n"
                  "SET QUEUE NAME(PAY.*) MGRNAME(QM1)\n"
                  "SET QUEUE NAME(PAY.*) GROUP(QM1) QDEFTYPE(ALL) STATISTICS(YES)\n",
                  {"PAY.*:P:0", "PAY.*:PDT:1"},
                  {"*"},
                  {}},
        OwnerCase{"manager_and_group_of_one_name_keep_their_own_channel_definitions",
                  "SET GROUP NAME(QM1) DEFAULT(YES)\n"
                  "SET MANAGER NAME(QM1)\n"
                  "SET CHANNEL NAME(TO.*) MGRNAME(QM1)\n"
                  "SET CHANNEL NAME(TO.*) GROUP(QM1)\n",
                  {"*:P:0"},
                  {"TO.*", "TO.*"},
                  {}},
        OwnerCase{"a_nickname_changes_the_definition_made_under_the_name",
                  "SET MANAGER NAME(QM1) NICKNAME(N1)\n"
                  "SET QUEUE NAME(PAY.*) MGRNAME(QM1)\n"
                  "SET QUEUE NAME(PAY.*) MGRNAME(N1) QDEFTYPE(ALL)\n"
                  "SET CHANNEL NAME(TO.*) MGRNAME(N1)\n"
                  "SET CHANNEL NAME(TO.*) MGRNAME(QM1) STATUS(ADD)\n",
                  {"PAY.*:PDT:0"},
                  {"TO.*"},
                  {"VYDMI147E Channel TO.* exists, STATUS(ADD) is invalid. SET CHANNEL ignored"}},
        OwnerCase{"a_nickname_deletes_the_definition_made_under_the_name",
                  "SET MANAGER NAME(QM1) NICKNAME(N1)\n"
                  "SET QUEUE NAME(PAY.*) MGRNAME(QM1)\n"
                  "SET QUEUE NAME(ORDERS) MGRNAME(QM1)\n"
                  "SET QUEUE NAME(PAY.*) MGRNAME(N1) STATUS(DELETE)\n",
                  {"ORDERS:P:0"},
                  {"*"},
                  {}},
        OwnerCase{"an_empty_manager_name_is_not_a_manager_without_nickname",
                  "SET MANAGER NAME(QM1)\n"
                  "SET QUEUE NAME(PAY.*) MGRNAME()\n",
                  {"*:P:0"},
                  {"*"},
                  {"VYDMI152E SET QUEUE refers to a MGRNAME  that does not exist. SET QUEUE ignored"}}),
    [](const ::testing::TestParamInfo<OwnerCase>& i) { return std::string(i.param.label); });

}  // namespace
