// QMERRLOG rows from the error-log collector: each new entry is pushed to the
// open requests as a blank-padded row with the origin columns, and a sample
// answers the collector's kept entries, oldest first.
#include <gtest/gtest.h>

#include <string>

#include "../../history/tests/errlog_world.h"
#include "engine/VYD_FindOriginNode.h"
#include "tables/agents/vyd_qmerrlog_agent.h"
#include "vog/harness.h"

using errlogtest::Entry;
using errlogtest::LocaleScope;
using errlogtest::World;

namespace {

std::string Padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

const vyd_qmerrlog_row& Row(const std::string& bytes) {
  EXPECT_EQ(bytes.size(), sizeof(vyd_qmerrlog_row));
  return *reinterpret_cast<const vyd_qmerrlog_row*>(bytes.data());
}

class ErrLogRows : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    ASSERT_EQ(vyd_qmerrlog_init(), 0u);
  }
  void TearDown() override {
    g_errLogCollector.store(nullptr);
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
  }
  // A collector past its first read, with the table installed.
  static void Start(ErrLogCollector& c, World& world) {
    VYD_InstallErrLogTable();
    World::Write(world.First(), Entry("AZB0OLD"));
    c.read();
  }
  VYD_Originnode_Data* origin_ = nullptr;
};

TEST_F(ErrLogRows, new_entries_are_pushed_as_padded_rows_to_open_requests) {
  World world(10, 0);  // keeps nothing: pushes still happen
  LocaleScope plain(nullptr);
  vog::TestRequest request("QMERRLOG");
  ASSERT_TRUE(request.ok());
  ErrLogCollector c("QM1");
  Start(c, world);
  World::Append(world.First(), Entry("AZB9050I", "Channel 'TO.QM2' ended."));
  World::Append(world.First(), Entry("AZB9999E"));
  c.read();

  const auto rows = request.Pushed();
  ASSERT_EQ(rows.size(), 2u);
  const vyd_qmerrlog_row& row = Row(rows[0]);
  EXPECT_EQ(std::string(row.originnode, 128), std::string(origin_->OriginNode(), 128));
  EXPECT_EQ(std::string(row.qmname, 48), Padded("QM1", 48));
  EXPECT_EQ(std::string(row.host_name, 48), std::string(origin_->HostName(), 48));
  EXPECT_EQ(std::string(row.log_dttm, 16), "1261214221500000");
  EXPECT_EQ(std::string(row.msg_id, 12), Padded("AZB9050I", 12));
  EXPECT_EQ(std::string(row.msg_text, 128), Padded("Channel 'TO.QM2' ended.", 128));
  EXPECT_EQ(std::string(row.inv_obj, 64), Padded("TO.QM2", 64));
  EXPECT_EQ(std::string(row.msg_host, 48), Padded("box1", 48));
  EXPECT_EQ(std::string(row.uexplan, 1024), std::string(1024, ' '));  // plain mode: no UTF-8 forms
  EXPECT_EQ(std::string(Row(rows[1]).msg_id, 12), Padded("AZB9999E", 12));

  g_errLogCollector.store(&c);
  EXPECT_TRUE(request.Sample().empty());  // nothing kept
}

TEST_F(ErrLogRows, a_sample_answers_the_kept_entries_oldest_first) {
  World world(10, 2);
  LocaleScope plain(nullptr);
  vog::TestRequest request("QMERRLOG");
  ASSERT_TRUE(request.ok());
  ErrLogCollector c("QM1");
  Start(c, world);
  for (const char* id : {"AZB0001I", "AZB0002I", "AZB0003I"}) World::Append(world.First(), Entry(id));
  c.read();
  EXPECT_TRUE(request.Sample().empty());  // no collector running yet

  g_errLogCollector.store(&c);
  const auto rows = request.Sample();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::string(Row(rows[0]).msg_id, 12), Padded("AZB0002I", 12));
  EXPECT_EQ(std::string(Row(rows[1]).msg_id, 12), Padded("AZB0003I", 12));
  EXPECT_EQ(std::string(Row(rows[1]).qmname, 3), "QM1");

  // A refused row does not hold back the next one.
  request.FailInsertRowAt(1);
  const auto rest = request.Sample();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(std::string(Row(rest[0]).msg_id, 12), Padded("AZB0003I", 12));
}

}  // namespace
