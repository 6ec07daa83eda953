// What the demo starts the agent with: the sample command file reads without
// a single message, and the registry the demo writes lets the agent find the
// sample queue manager's data path, so a start prints no registry failure.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "config/tests/ConfigTestSupport.h"
#include "engine/tests/entry_child.h"
#include "win/registry.h"
#include "zbm/installation.h"

namespace {

using entry_test::Child;

class SampleCommandFile : public ConfigFixture {};

TEST_F(SampleCommandFile, reads_without_messages) {
  parse_file((std::string(VYD_ENGINE_SAMPLE_DIR) + "/zb.cfg").c_str());
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_EQ(C().iSampInt, 30);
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
