// Names the launcher derives for an instance, and where it looks for files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/InstanceNames.h"
#include "launcher/VYDMAIN.h"

namespace {

using namespace launcher;

// The cut is at the first underscore only, so later ones stay in the task: VYDServiceMain_QM_A_B
// gives QM_A_B. The text before it does not matter, as "_X" shows, and a name with nothing to take
// falls back to Primary.
TEST(Names, task_is_the_text_after_the_first_underscore_of_the_service_name) {
  struct Case {
    const char* service;
    const char* task;
  } cases[] = {
      {"VYDServiceMain_QM1", "QM1"},       {"VYDServiceMain_QM_A_B", "QM_A_B"},
      {"VYDServiceMain", "Primary"},       {"VYDServiceMain_", "Primary"},
      {"_X", "X"},                         {nullptr, "Primary"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.task, TaskFromServiceName(c.service)) << (c.service ? c.service : "null");
}

// The second argument chooses between the evydremote and evydlocal base names. A task of its own
// goes in between base and extension, while Primary in any spelling yields the shared path twice.
TEST(Names, primary_in_any_case_shares_the_executable_and_other_tasks_get_their_own) {
  for (const char* primary : {"Primary", "PRIMARY", "primary", "pRiMaRy"}) {
    AgentExecutables names = AgentExecutableNames(primary, false, "/opt/vyd");
    EXPECT_EQ("/opt/vyd/evydlocal.exe", names.shared);
    EXPECT_EQ(names.shared, names.instance) << primary;
  }
  AgentExecutables qm1 = AgentExecutableNames("QM1", true, "/opt/vyd");
  EXPECT_EQ("/opt/vyd/evydremote.exe", qm1.shared);
  EXPECT_EQ("/opt/vyd/evydremote_QM1.exe", qm1.instance);
  EXPECT_EQ("evydremote_QM1", AgentEnvPathName("QM1", true));
  EXPECT_EQ("evydlocal_QM1", AgentEnvPathName("QM1", false));
  EXPECT_EQ("EVYDAGENT_QM1", LauncherEnvPathName("QM1"));
  EXPECT_EQ("VYD\\Ver701e\\QM1\\Environment", InstanceEnvironmentKey("QM1"));
}

// Trailing blanks go before the separator is looked at, so "/opt/my agent/   " gets no second
// slash. The blank inside the directory name has to survive.
TEST(Names, vydpath_with_trailing_blanks_or_separator_gives_the_clean_paths) {
  for (const char* vydPath : {"/opt/my agent", "/opt/my agent  ", "/opt/my agent/", "/opt/my agent/   "}) {
    AgentExecutables names = AgentExecutableNames("QM1", false, vydPath);
    EXPECT_EQ("/opt/my agent/evydlocal.exe", names.shared) << "[" << vydPath << "]";
    EXPECT_EQ("/opt/my agent/evydlocal_QM1.exe", names.instance) << "[" << vydPath << "]";
  }
  // A closing backslash counts as a separator too, so nothing is appended after the two blanks are
  // cut.
  EXPECT_EQ("C:\\vyd\\", AgentDirectory("C:\\vyd\\  "));
  EXPECT_EQ(" /", AgentDirectory("    "));  // the first character always stays
  // Without VYDPATH (or with it empty) the executables come from the current
  // directory, never from a search path.
  EXPECT_EQ("./evydlocal.exe", AgentExecutableNames("Primary", false, nullptr).instance);
  EXPECT_EQ("./evydlocal_QM1.exe", AgentExecutableNames("QM1", false, "").instance);
  EXPECT_EQ("agents/evydlocal.exe", AgentExecutableNames("Primary", false, "agents").instance);
}

TEST(Names, tasks_that_would_leave_the_agent_directory_or_key_are_unusable) {
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a\nb"}) EXPECT_FALSE(IsUsableTask(bad)) << bad;
  // Only the whole names "." and ".." are refused; "..x" contains no separator and stays an
  // ordinary part of a file name.
  for (const char* good : {"QM1", "Primary", "QM.A-1", "..x"}) EXPECT_TRUE(IsUsableTask(good)) << good;
}

// Environment variables belong to the whole process, so both are cleared before and after each
// test to keep one test's paths out of the next.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/vydnames.XXXXXX";
    dir_ = mkdtemp(tmpl);
    unsetenv("VYDFILEPATH");
    unsetenv("VYDPATH");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("VYDFILEPATH");
    unsetenv("VYDPATH");
  }
  void Touch(const std::string& name, int mode = 0644) {
    std::ofstream(dir_ + "/" + name) << "x\n";
    // The mode of a newly created file is subject to the umask; setting it afterwards makes the
    // permission bits exact.
    chmod((dir_ + "/" + name).c_str(), static_cast<mode_t>(mode));
  }
  std::string dir_;
};

// Sources are added from the lowest priority up while the earlier ones stay in place, so each new
// result proves precedence and not mere presence.
TEST_F(Files, command_file_is_vydfilepath_else_zb_cfg_else_sample_txt_in_vydpath) {
  EXPECT_EQ("", FindCommandFile());
  setenv("VYDPATH", (dir_ + "  ").c_str(), 1);
  EXPECT_EQ("", FindCommandFile());
  Touch("sample.txt");
  EXPECT_EQ(dir_ + "/sample.txt", FindCommandFile());
  Touch("zb.cfg");
  EXPECT_EQ(dir_ + "/zb.cfg", FindCommandFile());
  // Named explicitly, a file counts even when it does not exist.
  setenv("VYDFILEPATH", "/nonexistent/my.cfg", 1);
  EXPECT_EQ("/nonexistent/my.cfg", FindCommandFile());
  setenv("VYDFILEPATH", "", 1);
  EXPECT_EQ(dir_ + "/zb.cfg", FindCommandFile());
}

TEST_F(Files, search_path_takes_absolute_directories_only_and_an_exe_name_too) {
  std::filesystem::create_directory(dir_ + "/bin");
  Touch("bin/evydremote.exe", 0755);
  Touch("evydlocal", 0755);
  Touch("bin/evydlocal", 0644);  // not executable: passed over
  // The empty entry, "." and "bin" are relative and get skipped, which leaves two absolute
  // directories searched in order.
  std::string path = ":.:bin:" + dir_ + "/bin:" + dir_;
  EXPECT_EQ(dir_ + "/bin/evydremote.exe", FindOnSearchPath("evydremote", path.c_str()));
  EXPECT_EQ(dir_ + "/evydlocal", FindOnSearchPath("evydlocal", path.c_str()));
  // The current directory is never searched, even when PATH names it.
  std::string cwd = std::filesystem::current_path();
  // An executable evydlocal lies in this directory, so a search that honoured "." or an empty
  // entry would find it and fail the test.
  ASSERT_EQ(0, chdir(dir_.c_str()));
  EXPECT_EQ("", FindOnSearchPath("evydlocal", ".::bin"));
  EXPECT_EQ("", FindOnSearchPath("evydlocal", nullptr));
  // The working directory is process-wide and TearDown deletes this one, so later tests need the
  // old one back.
  ASSERT_EQ(0, chdir(cwd.c_str()));
}

}  // namespace
