// Every table of the agent can be reached: registered through the prompt's
// "register" as the framework's loader would, sampled with no conditions
// against the running sample queue manager, and closed again (the sanitizer
// build reports anything a table leaves behind). The list is the generated
// one, so a table added later is covered without touching this test.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "live_sample_fixture.h"
#include "tables/gen/vyd_all_tables.h"

namespace {

class AllTables : public livetest::LiveSample {};

std::size_t OriginOffset(const TableDescription& description) {
  for (unsigned i = 0; i < description.numColumns; ++i)
    if (std::strcmp(description.columns[i].name, "originnode") == 0) return description.columns[i].offset;
  ADD_FAILURE() << description.table << " has no origin node column";
  return 0;
}

TEST_F(AllTables, every_table_registers_samples_and_closes) {
  static_assert(kVydTableCount == 52);
  for (const VydTableEntry& entry : kVydTables) GOZ_OfferTable(entry.table, entry.init);
  std::set<std::string> names;
  std::set<std::string> answered;
  for (const VydTableEntry& entry : kVydTables) {
    const std::string table = entry.table;
    SCOPED_TRACE(table);
    names.insert(table);
    EXPECT_EQ(vog::ExecuteLine("register " + table), "OK " + table + " registered\n");
    EXPECT_EQ(vog::ExecuteLine("register " + table), "OK " + table + " already registered\n");
    ASSERT_NE(vog::FindTable(table), nullptr);

    const TableDescription& description = entry.description();
    {
      vog::TestRequest request(table);
      ASSERT_TRUE(request.ok());
      for (int sample = 0; sample < 2; ++sample) {
        const std::vector<std::string> rows = request.Sample();
        if (!rows.empty()) answered.insert(table);
        for (const std::string& row : rows) {
          ASSERT_EQ(row.size(), description.rowSize);
          // Tables whose rows carry the origin columns name the agent's node.
          if (entry.setOriginColumns != nullptr) {
            EXPECT_EQ(row.substr(OriginOffset(description), 128), std::string(origin_->OriginNode(), 128));
          }
        }
      }
      request.Close();
      EXPECT_FALSE(request.ok());
    }
    // The prompt's own road: open, one sample, close.
    const std::string answer = vog::ExecuteLine("sample " + table);
    EXPECT_EQ(answer.rfind("TABLE " + table + " ROWS ", 0), 0u) << answer.substr(0, 200);
    const std::size_t last = answer.rfind("\nOK ", answer.size() - 2);
    EXPECT_NE(last, std::string::npos) << answer.substr(0, 200);
  }
  EXPECT_EQ(names.size(), 52u);
  // Tables that answer with rows from the running queue manager alone.
  for (const char* table : {"QMANAGER", "QMAN_DEF", "QMCURSTAT", "QMLSSTATUS", "QMCONNAPP", "QMCONNOBJ", "QMAPPTOP"})
    EXPECT_EQ(answered.count(table), 1u) << table;
  // Every registration is listed by the prompt.
  EXPECT_NE(vog::ExecuteLine("tables").find("OK 52 tables"), std::string::npos);
}

}  // namespace
