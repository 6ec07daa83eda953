// The action log: one collector for the process, rows built byte for byte
// from the record, and the framework timestamp.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "history/ActiontLogCollector.h"

namespace {

// Kept at file scope because Capture's signature has no argument through which a test could pass
// its own vector; a test clears it before collecting.
std::vector<std::string> g_rows;

unsigned Capture(char* rows, int count) {
  // Rows arrive back to back, and the explicit length keeps embedded zero bytes that a C-string
  // copy would stop at.
  for (int i = 0; i < count; ++i) g_rows.emplace_back(rows + i * sizeof(VYD_ActionRecord), sizeof(VYD_ActionRecord));
  return 0;
}

TEST(ActionLog, racing_first_calls_make_one_collector) {
  // Without this, an instance left by an earlier test would be handed to all the threads and no
  // creation would be raced.
  ActiontLogCollector::destroy();
  std::vector<std::thread> threads;
  std::vector<ActiontLogCollector*> seen(8, nullptr);
  // Each thread writes only its own slot, so no lock is needed; the slots are read after the
  // joins.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = ActiontLogCollector::getInstance(); });
  for (auto& t : threads) t.join();
  const std::set<ActiontLogCollector*> distinct(seen.begin(), seen.end());
  ASSERT_EQ(distinct.size(), 1u);
  EXPECT_NE(*distinct.begin(), nullptr);
  ActiontLogCollector::destroy();
  EXPECT_NE(ActiontLogCollector::getInstance(), nullptr);  // made again after a destroy
}

TEST(ActionLog, row_copies_each_column_up_to_its_width_and_nothing_else) {
  VYD_ActionRecord record;
  VYD_InitActionRecord(&record, "QM1:host:ZB", "QM1", "host");
  VYD_SetActionField(record.userid, sizeof record.userid, "operator0001xyz");  // 15: cut to 12
  VYD_SetActionField(record.actcmd, sizeof record.actcmd, std::string(1500, 'C').c_str());
  VYD_SetActionField(record.srcqname, sizeof record.srcqname, "APP.IN");
  // The name fills bytes 0 to 5 and its terminator is byte 6, so the 11-byte comparison below
  // reaches this stray byte.
  record.srcqname[10] = 'G';  // garbage after the terminator is not copied
  record.acttype = kActionRetry;
  record.zbrsncode = 2033;
  char row[sizeof(VYD_ActionRecord)];
  // The filler is non-zero so that a byte setActionLogData leaves unwritten shows up, as in the
  // msgid check.
  std::memset(row, 'X', sizeof row);
  ActiontLogCollector::setActionLogData(row, &record);
  VYD_ActionRecord out;
  std::memcpy(&out, row, sizeof out);
  EXPECT_EQ(std::string(out.userid, 12), "operator0001");  // the whole id, no terminator
  EXPECT_EQ(std::string(out.actcmd, 1024), std::string(1024, 'C'));
  EXPECT_STREQ(out.qmname, "QM1");
  EXPECT_EQ(std::string(out.srcqname, 11), std::string("APP.IN") + std::string(5, '\0'));
  EXPECT_EQ(out.acttype, kActionRetry);
  EXPECT_EQ(out.zbrsncode, 2033);
  EXPECT_EQ(std::string(out.msgid, 48), std::string(48, '\0'));
}

TEST(ActionLog, emit_pushes_one_row_to_the_table_and_nothing_without_it) {
  ActiontLogCollector* collector = ActiontLogCollector::getInstance();
  ASSERT_NE(collector, nullptr);
  VYD_ActionRecord record;
  VYD_InitActionRecord(&record, nullptr, "QM1", nullptr);
  record.acttype = kActionCommand;
  g_rows.clear();
  ActiontLogCollector::SetRowSink(nullptr);
  collector->emitSample(&record);  // no table: nothing, and no failure
  ActiontLogCollector::SetRowSink(&Capture);
  collector->emitSample(&record);
  ActiontLogCollector::SetRowSink(nullptr);
  // Exactly one also proves that the row emitted without a sink was not held back and delivered
  // later.
  ASSERT_EQ(g_rows.size(), 1u);
  EXPECT_EQ(g_rows[0].substr(128, 3), "QM1");
}

TEST(ActionLog, timestamp_is_the_local_time_in_framework_form) {
  char stamp[17];
  const std::time_t before = std::time(nullptr);
  ActiontLogCollector::getTimeStamp(stamp);
  const std::time_t after = std::time(nullptr);
  // tm_year counts from 1900, so 14 December 2026 becomes "1261214", seven characters.
  auto date = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%03d%02d%02d", local.tm_year, local.tm_mon + 1, local.tm_mday);
    return std::string(text);
  };
  ASSERT_EQ(std::strlen(stamp), 16u);
  EXPECT_EQ(stamp[0], '1');  // years from 2000 on
  const std::string day(stamp, 7);
  // Either date is accepted because midnight may pass between the two clock readings.
  EXPECT_TRUE(day == date(before) || day == date(after)) << stamp;
  EXPECT_EQ(std::string(stamp + 13, 3), "000");
}

}  // namespace
