// An error-log sample pushed by the collector becomes a QMERRLOG row for
// every open request: the sample is laid out like the row, and the row is
// filled through the sample's copiers with the column widths.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "../errlog_world.h"
#include "tables/gen/vyd_qmerrlog.h"
#include "vog/harness.h"

using errlogtest::Entry;
using errlogtest::LocaleScope;
using errlogtest::World;

namespace {

// A field added or widened in only one of the two types changes the size or moves the fields
// behind it, and the build stops here instead of columns being read from the wrong place.
static_assert(sizeof(ErrorLogSample) == sizeof(vyd_qmerrlog_row));
static_assert(offsetof(ErrorLogSample, LogDateTime) == offsetof(vyd_qmerrlog_row, log_dttm));
static_assert(offsetof(ErrorLogSample, MsgId) == offsetof(vyd_qmerrlog_row, msg_id));
static_assert(offsetof(ErrorLogSample, InvolvedObj) == offsetof(vyd_qmerrlog_row, inv_obj));
static_assert(offsetof(ErrorLogSample, uMsgText) == offsetof(vyd_qmerrlog_row, umsg_text));
static_assert(offsetof(ErrorLogSample, HostName) == offsetof(vyd_qmerrlog_row, msg_host));

// Unlike a cut-and-fill helper this needs `s` to be no longer than `width`; the unsigned
// subtraction would wrap otherwise.
std::string Padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

// What the QMERRLOG table does with a pushed sample.
class QmerrlogTable : public ErrLogTable {
 public:
  void emitEvent(const ErrorLogSample& s) override {
    vyd_qmerrlog_row row;
    // Columns that no copier fills are left blank.
    std::memset(&row, ' ', sizeof row);
    const std::string origin = Padded("QM1::VYD", 128), qm = Padded("QM1", 48), host = Padded("agenthost", 48);
    row.SetOriginColumns(origin.c_str(), qm.c_str(), host.c_str());
    // Each copier is given the size of its own target column, so the widths follow the row type.
    s.copyLogDateTime(row.log_dttm, sizeof row.log_dttm);
    s.copyMsgId(row.msg_id, sizeof row.msg_id);
    s.copyMsgText(row.msg_text, sizeof row.msg_text);
    s.copyExplan(row.explan, sizeof row.explan);
    s.copyUserAction(row.user_act, sizeof row.user_act);
    s.copyInvolvedObj(row.inv_obj, sizeof row.inv_obj);
    s.copyuMsgText(row.umsg_text, sizeof row.umsg_text);
    s.copyuExplan(row.uexplan, sizeof row.uexplan);
    s.copyuUserAction(row.uuser_act, sizeof row.uuser_act);
    s.copyMsgHost(row.msg_host, sizeof row.msg_host);
    EventArrived_vyd_qmerrlog(reinterpret_cast<char*>(&row), 1);
  }
};

TEST(ErrLogTable, a_new_entry_reaches_every_open_qmerrlog_request) {
  vog::ResetForTest();
  ASSERT_EQ(vyd_qmerrlog_init(), 0u);
  vog::TestRequest request("QMERRLOG");
  ASSERT_TRUE(request.ok());
  World world;
  LocaleScope plain(nullptr);
  QmerrlogTable table;
  // The table is shared by all collectors and is a local here, so it is taken out again before it
  // goes out of scope.
  ErrLogCollector::SetTable(&table);
  ErrLogCollector c("QM1");
  World::Write(world.First(), Entry("AZB0OLD"));
  // The first read passes over what the log already holds. Only the entry appended afterwards is
  // pushed, hence one row and not two.
  c.read();
  World::Append(world.First(), Entry("AZB9050I", "Channel 'TO.QM2' ended."));
  c.read();
  ErrLogCollector::SetTable(nullptr);
  auto rows = request.Pushed();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), sizeof(vyd_qmerrlog_row));
  const auto* row = reinterpret_cast<const vyd_qmerrlog_row*>(rows[0].data());
  EXPECT_EQ(std::string(row->msg_id, 12), "AZB9050I    ");
  // The object name is the one quoted in the message text.
  EXPECT_EQ(std::string(row->inv_obj, 6), "TO.QM2");
  // Century digit 1, then 26-12-14, 22:15:00 and three digits of fraction.
  EXPECT_EQ(std::string(row->log_dttm, 16), "1261214221500000");
  EXPECT_EQ(std::string(row->qmname, 3), "QM1");
  request.Close();
  vog::ResetForTest();
}

}  // namespace
