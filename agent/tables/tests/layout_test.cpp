// The descriptions against the published catalogues: every table's column
// count, row size, allocation default and variant, every column's name,
// type, length and offset, and the row rule that places them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tables/gen/vyd_all_tables.h"
#include "tables/gen/vyd_qmanager.h"
#include "tables/gen/vyd_qmch_sh.h"
#include "tables/gen/vyd_qmev_det.h"
#include "tables/gen/vyd_qmq_sh.h"
#include "tables/gen/vyd_qmzbimdet.h"
#include "tables/gen/vyd_rnodests.h"
#include "vog/harness.h"

namespace {

// Holds the generated tables against two other sources: the published figures listed here and the
// description files read from disk. Find links a published entry to its generated one by name,
// while ReadDescription supplies the columns that are compared one by one with the generated
// catalogue. Further tests run the origin setters on raw row buffers and check a few record
// offsets. The last one registers each table, opens it through the harness and asks the live
// object for the same figures.
struct Published {
  const char* table;
  unsigned columns;
  unsigned rowSize;
  unsigned allocation;
  bool traced;
};

// The table list as published for the agent.
// The accounting, statistics and publish/subscribe tables: their table
// files all trace at level "VOG130", the traced QMSUBDEF included.
const std::set<std::string> kStatisticsAndPubSub = {
    "QMZBISTAT", "QMZBIACCT", "QMQ_ACCT", "QMQ_STAT", "QMCH_STAT", "QMZBIMDET", "QMZBICDET", "QMSUBDEF",
    "QMTPCST",   "QMTPCDEF",  "QMTPCSUB", "QMTPCPUB", "QMSUBST",   "QMATTR",    "QMPUBSUB"};

// Each entry gives column count, row size in bytes, default allocation and whether the table is
// the traced variant. RNODESTS, for example, has 13 columns in a row of 220 bytes, allocates 1 and
// is not traced.
const Published kPublished[] = {
    {"QMANAGER", 106, 796, 90, false},  {"QMAN_DEF", 78, 944, 6, true},
    {"QMEVENTC", 13, 436, 5, false},    {"QMEVENTH", 16, 2744, 5, false},
    {"QMEV_DET", 74, 1064, 5, true},    {"QMEVENTP", 13, 688, 5, false},
    {"QMERRLOG", 13, 3820, 5, true},    {"QMACTLOG", 14, 1532, 10, false},
    {"QMMSG_SUM", 42, 924, 5, false},   {"QMMSG_DET", 40, 596, 5, false},
    {"QMMSG_DATA", 19, 632, 6, false},  {"QMMSG_DEL", 10, 412, 5, false},
    {"QMMSG_RET", 10, 412, 6, false},   {"QMCOMMAND", 5, 452, 5, false},
    {"QMMSG_STAT", 29, 532, 6, false},  {"RNODESTS", 13, 220, 1, false},
    {"QMCURSTAT", 16, 1436, 5, true},   {"QMLSSTATUS", 20, 1180, 5, false},
    {"QMCONNAPP", 30, 1136, 10, false}, {"QMCONNOBJ", 18, 1052, 10, false},
    {"QMAPPTOP", 22, 556, 10, false},   {"QMQUEUE", 25, 932, 6, false},
    {"QMQ_DEF", 42, 844, 6, false},     {"QMQ_DATA", 35, 912, 10, false},
    {"QMQUEUES", 50, 844, 6, false},    {"QMNAMELS", 9, 1636, 5, false},
    {"QMQ_SH", 50, 604, 5, false},      {"QMQ_LH", 51, 612, 5, false},
    {"QMCH_SH", 52, 924, 5, false},     {"QMCH_LH", 53, 932, 5, false},
    {"QMCHANNEL", 22, 1044, 6, false},  {"QMCHANS", 58, 980, 6, false},
    {"QMCH_DEF", 33, 988, 6, false},    {"QMCH_DATA", 20, 976, 10, false},
    {"QMQ_HDL_ST", 29, 1036, 10, true}, {"QMQ_QU_ST", 16, 364, 1, false},
    {"QMCHAN_ST", 64, 1576, 10, false}, {"QMZBISTAT", 68, 556, 6, false},
    {"QMZBIACCT", 64, 916, 6, false},   {"QMQ_ACCT", 59, 676, 6, false},
    {"QMQ_STAT", 45, 520, 6, false},    {"QMCH_STAT", 31, 696, 6, false},
    {"QMZBIMDET", 11, 192, 5, false},   {"QMZBICDET", 23, 240, 5, false},
    {"QMSUBDEF", 29, 1172, 10, true},   {"QMTPCST", 24, 980, 10, false},
    {"QMTPCDEF", 29, 1120, 10, false},  {"QMTPCSUB", 22, 896, 10, false},
    {"QMTPCPUB", 8, 588, 10, false},    {"QMSUBST", 12, 632, 10, false},
    {"QMATTR", 9, 712, 10, false},      {"QMPUBSUB", 5, 232, 10, false},
};

// One column line of a description. The two flags come from the same optional last word, so at
// most one of them is set.
struct DescribedColumn {
  std::string name;
  unsigned type, length, offset;
  bool utf8Test;
  bool hexTest;
};

// Reads a description file the way the generator does (only what we check).
std::vector<DescribedColumn> ReadDescription(const std::string& table) {
  std::string lower;
  // The cast matters because tolower is undefined for negative char values.
  for (char c : table) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A file that cannot be opened yields no columns rather than an error here. The caller notices
  // it when the column count differs.
  std::ifstream in(std::string(VYD_TABLE_DESCRIPTIONS_DIR) + "/" + lower + ".table");
  std::vector<DescribedColumn> cols;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key != "column") continue;
    DescribedColumn c;
    std::string at, flag;
    // The flag may be missing, which leaves it empty. A trailing remark puts "#" there, which sets
    // neither test.
    words >> c.name >> c.type >> c.length >> at >> flag;
    // Skips the leading "@", so "@8" gives 8. A column line without an offset makes substr throw,
    // which fails the test.
    c.offset = static_cast<unsigned>(std::stoul(at.substr(1)));
    c.utf8Test = flag == "utf8-test";
    c.hexTest = flag == "hex-test";
    cols.push_back(c);
  }
  return cols;
}

