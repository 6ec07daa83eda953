/*
 * Tests the wygoz base class through ToyTable, a small table with text, signed, unsigned and UTF-8
 * columns. A request's conditions go in when the table is opened; rows are then filtered, stored
 * by InsertRow or AddData, and handed to the request's sink by Dispatch. Each test builds its own
 * table, so the row count, the filter position and the injected failures do not carry over from
 * one to the next.
 */
#include "vog/wygoz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToyTable.h"
#include "vog/harness.h"

namespace {

struct FilterCase {
  const char* what;
  std::vector<RequestCondition> conditions;
  bool accepted;
};

// A true orGroup starts a new group with this condition. Conditions inside a group must all hold,
// and one holding group is enough.
RequestCondition C(const char* a, _IntfOper op, const char* v, bool orGroup = false) {
  return vog::Cond(a, op, v, orGroup);
}

class WygozTest : public ::testing::Test {
 protected:
  // The request is a local that ends on return, so the tests use the table after its request is
  // gone.
  std::unique_ptr<ToyTable> Open(std::vector<RequestCondition> conditions) {
    RequestDetail r;
    r.table = "TOY";
    r.conditions = std::move(conditions);
    return std::make_unique<ToyTable>(&r, nullptr, nullptr);
  }
};

TEST_F(WygozTest, filter_evaluates_each_compare_code_and_group) {
  // COUNT is 5 and SIZE is 4000000000, above the signed 32-bit maximum of 2147483647. In the OR
  // case NAME = QM2 fails, but COUNT = 5 stands in a second group, so the row passes. The last
  // case matches only if the final two-byte character is dropped whole, leaving blanks that do not
  // count.
  ToyRow row = MakeToyRow("QM1", 5, 4000000000u, "h\xC3\xA9");
  const FilterCase cases[] = {
      {"no conditions", {}, true},
      {"text equal, blank padding ignored", {C("NAME", IntfOper_EQ, "QM1  ")}, true},
      {"text equal other", {C("NAME", IntfOper_EQ, "QM2")}, false},
      {"text not equal", {C("NAME", IntfOper_NE, "QM2")}, true},
      {"text is a prefix only", {C("NAME", IntfOper_EQ, "QM")}, false},
      {"text lower bound", {C("NAME", IntfOper_GE, "QM1")}, true},
      {"text strict lower bound", {C("NAME", IntfOper_GT, "QM1")}, false},
      {"signed equal", {C("COUNT", IntfOper_EQ, "5")}, true},
      {"signed below", {C("COUNT", IntfOper_LT, "6")}, true},
      {"signed upper bound", {C("COUNT", IntfOper_LE, "4")}, false},
      {"signed against negative", {C("COUNT", IntfOper_GT, "-1")}, true},
      {"unsigned beyond int32", {C("SIZE", IntfOper_GT, "3000000000")}, true},
      {"unsigned equal", {C("SIZE", IntfOper_EQ, "4000000000")}, true},
      {"integer column, text value matches nothing", {C("COUNT", IntfOper_NE, "abc")}, false},
      {"AND within a group", {C("NAME", IntfOper_EQ, "QM1"), C("COUNT", IntfOper_EQ, "6")}, false},
      {"OR across groups", {C("NAME", IntfOper_EQ, "QM2"), C("COUNT", IntfOper_EQ, "5", true)}, true},
      {"OR, no group holds",
       {C("NAME", IntfOper_EQ, "QM2"), C("COUNT", IntfOper_EQ, "6", true)},
       false},
      {"request parameter does not filter", {C("PARMA", IntfOper_EQ, "LAST;ROWS;3")}, true},
      {"names are case-sensitive", {C("name", IntfOper_EQ, "QM2")}, true},
      {"UTF-8 equal", {C("UTEXT", IntfOper_EQ, "h\xC3\xA9")}, true},
      {"UTF-8 value cut on a character boundary",
       {C("UTEXT", IntfOper_EQ, "h\xC3\xA9  \xC3\xA9")},
       true},
  };
  for (const FilterCase& c : cases) {
    auto table = Open(c.conditions);
    // A nonzero result means the row passes the filter, despite the method's name.
    EXPECT_EQ(table->CheckForException(reinterpret_cast<char*>(&row)) != 0, c.accepted) << c.what;
  }
}

TEST_F(WygozTest, text_column_ends_at_its_first_zero_byte) {
  auto table = Open({C("NAME", IntfOper_EQ, "AB")});
  ToyRow row = MakeToyRow("AB", 1);
  row.name[2] = '\0';
  // This byte lies behind the terminator; if it were compared, the row would no longer equal AB.
  row.name[3] = 'X';
  EXPECT_NE(table->CheckForException(reinterpret_cast<char*>(&row)), 0u);
}

TEST_F(WygozTest, filter_info_hands_out_each_condition_then_starts_over) {
  auto table = Open({C("NAME", IntfOper_EQ, "QM1"), C("COUNT", IntfOper_GE, "-7", true),
                     C("PARMA", IntfOper_EQ, "FIRST;ROWS;2")});
  FLT1_FILTERINFO* f = nullptr;
  ASSERT_EQ(table->GetFilterInfo(&f), 0);
  EXPECT_STREQ(f->attributeName, "NAME");
  EXPECT_EQ(f->valueLength, 3);
  EXPECT_EQ(std::string(f->value, 3), "QM1");
  EXPECT_EQ(f->logicalConnector, FLT1_AND);
  ASSERT_EQ(table->GetFilterInfo(&f), 0);
  EXPECT_EQ(f->compareCode, IntfOper_GE);
  EXPECT_EQ(f->logicalConnector, FLT1_OR);
  // An integer condition is handed out as four binary bytes, not as the text -7. The assertion
  // stops the test before the copy could read past a shorter value.
  ASSERT_EQ(f->valueLength, 4);
  std::int32_t v;
  std::memcpy(&v, f->value, 4);
  EXPECT_EQ(v, -7);
  ASSERT_EQ(table->GetFilterInfo(&f), 0);
  EXPECT_EQ(std::string(f->value, f->valueLength), "FIRST;ROWS;2");
  // The end of the walk is reported once; the call after it begins again at the first condition.
  EXPECT_NE(table->GetFilterInfo(&f), 0);
  EXPECT_EQ(table->GetFilterInfo(&f), 0);  // a new walk
}

TEST_F(WygozTest, insert_row_copies_and_grows_by_the_allocation_default) {
  auto table = Open({});
  ToyRow row = MakeToyRow("A", 1);
  EXPECT_EQ(table->NumRowsAllocated(), 0u);
  for (int i = 0; i < 3; ++i) {
    row.count = i;
    ASSERT_EQ(table->InsertRow(reinterpret_cast<char*>(&row)), 0u);
  }
  // Data(2) must still show 2; a table that kept the caller's pointer would show 99.
  row.count = 99;  // the caller's buffer is its own again
  EXPECT_EQ(table->NumDataItems(), 3u);
  EXPECT_EQ(table->NumRowsAllocated(), 4u);
  ToyRow back;
  std::memcpy(&back, table->Data(2), sizeof back);
  EXPECT_EQ(back.count, 2);
  // Index 3 is within the four allocated rows but past the three stored, so it gives null.
  EXPECT_EQ(table->Data(3), nullptr);
  table->ClearCount();
  EXPECT_EQ(table->NumDataItems(), 0u);
}

TEST_F(WygozTest, injected_insert_failure_hits_only_the_kth_call) {
  auto table = Open({});
  // Calls count from 1 and the failure strikes once: the second insert stores nothing, the third
  // works again.
  table->FailInsertRowAt(2, 0x77);
  ToyRow row = MakeToyRow("A", 1);
  EXPECT_EQ(table->InsertRow(reinterpret_cast<char*>(&row)), 0u);
  EXPECT_EQ(table->InsertRow(reinterpret_cast<char*>(&row)), 0x77u);
  EXPECT_EQ(table->InsertRow(reinterpret_cast<char*>(&row)), 0u);
  EXPECT_EQ(table->NumDataItems(), 2u);
}

TEST_F(WygozTest, add_data_stops_at_the_first_failed_insert) {
  auto table = Open({C("COUNT", IntfOper_NE, "2")});
  std::vector<ToyRow> rows = {MakeToyRow("A", 1), MakeToyRow("B", 2), MakeToyRow("C", 3),
                              MakeToyRow("D", 4)};
  // Filtered rows do not count as insert calls, so call 2 is row C although it is the third row.
  table->FailInsertRowAt(2, 0x55);
  // Row B is filtered, C fails, D is never offered.
  EXPECT_EQ(table->AddData(reinterpret_cast<char*>(rows.data()), 4), 0x55u);
  EXPECT_EQ(table->NumDataItems(), 1u);
}

TEST_F(WygozTest, dispatch_sends_rows_to_the_sink_or_fails_as_told) {
  std::vector<std::string> seen;
  RequestDetail r;
  r.sink = [&](const wygoz&, const char* rows, int count, unsigned size) {
    // Rows arrive back to back, size bytes each. Passing the length keeps zero bytes inside a row.
    for (int i = 0; i < count; ++i) seen.emplace_back(rows + i * size, size);
    return 0u;
  };
  ToyTable table(&r, nullptr, nullptr);
  ToyRow row = MakeToyRow("A", 1);
  table.InsertRow(reinterpret_cast<char*>(&row));
  EXPECT_EQ(table.Dispatch(), 0u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::memcmp(seen[0].data(), &row, sizeof row), 0);
  // A forced status is returned without calling the sink, so seen keeps its single row.
  table.SetDispatchStatus(9);
  EXPECT_EQ(table.Dispatch(), 9u);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WygozTest, request_properties_come_from_the_request) {
  RequestDetail r;
  r.table = "TOY";
  r.sampleType = IntfSample_Situation;
  r.interval = 30;
  r.destinationNode = "NODE1";
  ToyTable table(&r, nullptr, nullptr);
  EXPECT_STREQ(table.TableName(), "TOY");
  EXPECT_STREQ(table.ApplicationName(), "VYD");
  EXPECT_EQ(table._get_sampletype(), IntfSample_Situation);
  EXPECT_EQ(table._get_interval(), 30);
  // A situation name left unset reads as null, not as an empty string.
  EXPECT_EQ(table.SituationName(), nullptr);
  EXPECT_STREQ(table.DestinationNode(), "NODE1");
  // NodeStatusRequest reads Interval() after each sample, so a change made here sets its next
  // wait.
  table._set_interval(600);
  EXPECT_EQ(table.Interval(), 600);
  ColumnInfo info{};
  EXPECT_EQ(table.GetColumnInfoByName("COUNT", &info), 0u);
  EXPECT_EQ(info.offset, 8);
  // CheckConditions relies on this nonzero result to refuse a condition on an unknown column.
  EXPECT_NE(table.GetColumnInfoByName("ORIGINNODE", &info), 0u);
}

}  // namespace
