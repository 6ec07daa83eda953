// What the demo starts the agent with: the sample command file reads without
// a single message, and the registry the demo writes lets the agent find the
// sample queue manager's data path, so a start prints no registry failure.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/tests/ConfigTestSupport.h"
#include "engine/tests/entry_child.h"
#include "win/registry.h"
#include "zbm/installation.h"

namespace {

using entry_test::Child;

class SampleCommandFile : public ConfigFixture {};

// Both command files read without a message, with every line within the
// 79 characters the reader takes at once (a longer one is cut and its rest
// read as a statement of its own); the demo's reads the event queues.
TEST_F(SampleCommandFile, reads_without_messages) {
  const struct {
    const char* file;
    int events;  // 1 REMOVE, 3 NO
  } cases[] = {{"zb.cfg", 3}, {"demo.cfg", 1}};
  for (const auto& c : cases) {
    const std::string path = std::string(VYD_ENGINE_SAMPLE_DIR) + "/" + c.file;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 79u) << c.file << ": " << line;
    parse_file(path.c_str());
    EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.file;
    EXPECT_EQ(C().iSampInt, 30) << c.file;
    ASSERT_NE(C().FirstManager(), nullptr) << c.file;
    EXPECT_EQ(C().FirstManager()->settings.iEvents, c.events) << c.file;
    TearDown();  // a fresh container and transcript for the next file
    SetUp();
  }
}

