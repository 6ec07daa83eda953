// The queue manager's attributes as QMAN_DEF and QMANAGER show them when a
// reply sends a number as something else (a text, a list): the record keeps
// what the queue manager last said, instead of a 0 that looks like a value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/agents/vyd_qman_def_agent.h"
#include "tables/agents/vyd_qmanager_agent.h"
#include "zbm/control.h"

namespace {

using livetest::As;
using livetest::Col;
using livetest::kQmgr;

class ManagerReplyTypes : public livetest::LiveSample {
 protected:
  // "parm_value" of the QMAN_DEF row of each parameter id.
  static std::string ParmValue(std::int32_t parameter) {
    for (const auto& bytes : Sample("QMAN_DEF")) {
      const auto& row = As<vyd_qman_def_row>(bytes);
      if (row.parm_name == parameter) return Col(row.parm_value);
    }
    return "(no row)";
  }
};

TEST_F(ManagerReplyTypes, a_number_sent_as_another_type_keeps_the_value_before) {
  const struct {
    std::int32_t attribute;  // of the queue manager's reply
    zbm::AttrValue sent;
    std::int32_t parameter;  // QMAN_DEF row
  } cases[] = {
      {31, std::string("910"), 5},                             // command level as a text
      {2, std::vector<std::int32_t>{1208, 437}, 3},            // CCSID as a list
      {53, std::string("ENABLED"), 14},                        // performance events
      {131, std::vector<std::string>{"1800"}, 138},            // statistics interval
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string before = ParmValue(c.parameter);
    ASSERT_NE(before, "(no row)");
    ASSERT_EQ(zbm::FakeAttribute(kQmgr, "", c.attribute, c.sent), 0);
    StopServing();
    Pass();
    StartServing();
    EXPECT_EQ(ParmValue(c.parameter), before);
    ASSERT_EQ(zbm::ClearFakes(kQmgr), 0);
  }
  // The command level still known: the version stands and nothing asks the
  // queue manager again as if it had never answered.
  ASSERT_EQ(zbm::FakeAttribute(kQmgr, "", 31, std::string("910")), 0);
  StopServing();
  Pass();
  StartServing();
  EXPECT_EQ(manager_->ManagerData().CommandLevel(), 910);
  const auto rows = Sample("QMANAGER");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Col(As<vyd_qmanager_row>(rows[0]).zb_version), "9.1.0");
}

}  // namespace
