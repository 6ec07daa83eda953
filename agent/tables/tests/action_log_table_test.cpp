// The action log reaches table QMACTLOG: one pushed row per record, the whole
// user id in its column, and nothing while the table is not registered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "history/ActiontLogCollector.h"
#include "tables/common/ActionLogTable.h"
#include "tables/gen/vyd_qmactlog.h"
#include "vog/harness.h"

namespace {

class ActionLogTable : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    VYD_InstallActionLogTable();
  }
  void TearDown() override {
    ActiontLogCollector::SetRowSink(nullptr);
    vog::ResetForTest();
  }
  static void Emit(const char* user, std::int32_t result) {
    VYD_ActionRecord record;
    VYD_InitActionRecord(&record, "QM1::ZB", "QM1", "host1");
    VYD_SetActionField(record.userid, sizeof record.userid, user);
    VYD_SetActionField(record.actcmd, sizeof record.actcmd, "PING QMGR");
    record.acttype = kActionCommand;
    record.zbrsncode = result;
    ActiontLogCollector::getInstance()->emitSample(&record);
  }
};

TEST_F(ActionLogTable, each_record_is_pushed_as_one_row_with_the_whole_user_id) {
  Emit("ghost", 0);  // not registered yet: goes nowhere
  ASSERT_EQ(vyd_qmactlog_init(), 0u);
  vog::TestRequest all("QMACTLOG");
  ASSERT_TRUE(all.ok());
  vog::TestRequest::Options mine;
  mine.conditions = {vog::Cond("USERID", IntfOper_EQ, "operator0001")};
  vog::TestRequest filtered("QMACTLOG", mine);
  ASSERT_TRUE(filtered.ok());

  Emit("operator0001", 2035);
  Emit("operator0002", 0);
  const auto rows = all.Pushed();
  ASSERT_EQ(rows.size(), 2u);
  vyd_qmactlog_row row;
  ASSERT_EQ(rows[0].size(), sizeof row);
  std::memcpy(&row, rows[0].data(), sizeof row);
  EXPECT_EQ(std::string(row.userid, sizeof row.userid), "operator0001");
  EXPECT_EQ(row.zbrsncode, 2035);
  EXPECT_STREQ(row.actcmd, "PING QMGR");
  ASSERT_EQ(filtered.Pushed().size(), 1u);  // the twelfth character tells them apart

  ColumnInfo info{};
  ASSERT_EQ(all.object()->GetColumnInfoByName("USERID", &info), 0u);
  EXPECT_EQ(info.length, 12u);
}

}  // namespace