// Returns a pointer into kVydTables, or null when no generated table has exactly this name.
const VydTableEntry* Find(const std::string& table) {
  for (const VydTableEntry& e : kVydTables)
    if (table == e.table) return &e;
  return nullptr;
}

TEST(Layout, every_published_table_is_generated_with_its_sizes) {
  // The loop below only looks from the published list to the generated one. With both counts equal
  // and the published names distinct, a generated table that was never published cannot slip
  // through.
  ASSERT_EQ(kVydTableCount, 52u);
  ASSERT_EQ(sizeof kPublished / sizeof kPublished[0], 52u);
  for (const Published& p : kPublished) {
    const VydTableEntry* e = Find(p.table);
    ASSERT_NE(e, nullptr) << p.table;
    const TableDescription& d = e->description();
    EXPECT_STREQ(d.table, p.table);
    EXPECT_STREQ(d.application, "VYD");
    EXPECT_EQ(d.numColumns, p.columns) << p.table;
    EXPECT_EQ(d.rowSize, p.rowSize) << p.table;
    EXPECT_EQ(d.allocationDefault, p.allocation) << p.table;
    EXPECT_EQ(d.tracedVariant, p.traced) << p.table;
    // Level "1.2" needs both the traced variant and a table outside the statistics and
    // publish/subscribe set. QMAN_DEF gets "1.2", whereas QMSUBDEF is traced but in the set and
    // gets "VOG130", as does the untraced QMANAGER.
    bool level12 = p.traced && !kStatisticsAndPubSub.count(p.table);
    EXPECT_STREQ(d.traceLevel, level12 ? "1.2" : "VOG130") << p.table;
  }
}

