// The opt-in built-in installation and the demo workload.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>
#include <cstdlib>
#include <thread>

#include "admin_client.h"
#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/autostart.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/zbm.h"

namespace {

using zbm::pcf::Param;

int64_t Depth(const std::string& qmgr, const std::string& queue) {
  auto contents = zbm::QueueContents(qmgr, queue);
  return contents ? static_cast<int64_t>(contents->size()) : -1;
}

TEST(AutoStart, setting_names_what_would_be_started) {
  EXPECT_EQ("", zbm::AutoStartSource(nullptr));
  EXPECT_EQ("", zbm::AutoStartSource(""));
  EXPECT_EQ("", zbm::AutoStartSource("0"));
  EXPECT_EQ("sample", zbm::AutoStartSource("1"));  // no registry work path in tests
  std::string dir = zbm::SampleInstallationPath();
  EXPECT_EQ(dir + "/ZBS.INI", zbm::AutoStartSource(dir.c_str()));
  EXPECT_EQ("/x/ZBS.INI", zbm::AutoStartSource("/x/ZBS.INI"));
}

TEST(AutoStart, first_connect_starts_the_sample_installation_when_asked) {
  zbm::Reset();
  char name[48];
  zbm::SetField(name, "");
  ZBHCONN hc = 0;
  ZBLONG cc = 0, rc = 0;
  // Not asked yet: nothing exists and the connect fails.
  unsetenv("VYD_ZBM_BUILTIN");
  ZBCONN(name, &hc, &cc, &rc);
  EXPECT_EQ(ZBRC_Q_MGR_NAME_ERROR, rc);

  // The switch is read once, at the first connect that sees it; this test
  // owns the process's only chance.
  setenv("VYD_ZBM_BUILTIN", "1", 1);
  unsetenv("VYD_ZBM_WORKLOAD");
  zbm::AutoStartFromEnvironment();
  ZBCONN(name, &hc, &cc, &rc);
  unsetenv("VYD_ZBM_BUILTIN");
  ASSERT_EQ(ZBCC_OK, cc) << rc;
  EXPECT_TRUE(zbm::CommandServerRunning("SAMPLE.QM"));
  EXPECT_EQ(3, Depth("SAMPLE.QM", "APP.IN"));
  ZBDISC(&hc, &cc, &rc);
  zbm::Reset();
}

TEST(AutoStart, workload_puts_and_gets_and_the_depths_add_up) {
  zbm::Reset();
  ASSERT_EQ(0, zbm::CreateQueueManager("WQM"));
  ASSERT_EQ(0, zbm::DefineLocalQueue("WQM", "APP.IN", 5000));
  ASSERT_EQ(0, zbm::DefineLocalQueue("WQM", "APP.OUT", 5000));
  // APP.SMALL is missing: the workload passes over it.
  ASSERT_TRUE(zbm::StartWorkload("WQM", 10));
  EXPECT_FALSE(zbm::StartWorkload("WQM", 10));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((zbm::WorkloadPuts() < 20 || zbm::WorkloadGets() < 5) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  zbm::StopWorkload();
  long puts = zbm::WorkloadPuts();
  long gets = zbm::WorkloadGets();
  EXPECT_GE(puts, 20);
  EXPECT_GE(gets, 5);
  EXPECT_EQ(puts - gets, Depth("WQM", "APP.IN") + Depth("WQM", "APP.OUT"));
  zbm::Reset();
}

// On the sample installation the workload keeps a putter and a getter
// connected with APP.IN open between rounds, and an operator stops and starts
// the sender channel, which raises channel events.
TEST(AutoStart, workload_keeps_applications_connected_and_bounces_a_channel) {
  zbm::Reset();
  win::registry_reset();
  std::string err;
  ASSERT_EQ(0, zbm::StartInstallation(&err)) << err;
  ASSERT_TRUE(zbm::StartWorkload("", 10));  // the default queue manager, as in the demo
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Depth("SAMPLE.QM", "SYSTEM.ADMIN.CHANNEL.EVENT") < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(Depth("SAMPLE.QM", "SYSTEM.ADMIN.CHANNEL.EVENT"), 2) << "stopped and started";

  // Between rounds: the residents' connections hold their handles on APP.IN.
  AdminClient client("SAMPLE.QM");
  auto replies = client.Ask(Command(85, {Param::Str(7007, ""), Param::Int(1110, 1113)}));
  std::map<std::string, std::vector<std::string>> handles;  // application -> objects
  std::map<std::string, std::string> applicationOf;          // connection id -> application
  for (const AdminReply& r : replies) {
    const std::string id = TextOf(r.msg, 7006);
    if (r.msg.Find(3058) != nullptr) applicationOf[id] = TextOf(r.msg, 3058);
    else handles[applicationOf[id]].push_back(TextOf(r.msg, 3046));
  }
  zbm::StopWorkload();
  EXPECT_EQ(handles["app_putter"], std::vector<std::string>{"APP.IN"});
  EXPECT_EQ(handles["app_getter"], std::vector<std::string>{"APP.IN"});
  zbm::Reset();
}

}  // namespace
