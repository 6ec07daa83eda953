// Agents side by side on one system, as sites run them: instances of their
// own (the program name's part after "_"), one runtime directory, one
// history directory, each agent with its own built-in queue manager.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "entry_child.h"

using entry_test::Child;

namespace {

// Two queue-manager names that differ only behind the 28 characters the
// node name keeps of them.
const std::string kLongA = "PAYMENTS.SETTLEMENT.EUROPE.QM01";
const std::string kLongB = "PAYMENTS.SETTLEMENT.EUROPE.QM02";

class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/hist");
    // One installation with every queue manager the cases name.
    std::string list = "AllQueueManagers:\n   DefaultPrefix=.\n";
    for (const std::string& name : {std::string("SAMPLE.QM"), kLongA, kLongB}) {
      const std::string data = "qmgrs/" + name;
      std::filesystem::create_directories(dir_ + "/inst/" + data + "/errors");
      std::filesystem::copy_file(std::string(VYD_ENGINE_SAMPLE_DIR) + "/../../../platform/zbm/sample/qmgrs/QM2/zbm.def",
                                 dir_ + "/inst/" + data + "/zbm.def");
      list += "\nQueueManager:\n   Name=" + name + "\n   Prefix=.\n   DataPath=" + data + "\n";
    }
    entry_test::WriteFile(dir_ + "/inst/ZBS.INI", list + "\nDefaultQueueManager:\n   Name=SAMPLE.QM\n");
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Starts the agent of `instance` (its program name "vydlocal_<instance>")
  // with a command file of its own that monitors `qmgr`, under `agentName`
  // when not empty.
  std::unique_ptr<Child> Start(const std::string& instance, const std::string& qmgr, const std::string& agentName) {
    const std::string program = dir_ + "/vydlocal_" + instance;
    if (!std::filesystem::exists(program)) std::filesystem::create_symlink(VYDLOCAL_PATH, program);
    const std::string file = dir_ + "/" + instance + ".cfg";
    entry_test::WriteFile(file, (agentName.empty() ? "" : "SET AGENT NAME(" + agentName + ")\n") +
                                    "SET MANAGER NAME(" + qmgr + ")\nSET QUEUE NAME(*) MGRNAME(" + qmgr +
                                    ")\nPERFORM STARTMON SAMPINT(30) HISTORY(YES)\n");
    const std::map<std::string, std::string> env = {{"VYD_RUNTIME_DIR", dir_},
                                                    {"VYD_EVENTLOG_FILE", dir_ + "/eventlog.log"},
                                                    {"VYD_REGISTRY_FILE", dir_ + "/none.reg"},
                                                    {"VYDFILEPATH", file},
                                                    {"WYGOZ_HIST_DIR", dir_ + "/hist"},
                                                    {"VYD_ZBM_BUILTIN", dir_ + "/inst"}};
    return std::make_unique<Child>(program, std::vector<std::string>{"-e"}, env);
  }

  // The agent has started, serves the framework and has named its node.
  static void WaitReporting(Child& child) {
    ASSERT_TRUE(child.WaitForOutput("initialization completed", 60)) << child.Output();
    child.Send("tables\n");
    ASSERT_TRUE(child.WaitForOutput("OK 7 tables", 30)) << child.Output();
  }

  // The agent still answers the framework prompt.
  static bool StillServes(Child& child) {
    auto answers = [&] {
      int n = 0;
      for (std::size_t at = 0; (at = child.Output().find("OK 7 tables", at)) != std::string::npos; ++at) ++n;
      return n;
    };
    const int before = answers();
    child.Send("tables\n");
    for (int i = 0; i < 30 && answers() == before; ++i) child.WaitForOutput("\x01 never printed", 1);
    return answers() > before;
  }

  std::string dir_;
};

// Two agents under one node name would report as one managed system, and
// the rows of the history they share could not be told apart: the one
// that comes second stops and says why, and the first goes on alone. With
// node names of their own, they run side by side and stop alone.
TEST_F(SideBySide, a_second_agent_under_the_node_name_of_another_stops_and_names_it) {
  struct Case {
    const char* what;
    std::string qmgrA, agentA, qmgrB, agentB;
    const char* node;  // the node both would report as; null: names of their own
  };
  const std::vector<Case> cases = {
      {"one queue manager twice", "SAMPLE.QM", "", "SAMPLE.QM", "", "SAMPLE.QM::ZB"},
      {"long names cut to one", kLongA, "", kLongB, "", "PAYMENTS.SETTLEMENT.EUROPE.Q::ZB"},
      {"one queue manager, agent names of their own", "SAMPLE.QM", "north", "SAMPLE.QM", "south", nullptr},
      {"long names, agent names of their own", kLongA, "a", kLongB, "b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Child> first = Start("QMA", c.qmgrA, c.agentA);
    ASSERT_NO_FATAL_FAILURE(WaitReporting(*first));
    std::unique_ptr<Child> second = Start("QMB", c.qmgrB, c.agentB);
    if (c.node != nullptr) {
      // It ends by itself, and says by its exit code that it did not run.
      EXPECT_EQ(1, second->WaitExit(60)) << second->Output();
      EXPECT_NE(second->Output().find("Another agent (pid " + std::to_string(first->Pid()) + ") reports as node " +
                                      c.node + " on this system; this one stops"),
                std::string::npos)
          << second->Output();
      // The first goes on serving and ends as asked.
      EXPECT_TRUE(StillServes(*first)) << first->Output();
      first->Send("quit\n");
      EXPECT_EQ(0, first->WaitExit(30)) << first->Output();
    } else {
      ASSERT_NO_FATAL_FAILURE(WaitReporting(*second));
      // The first one's stop leaves the second serving.
      first->Send("quit\n");
      EXPECT_EQ(0, first->WaitExit(30)) << first->Output();
      EXPECT_TRUE(StillServes(*second)) << second->Output();
      EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + std::to_string(second->Pid()) + ".sock"));
      second->Send("quit\n");
      EXPECT_EQ(0, second->WaitExit(30)) << second->Output();
    }
  }
}

}  // namespace