TEST(Layout, catalogue_follows_the_row_rule_and_matches_the_description) {
  std::set<std::string> padded;
  for (const VydTableEntry& e : kVydTables) {
    const TableDescription& d = e.description();
    std::vector<DescribedColumn> described = ReadDescription(d.table);
    // Must stop the test on a mismatch, because the loop indexes both column lists with the same
    // i.
    ASSERT_EQ(described.size(), d.numColumns) << d.table;
    // Where the next column would start if columns followed each other without gaps. It is
    // computed from the lengths alone, so the catalogue's offsets are checked against the rule and
    // not just against the file.
    unsigned offset = 0;
    for (unsigned i = 0; i < d.numColumns; ++i) {
      const TableColumn& c = d.columns[i];
      const DescribedColumn& w = described[i];
      EXPECT_EQ(c.name, w.name) << d.table;
      EXPECT_EQ(c.type, w.type) << d.table << "." << c.name;
      EXPECT_EQ(c.length, w.length) << d.table << "." << c.name;
      EXPECT_EQ(c.offset, w.offset) << d.table << "." << c.name;
      // Without a flag a column is tested as its own type. The utf8-test flag changes that to 12
      // and hex-test to kHexTextTest.
      EXPECT_EQ(c.testType, w.utf8Test ? 12u : (w.hexTest ? kHexTextTest : c.type)) << d.table << "." << c.name;
      std::string upper;
      for (char ch : w.name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(c.attribute, upper);
      // Integers start at the next multiple of 4; text runs on.
      if (c.type == 3 || c.type == 4) {
        EXPECT_EQ(c.length, 4u);
        if (offset % 4 != 0) {
          // An integer may only be pushed up by exactly two bytes: after a 6-byte text 6 % 4 is 2,
          // and the integer goes to 8. A remainder of 1 or 3 would mean a text of odd length
          // before it.
          EXPECT_EQ(offset % 4, 2u) << d.table << "." << c.name;
          padded.insert(d.table);
          offset += 4 - offset % 4;
        }
      }
      EXPECT_EQ(c.offset, offset) << d.table << "." << c.name;
      offset += c.length;
    }
    // The last column must end exactly at the row size, so padding at the end of a row is not
    // accepted.
    EXPECT_EQ(offset, d.rowSize) << d.table;
    EXPECT_EQ(d.rowSize % 4, 0u) << d.table;
  }
  // QMACTLOG's user id takes the two bytes that were padding: it holds the
  // whole 12-character id.
  const std::set<std::string> expected = {"QMAN_DEF", "QMEV_DET", "QMMSG_DET", "QMQ_DEF", "QMCH_DEF"};
  // Together the two loops require the padded tables to be exactly these five: this one finds a
  // table that lost its padding, the next one a table that gained some.
  for (const std::string& t : expected) EXPECT_TRUE(padded.count(t)) << t;
  for (const std::string& t : padded) {
    // Outside the five published ones, padding may only occur in the tables of
    // the statistics and publish/subscribe set.
    if (!expected.count(t)) ADD_FAILURE() << "unexpected padding in " << t;
  }
}

// Gathers the text columns (type 9) whose test type is 12 from all tables. Comparing whole sets
// makes an added column fail as well as a missing one.
TEST(Layout, utf8_tested_columns_are_the_three_published_ones) {
  std::set<std::string> tested;
  for (const VydTableEntry& e : kVydTables) {
    const TableDescription& d = e.description();
    for (unsigned i = 0; i < d.numColumns; ++i)
      if (d.columns[i].type == 9 && d.columns[i].testType == 12)
        tested.insert(std::string(d.table) + "." + d.columns[i].name);
  }
  EXPECT_EQ(tested, (std::set<std::string>{"QMEVENTH.uev_resrc", "QMEVENTP.uev_resrc",
                                           "QMEV_DET.uparm_val"}));
}

// The name must match in full and in case. Null means the table has no such column, which the
// origin test uses to tell which tables should have a setter.
const TableColumn* ColumnNamed(const TableDescription& d, const char* name) {
  for (unsigned i = 0; i < d.numColumns; ++i)
    if (std::string(d.columns[i].name) == name) return &d.columns[i];
  return nullptr;
}

// Only row records with all three origin columns have the setter.
template <class Row>
constexpr bool kHasOriginSetter = requires(Row r) { r.SetOriginColumns("", "", ""); };
// Checked at compile time: a record without the member makes the requires expression false instead
// of breaking the build, so both outcomes can be asserted.
static_assert(kHasOriginSetter<vyd_qmq_sh_row> && kHasOriginSetter<vyd_qmch_sh_row>);
static_assert(!kHasOriginSetter<vyd_rnodests_row> && !kHasOriginSetter<vyd_qmzbimdet_row>);

TEST(Layout, origin_setter_writes_only_the_origin_columns_of_each_table) {
  // Each text fills its column completely, leaving no room for a terminator, and each uses its own
  // letter, so swapped columns show up.
  const std::string node(128, 'N'), qm(48, 'Q'), host(48, 'H');
  for (const VydTableEntry& e : kVydTables) {
    const TableDescription& d = e.description();
    const TableColumn* cols[] = {ColumnNamed(d, "originnode"), ColumnNamed(d, "qmname"),
                                 ColumnNamed(d, "host_name")};
    bool all = cols[0] && cols[1] && cols[2];
    // The setter must be null unless all three columns exist. A table with only one or two of them
    // must not offer it.
    EXPECT_EQ(e.setOriginColumns != nullptr, all) << d.table;
    if (!all) continue;
    // Exactly the row size, so a write past the row is caught.
    std::vector<char> row(d.rowSize, '~');
    e.setOriginColumns(row.data(), node.c_str(), qm.c_str(), host.c_str());
    std::string expected(d.rowSize, '~');
    // Each replacement has the length of the part it replaces, so the expected row keeps its size
    // and the other bytes keep the "~" fill. Comparing whole rows then reveals a stray write in
    // any other column.
    expected.replace(cols[0]->offset, 128, node);
    expected.replace(cols[1]->offset, 48, qm);
    expected.replace(cols[2]->offset, 48, host);
    EXPECT_EQ(std::string(row.begin(), row.end()), expected) << d.table;
  }
  vyd_qmch_sh_row row;
  // Zeroed first, so that a column the setter leaves alone reads as 48 zero bytes below.
  std::memset(&row, 0, sizeof row);
  row.SetOriginColumns(node.c_str(), nullptr, host.c_str());
  EXPECT_EQ(std::string(row.host_name, 48), host);
  EXPECT_EQ(std::string(row.qmname, 48), std::string(48, '\0')) << "a null field leaves its column";
}

TEST(Layout, row_records_match_the_catalogue_byte_for_byte) {
  // Spot checks beyond the generated static_asserts.
  EXPECT_EQ(sizeof(vyd_qmanager_row), 796u);
  EXPECT_EQ(offsetof(vyd_qmanager_row, commandq), 748u);
  EXPECT_EQ(offsetof(vyd_qmev_det_row, uparm_val), 800u);
  EXPECT_EQ(offsetof(vyd_rnodests_row, sysname), 184u);
  EXPECT_EQ(sizeof(vyd_rnodests_row{}.sampleno), 4u);
}

}  // namespace

