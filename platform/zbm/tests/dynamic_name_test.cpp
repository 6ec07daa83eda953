// The dynamic queue name of an open is the caller's: a model queue opened
// with a blank or malformed one makes no queue and fails with 2011, while
// any other queue ignores the field.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "zbm/control.h"

namespace {

TEST_F(ZbmTest, a_model_makes_a_queue_only_under_a_valid_dynamic_name) {
  ASSERT_EQ(zbm::DefineModelQueue("QM1", "PERM.MODEL", 2), 0);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "PLAIN.Q"), 0);
  struct Case {
    const char* object;
    const char* dynamic;
    Result expected;
  } cases[] = {
      {"PERM.MODEL", "", {2, ZBRC_DYNAMIC_Q_NAME_ERROR}},
      {"PERM.MODEL", "BAD NAME", {2, ZBRC_DYNAMIC_Q_NAME_ERROR}},
      {"PERM.MODEL", "A*B", {2, ZBRC_DYNAMIC_Q_NAME_ERROR}},
      {"PERM.MODEL", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456*", {2, ZBRC_DYNAMIC_Q_NAME_ERROR}},
      {"PERM.MODEL", "MADE.*", {0, 0}},
      {"PLAIN.Q", "", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " as [" + c.dynamic + "]");
    const std::size_t before = zbm::ObjectNames("QM1", zbm::ObjectKind::Queue).size();
    ZBOD od = zbm::NewOD(ZBOT_Q, c.object);
    zbm::SetField(od.DynamicQName, c.dynamic);
    Result r;
    ZBHOBJ h = Open("", ZBOO_INQUIRE, &r, 0, &od);
    EXPECT_EQ(r, c.expected);
    const bool made = c.expected.cc == 0 && std::string(c.object) == "PERM.MODEL";
    EXPECT_EQ(zbm::ObjectNames("QM1", zbm::ObjectKind::Queue).size(), before + (made ? 1 : 0));
    if (h != 0) Close(h);
  }
}

}  // namespace
