// Instance names and the command-file rule of the agent's entry code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/program/VYDMain.h"
#include "entry_child.h"

namespace {

// Checks how the agent derives its instance name from a program or service name, and which command
// file it picks from the environment. The name tests run tables of input and expected instance
// through the two naming functions. The command-file tests share a fixture that gives each one a
// fresh directory and clears both variables, since these belong to the whole process and would
// otherwise carry over from one test to the next.
struct NameCase {
  const char* program;
  const char* instance;
};

TEST(EntryNames, console_instance_name_comes_from_the_program_base_name) {
  // Directory and extension drop out and the first underscore splits the rest:
  // "/opt/vyd/vydlocal_QM_2.exe" gives "QM_2". With nothing after the underscore, or no
  // underscore, the name is "Primary".
  const NameCase cases[] = {
      {"vydlocal.exe", "Primary"},
      {"vydlocal", "Primary"},
      {"vydlocal_QM1.exe", "QM1"},
      {"vydlocal_QM1.EXE", "QM1"},
      {"vydlocal_QM1", "QM1"},          // no extension: nothing is cut
      {"/opt/my_dir/vydlocal", "Primary"},  // "_" of a directory does not count
      {"/opt/vyd/vydlocal_QM_2.exe", "QM_2"},
      {"vydlocal_Q", "Q"},               // shorter than an extension
      {"vydlocal_.exe", "Primary"},
      {"vydlocal_", "Primary"},
      {"", "Primary"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(c.instance, ConsoleInstanceName(c.program)) << c.program;
  EXPECT_EQ("Primary", ConsoleInstanceName(nullptr));
}

TEST(EntryNames, service_instance_name_is_everything_after_the_first_underscore) {
  // Unlike the console rule, no extension is cut here, so ".exe" stays part of the instance.
  const NameCase cases[] = {
      {"VYDServiceMain_QM1", "QM1"},
      {"VYDServiceMain_QM1.exe", "QM1.exe"},
      {"VYDServiceMain_A_B", "A_B"},
      {"VYDServiceMain", "Primary"},
      {"VYDServiceMain_", "Primary"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(c.instance, ServiceInstanceName(c.program)) << c.program;
}

class CommandFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = entry_test::MakePrivateDir();
    unsetenv("VYDFILEPATH");
    unsetenv("VYDPATH");
  }
  void TearDown() override {
    unsetenv("VYDFILEPATH");
    unsetenv("VYDPATH");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string Find() {
    char buffer[256];
    return FindCommandFile(buffer, sizeof buffer) ? std::string(buffer) : std::string("<none>");
  }
  std::string dir_;
};

TEST_F(CommandFile, vydfilepath_is_used_unchanged_even_when_missing) {
  setenv("VYDFILEPATH", "/nowhere/agent.cfg", 1);
  setenv("VYDPATH", dir_.c_str(), 1);
  // A readable file in VYDPATH, so that a wrong fallback would show in the result.
  entry_test::WriteFile(dir_ + "/zb.cfg", "x");
  EXPECT_EQ("/nowhere/agent.cfg", Find());
}

TEST_F(CommandFile, empty_vydfilepath_falls_back_to_vydpath) {
  setenv("VYDFILEPATH", "", 1);
  setenv("VYDPATH", dir_.c_str(), 1);
  entry_test::WriteFile(dir_ + "/zb.cfg", "x");
  EXPECT_EQ(dir_ + "/zb.cfg", Find());
}

TEST_F(CommandFile, vydpath_is_normalised_and_zb_cfg_preferred_over_sample_txt) {
  setenv("VYDPATH", (dir_ + "  ").c_str(), 1);
  entry_test::WriteFile(dir_ + "/zb.cfg", "x");
  entry_test::WriteFile(dir_ + "/sample.txt", "x");
  EXPECT_EQ(dir_ + "/zb.cfg", Find());
  // The search also rewrites VYDPATH in the environment: the two trailing blanks are gone and a
  // slash ends it.
  EXPECT_EQ(dir_ + "/", std::string(std::getenv("VYDPATH")));
}

TEST_F(CommandFile, sample_txt_is_taken_when_zb_cfg_is_missing) {
  setenv("VYDPATH", (dir_ + "/").c_str(), 1);
  entry_test::WriteFile(dir_ + "/sample.txt", "x");
  EXPECT_EQ(dir_ + "/sample.txt", Find());
  // A slash already there is not doubled.
  EXPECT_EQ(dir_ + "/", std::string(std::getenv("VYDPATH")));
}

TEST_F(CommandFile, no_readable_file_or_no_variable_gives_none) {
  EXPECT_EQ("<none>", Find());
  setenv("VYDPATH", dir_.c_str(), 1);
  EXPECT_EQ("<none>", Find());
}

TEST_F(CommandFile, a_path_longer_than_the_buffer_is_no_command_file) {
  // 1 + 300 + 7 = 308 characters, too long for the buffer.
  std::string longPath = "/" + std::string(300, 'a') + "/zb.cfg";
  setenv("VYDFILEPATH", longPath.c_str(), 1);
  EXPECT_EQ("<none>", Find());
  setenv("VYDFILEPATH", ("/" + std::string(254, 'a')).c_str(), 1);  // 255 characters fit
  EXPECT_EQ(255u, Find().size());
}

}  // namespace