namespace {

// Takes each table through registration, opening and sampling, and compares what the live object
// reports with the static description.
TEST(Layout, every_table_registers_opens_and_answers_its_catalogue) {
  vog::ResetForTest();
  for (const VydTableEntry& e : kVydTables) {
    const TableDescription& d = e.description();
    // The table's init has to run before the request that opens the table by name.
    ASSERT_EQ(e.init(), 0u) << d.table;
    vog::TestRequest req(d.table);
    ASSERT_TRUE(req.ok()) << d.table;
    wygoz* o = req.object();
    EXPECT_STREQ(o->TableName(), d.table);
    EXPECT_EQ(o->NumColumns(), d.numColumns);
    EXPECT_EQ(o->RowSize(), d.rowSize);
    EXPECT_EQ(o->AllocationDefault(), d.allocationDefault);
    // Filled with marker values so that a refused call can be seen to leave the structure as it
    // was.
    ColumnInfo info{"x", 1, 1, 1};
    // Valid column numbers run from 0 to numColumns - 1. The first number past the end and -1 are
    // both refused with the same code, and the name must still be "x" afterwards.
    EXPECT_EQ(o->GetColumnInfo(&info, static_cast<int>(d.numColumns)), 0x21060007u);
    EXPECT_EQ(o->GetColumnInfo(&info, -1), 0x21060007u);
    EXPECT_STREQ(info.name, "x");
    ASSERT_EQ(o->GetColumnInfo(&info, static_cast<int>(d.numColumns - 1)), 0u);
    EXPECT_STREQ(info.name, d.columns[d.numColumns - 1].name);
    // The last column reaches the end of the row, which ties the live offsets to the row size
    // reported above.
    EXPECT_EQ(info.offset + info.length, d.rowSize) << d.table;
    // Without a monitored queue manager every table answers no rows, except
    // the node-status table, whose one row describes the agent itself.
    EXPECT_EQ(req.Sample().size(), std::string(d.table) == "RNODESTS" ? 1u : 0u) << d.table;
  }
  // Clears the harness again, so that the tables registered here do not carry over into later
  // tests.
  vog::ResetForTest();
}

}  // namespace