// The values the agent and the stand-in installation read from a registry.
std::vector<std::string> InstallationValues() {
  const std::string base = "Software\\Vantrel\\Ostrelle\\CurrentVersion";
  const std::pair<std::string, std::string> wanted[] = {
      {base, "WorkPath"},
      {base + "\\Configuration\\DefaultQueueManager", "Name"},
      {base + "\\Configuration\\QueueManager\\SAMPLE!QM", "DataPath"},
      {base + "\\Configuration\\QueueManager\\SAMPLE!QM", "prefix"}};
  std::vector<std::string> out;
  for (const auto& [key, value] : wanted) {
    HKEY k = nullptr;
    char buf[512] = {0};
    DWORD size = sizeof buf - 1;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
      if (RegQueryValueEx(k, value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
        buf[0] = '\0';
      RegCloseKey(k);
    }
    out.push_back(value + "=" + buf);
  }
  return out;
}

TEST(DemoRegistry, holds_the_sample_installation_and_starts_the_agent_cleanly) {
  std::string dir = entry_test::MakePrivateDir();
  ASSERT_FALSE(dir.empty());
  const std::string root = std::string(VYD_ENGINE_SAMPLE_DIR) + "/../../..";
  const std::string reg = dir + "/registry.reg";
  ASSERT_EQ(std::system(("bash '" + root + "/scripts/demo' --registry '" + reg + "'").c_str()), 0);

  // The same entries as the stand-in installation's own sample registry.
  ASSERT_TRUE(win::registry_load(reg));
  std::vector<std::string> demo = InstallationValues();
  win::registry_load_text(zbm::SampleRegistryText());
  std::vector<std::string> sample = InstallationValues();
  win::registry_reset();
  EXPECT_EQ(demo, sample);
  EXPECT_EQ(demo[1], "Name=SAMPLE.QM");

  Child child(VYDLOCAL_PATH, {"-e"},
              {{"VYD_RUNTIME_DIR", dir},
               {"VYD_EVENTLOG_FILE", dir + "/eventlog.log"},
               {"VYD_REGISTRY_FILE", reg},
               {"VYDFILEPATH", std::string(VYD_ENGINE_SAMPLE_DIR) + "/zb.cfg"},
               {"VYD_ZBM_BUILTIN", "1"}});
  child.Send("tables\n");
  ASSERT_TRUE(child.WaitForOutput("OK 7 tables", 30)) << child.Output();
  child.Send("quit\n");
  EXPECT_EQ(0, child.WaitExit(30)) << child.Output();
  EXPECT_EQ(child.Output().find("FAILED"), std::string::npos) << child.Output();
  EXPECT_FALSE(std::regex_search(child.Output(), std::regex("VYDMI[0-9]+E "))) << child.Output();
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The demo as a newcomer starts it, with a short sampling interval and
// workload round: within a few passes the event history holds the
// workload's performance and channel events, the connection table shows the
// applications that stay connected, and the files land in the run directory.
TEST(DemoRun, shows_events_and_connected_applications) {
  const std::string dir = entry_test::MakePrivateDir();
  ASSERT_FALSE(dir.empty());
  const std::string root = std::string(VYD_ENGINE_SAMPLE_DIR) + "/../../..";
  std::ifstream in(std::string(VYD_ENGINE_SAMPLE_DIR) + "/demo.cfg");
  std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = config.find("SAMPINT(30)");
  ASSERT_NE(at, std::string::npos);
  entry_test::WriteFile(dir + "/demo.cfg", config.replace(at, 11, "SAMPINT(2)"));

  Child child("/bin/bash", {root + "/scripts/demo", "--dir", dir + "/run", "--agent", VYDLOCAL_PATH},
              {{"VYDFILEPATH", dir + "/demo.cfg"}, {"VYD_ZBM_WORKLOAD_INTERVAL", "1"}});
  ASSERT_TRUE(child.WaitForOutput("VYDMI197I", 60)) << child.Output();
  child.Send("register QMEVENTH\nregister QMCONNAPP\n");
  const char* const wanted[] = {"event_name=2224", "event_name=2279", "event_name=2282", "appltag=\"app_putter\"",
                                "appltag=\"app_getter\""};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool all = false;
  while (!all && std::chrono::steady_clock::now() < deadline) {
    child.Send("sample QMEVENTH\nsample QMCONNAPP APPLTAG NE vydlocal\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    all = true;
    for (const char* text : wanted) all = all && child.Output().find(text) != std::string::npos;
  }
  child.Send("quit\n");
  EXPECT_EQ(0, child.WaitExit(30));
  for (const char* text : wanted) EXPECT_NE(child.Output().find(text), std::string::npos) << text;
  struct stat st {};
  EXPECT_EQ(0, stat((dir + "/run/QMEVENTH").c_str(), &st));
  EXPECT_EQ(0, stat((dir + "/run/installation/qmgrs/SAMPLE!QM/errors/AZBERR01.LOG").c_str(), &st));
  if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}

std::vector<std::string> LinesWith(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos && line.find('#') != 0) out.push_back(line);
  return out;
}

TEST(DemoScripts, build_only_what_they_run) {
  const std::string scripts = std::string(VYD_ENGINE_SAMPLE_DIR) + "/../../../scripts/";
  // The demo runs vydlocal and nothing else.
  std::vector<std::string> builds = LinesWith(scripts + "demo", "cmake --build");
  ASSERT_FALSE(builds.empty());
  for (const std::string& line : builds) EXPECT_NE(line.find("--target vydlocal"), std::string::npos) << line;
  // The test build holds every test and corpus replay, but no benchmark.
  std::vector<std::string> configures = LinesWith(scripts + "test", "cmake -S");
  ASSERT_FALSE(configures.empty());
  for (const std::string& line : configures) {
    EXPECT_NE(line.find("-DVYD_BENCH=OFF"), std::string::npos) << line;
    EXPECT_EQ(line.find("VYD_COMPONENTS"), std::string::npos) << line;
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DemoScripts, banner_and_readme_name_the_prompt_help_and_only_what_is_built) {
  const std::string root = std::string(VYD_ENGINE_SAMPLE_DIR) + "/../../../";
  EXPECT_FALSE(LinesWith(root + "scripts/demo", "echo \"Type 'help'").empty());
  std::string readme = ReadText(root + "README.md");
  EXPECT_NE(readme.find("`help` lists its commands"), std::string::npos);
  // Every table has its agent now: the README says so and keeps no list of
  // tables without one.
  EXPECT_NE(readme.find("All 52 tables are generated from their descriptions and have their agents"),
            std::string::npos);
  EXPECT_EQ(readme.find("have no agents yet"), std::string::npos);
  EXPECT_EQ(readme.find("Not built yet:"), std::string::npos);
}

}  // namespace
