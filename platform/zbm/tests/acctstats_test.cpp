// Accounting and statistics messages of the in-process queue manager.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/autostart.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/pcf.h"
#include "zbm/zbm.h"

namespace {

const char* const kQm = "SAMPLE.QM";

// Decodes whatever the queue holds at this moment, so the polling loop below can replace its
// vector on each pass. A missing queue and a message that fails to decode give no error, just
// fewer entries, so check the size before indexing the result.
std::vector<zbm::pcf::Message> Messages(const char* queue) {
  std::vector<zbm::pcf::Message> out;
  auto contents = zbm::QueueContents(kQm, queue);
  if (!contents) return out;
  for (const auto& m : *contents) {
    zbm::pcf::Message d;
    // The false says the bytes are little-endian. AdminClient passes the result of IsBigEndian in
    // the same place.
    if (zbm::pcf::Decode(m.data.data(), m.data.size(), false, d)) out.push_back(d);
  }
  return out;
}

TEST(AccountingStatistics, sample_workload_and_command_server_as_the_attributes_ask) {
  zbm::Reset();
  win::registry_reset();
  std::string err;
  ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
  ASSERT_TRUE(zbm::StartWorkload(kQm, 50));
  std::vector<zbm::pcf::Message> accounting;
  // Waits for at most 100 rounds of 20 ms, about two seconds, and leaves as soon as four messages
  // are there.
  for (int i = 0; i < 100 && accounting.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    accounting = Messages("SYSTEM.ADMIN.ACCOUNTING.QUEUE");
  }
  // Stopped ahead of the assertions, because a failing ASSERT returns from the test at once and
  // would leave the workload running.
  zbm::StopWorkload();
  ASSERT_GE(accounting.size(), 4u);  // 167 and 168 for each round's connection
  EXPECT_EQ(accounting[0].header.command, 167);
  EXPECT_EQ(accounting[1].header.command, 168);
  const zbm::pcf::Param* puts = accounting[0].Find(735);
  ASSERT_NE(puts, nullptr);
  EXPECT_EQ(puts->type, zbm::pcf::kIntegerList);
  ASSERT_EQ(puts->ints.size(), 2u);
  EXPECT_GT(puts->ints[0], 0);
  ASSERT_NE(accounting[0].Find(748), nullptr);
  EXPECT_EQ(accounting[0].Find(748)->type, zbm::pcf::kInteger64List);
  EXPECT_EQ(accounting[0].Find(7006)->type, zbm::pcf::kByteString);
  EXPECT_EQ(accounting[0].Find(2705)->type, zbm::pcf::kString);  // disconnected
  int groups = 0;
  // The comparisons bind tighter than && and that binds tighter than +=, so a matching group adds
  // 1 and any other parameter adds 0.
  for (const auto& p : accounting[1].params) groups += p.type == zbm::pcf::kGroup && p.id == 8010;
  EXPECT_EQ(groups, 4);  // APP.IN, APP.OUT, APP.SMALL and QM2.APP.IN (the remote queue)

  // Statistics: the interval ends now; the channel instances are reported too.
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQm), 0);
  auto statistics = Messages("SYSTEM.ADMIN.STATISTICS.QUEUE");
  ASSERT_EQ(statistics.size(), 3u);
  EXPECT_EQ(statistics[0].header.command, 164);
  EXPECT_EQ(statistics[1].header.command, 165);
  EXPECT_EQ(statistics[2].header.command, 166);
  EXPECT_EQ(statistics[2].Find(732)->value, 4);  // four channel instances
  zbm::Reset();
}

// The accounting of a connection names it as every other report does, and
// counts each refused call as a failure whatever refused it.
TEST(AccountingStatistics, accounting_names_the_connection_and_counts_every_failure) {
  zbm::Reset();
  zbm::QueueManagerOptions o;
  o.attrs[133] = int32_t(1);  // API accounting on
  ASSERT_EQ(zbm::CreateQueueManager("QM1", o), 0);
  // This manager is built by hand, without the sample installation, so the queue that receives the
  // accounting has to exist before the disconnect.
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "SYSTEM.ADMIN.ACCOUNTING.QUEUE", 100), 0);
  ASSERT_EQ(zbm::DefineLocalQueue("QM1", "Q1", 5), 0);
  char name[48];
  zbm::SetField(name, "QM1");
  ZBHCONN hc = 0;
  ZBLONG cc, rc;
  ZBCONN(name, &hc, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  ASSERT_EQ(zbm::SetApplication(hc, "acct_app"), 0);
  // Fetched while the connection is open, because ZBDISC clears the handle and the record is
  // compared after that.
  const std::string connId = zbm::ConnectionId(hc);

  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO();
  ZBGMO gmo = zbm::NewGMO();
  ZBPUT(hc, 4711, &md, &pmo, 1, "x", &cc, &rc);
  EXPECT_EQ(rc, ZBRC_HOBJ_ERROR);
  ZBOD od = zbm::NewOD(ZBOT_Q, "NO.SUCH.Q");
  ZBPUT1(hc, &od, &md, &pmo, 1, "x", &cc, &rc);
  EXPECT_EQ(rc, ZBRC_UNKNOWN_OBJECT_NAME);
  char buf[8];
  ZBLONG len = 0;
  ZBGET(hc, 4711, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  EXPECT_EQ(rc, ZBRC_HOBJ_ERROR);
  // ZBCLOSE takes the handle by address, so the bad value needs a variable of its own.
  ZBHOBJ bad = 4711;
  ZBCLOSE(hc, &bad, 0, &cc, &rc);
  EXPECT_EQ(rc, ZBRC_HOBJ_ERROR);
  // The disconnect ends the connection's accounting, so the queue is read after it.
  ZBDISC(&hc, &cc, &rc);

  std::vector<zbm::pcf::Message> out;
  const auto stored = zbm::QueueContents("QM1", "SYSTEM.ADMIN.ACCOUNTING.QUEUE");
  ASSERT_TRUE(stored.has_value());
  for (const auto& m : *stored) {
    zbm::pcf::Message d;
    if (zbm::pcf::Decode(m.data.data(), m.data.size(), false, d)) out.push_back(d);
  }
  ASSERT_EQ(out.size(), 1u);
  const zbm::pcf::Message& a = out[0];
  EXPECT_EQ(a.header.command, 167);
  EXPECT_EQ(a.Find(7006)->text, connId);
  EXPECT_EQ(a.Find(3024)->text.substr(0, 8), "acct_app");
  // Each 1 here and below stems from one refused call above: the put on handle 4711, the put-one
  // to NO.SUCH.Q, the get and the close. None of them succeeded.
  EXPECT_EQ(a.Find(754)->value, 1);           // put
  EXPECT_EQ(a.Find(755)->value, 1);           // single put
  EXPECT_EQ(a.Find(725)->value, 1);           // get
  EXPECT_EQ(a.Find(757)->ints.at(0), 1);      // close of a queue
  zbm::Reset();
}

}  // namespace
