// Choosing and preparing the instance's agent executable: the client check,
// the per-instance copy and the environment-path value.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "juv/ras1.h"
#include "launcher/AgentExecutable.h"
#include "win/registry.h"

namespace {

// Checks the agent-executable steps by their return codes, the files they leave and the trace text
// they write. Registry content is loaded from text, and VYDPATH points at a fresh temporary
// directory, so no installed agent is needed. Registry, environment and trace capture are shared
// by the whole process, so tests load their own content and reset it afterwards. This key header
// on its own makes a key that exists but holds no value, which the client check must tell apart
// from a missing key.
const char kComponents[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Ostrelle\\CurrentVersion\\Components]\n";

// The over-long row begins with the accepted word, so a comparison of a truncated or leading part
// would wrongly pass it. The dword row has the right name but the wrong type.
TEST(CheckZBClient, only_an_installed_client_value_passes) {
  struct Case {
    const char* name;
    std::string registry;
    bool installed;
  } cases[] = {
      {"installed", std::string(kComponents) + "\"Local Clients\\\\Windows NT Client\"=\"Installed\"\n", true},
      {"any case", std::string(kComponents) + "\"Local Clients\\\\Windows NT Client\"=\"INSTALLED\"\n", true},
      {"other text", std::string(kComponents) + "\"Local Clients\\\\Windows NT Client\"=\"Removed\"\n", false},
      {"longer than the buffer",
       std::string(kComponents) + "\"Local Clients\\\\Windows NT Client\"=\"Installed and more text\"\n", false},
      {"not a text", std::string(kComponents) + "\"Local Clients\\\\Windows NT Client\"=dword:00000001\n", false},
      {"value missing", std::string(kComponents), false},
      {"key missing", "", false},
  };
  for (const auto& c : cases) {
    win::registry_load_text(c.registry);
    RAS1_CaptureStart();
    RAS1_CaptureReset();
    int rc = checkZBClient();
    std::string trace = RAS1_CaptureText();
    RAS1_CaptureStop();
    EXPECT_EQ(c.installed, rc == 0) << c.name;
    // The message needs the key: without it the client is simply absent.
    bool keyOpened = !c.registry.empty();
    // Three outcomes are told apart: installed gives 0 and no message, a key without a fitting
    // value gives an error and the message, and a missing key gives an error in silence.
    EXPECT_EQ(!c.installed && keyOpened, trace.find("Selvane ZB Client is not installed!") != std::string::npos)
        << c.name << ": " << trace;
  }
  win::registry_reset();
}

class AgentExec : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/vydexec.XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("VYDPATH", dir_.c_str(), 1);
    win::registry_reset();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    unsetenv("VYDPATH");
    win::registry_reset();
  }
  void WriteShared(const char* name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    // Set explicitly because the umask would otherwise decide the mode. Group write is still
    // accepted for copying; write for others is not.
    chmod(path.c_str(), 0775);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns "?" when either the key or the named value is missing.
  static std::string EnvPath(const char* name) {
    HKEY key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morvish\\JUV_ENVPATH", 0, KEY_READ, &key) != 0) return "?";
    char value[300] = {0};
    // One byte is held back so that the zeroed buffer stays terminated even if the value fills it.
    DWORD size = sizeof value - 1;
    LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == 0 ? value : "?";
  }
  std::string dir_;
};

TEST_F(AgentExec, another_task_gets_a_copy_of_the_shared_executable_and_its_environment_path) {
  WriteShared("evydlocal.exe", "#!/bin/sh\nexit 0\n");
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\JUV_ENVPATH]\n\"EVYDAGENT_QM1\"=\"/opt/vyd/lib:/opt/juv\"\n");
  std::string exe;
  EXPECT_EQ(0, validateAgentExec("QM1", false, &exe));
  EXPECT_EQ(dir_ + "/evydlocal_QM1.exe", exe);
  EXPECT_EQ("#!/bin/sh\nexit 0\n", Read(exe));
  struct stat st;
  ASSERT_EQ(0, stat(exe.c_str(), &st));
  // The source has mode 0775, so 0755 shows that the copy does not inherit the group's write
  // permission.
  EXPECT_EQ(0755u, st.st_mode & 0777u);  // runnable, writable by its owner only
  EXPECT_EQ("/opt/vyd/lib:/opt/juv", EnvPath("evydlocal_QM1"));

  // An existing copy is used as it is; the environment path is copied again.
  std::ofstream(exe) << "own copy";
  EXPECT_EQ(0, validateAgentExec("QM1", false, &exe));
  EXPECT_EQ("own copy", Read(exe));
  // The two entries are the shared executable and its QM1 copy.
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir_), {}));  // no temporary file left
}

// A shared executable that anybody may change is not copied: the copy, the
// launcher's own by its owner and mode, would run whatever was put there.
TEST_F(AgentExec, a_shared_executable_writable_by_all_is_not_copied) {
  WriteShared("evydlocal.exe", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(0, chmod((dir_ + "/evydlocal.exe").c_str(), 0777));
  std::string exe;
  EXPECT_EQ(EACCES, validateAgentExec("QM1", false, &exe));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/evydlocal_QM1.exe"));
}

TEST_F(AgentExec, primary_uses_the_shared_executable_and_needs_it) {
  std::string exe;
  // The path is filled in even though the call fails for want of the file.
  EXPECT_EQ(-1, validateAgentExec("PRIMARY", true, &exe));
  EXPECT_EQ(dir_ + "/evydremote.exe", exe);
  WriteShared("evydremote.exe", "x");
  EXPECT_EQ(0, validateAgentExec("primary", true, &exe));  // no environment-path step for Primary
}

TEST_F(AgentExec, failures_of_the_copy_and_of_the_environment_path_are_reported) {
  std::string exe;
  RAS1_CaptureStart();
  RAS1_CaptureReset();
  EXPECT_EQ(ENOENT, validateAgentExec("QM1", false, &exe));
  EXPECT_NE(std::string::npos, RAS1_CaptureText().find("Failed to copy agent executable " + dir_ +
                                                        "/evydlocal_QM1.exe, rc=2"));
  WriteShared("evydlocal.exe", "x");
  RAS1_CaptureReset();
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2, so the return code cannot show which step failed;
  // the trace text does. The copy's source now exists, and the empty registry stops the next step.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, validateAgentExec("QM1", false, &exe));
  EXPECT_NE(std::string::npos, RAS1_CaptureText().find("Failed to open JUV_ENVPATH, rc=2"));
  // The key now opens but holds only QM2's value, which reaches the failure for a missing value
  // instead of a missing key.
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\JUV_ENVPATH]\n\"EVYDAGENT_QM2\"=\"x\"\n");
  RAS1_CaptureReset();
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, validateJUVpath("QM1", false));
  EXPECT_NE(std::string::npos, RAS1_CaptureText().find("JUV_ENVPATH is not defined for [EVYDAGENT_QM1]"));
  RAS1_CaptureStop();
  // A task that would put the copy outside the agent directory is refused.
  EXPECT_EQ(EINVAL, validateAgentExec("../QM1", false, &exe));
}

}  // namespace
