// Finding the queue-manager installation (registry store and ZBS.INI
// fixtures), the error-log directory, and running the archiver as a real
// child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ConfigFacts.h"
#include "juv/ras1.h"
#include "win/registry.h"
#include "zbaccess/PZZBTasks.h"

namespace {

const char kBase[] = "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n";
const char kQMgrs[] = "HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\QueueManager\\";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PZZBTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pzzbtasks.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    win::registry_reset();
    ConfigFacts::Reset();
    const char* old = std::getenv("VYDPATH");
    hadVydPath_ = old != nullptr;
    if (hadVydPath_) oldVydPath_ = old;
  }
  void TearDown() override {
    win::registry_reset();
    ConfigFacts::Reset();
    if (hadVydPath_) setenv("VYDPATH", oldVydPath_.c_str(), 1);
    else unsetenv("VYDPATH");
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  void WriteIni(const std::string& text) { std::ofstream(dir_ + "/ZBS.INI") << text; }
  // Registry with the work path pointing at the fixture directory plus `more`.
  void Registry(const std::string& more = "") {
    win::registry_load_text(std::string(kBase) + "\"WorkPath\"=\"" + dir_ + "\"\n" + more);
  }

  std::string dir_;
  bool hadVydPath_ = false;
  std::string oldVydPath_;
};

TEST_F(PZZBTasksTest, stanza_gives_one_entry_in_directory_form_and_the_file_default) {
  WriteIni(
      "QueueManager:\n"
      "   Name=QM.A\n"
      "   Prefix=/var/zb\n"
      "   DataPath=/var/zb/qmgrs/QM!A\n"
      "DefaultQueueManager:\n"
      "   Name=QM.A\n");
  Registry();
  PZZBTasks tasks;
  EXPECT_TRUE(tasks.InstallationFound());
  EXPECT_EQ(tasks.InstallDir(), dir_);
  EXPECT_EQ(tasks.GetZBMLogDir(), dir_);
  ASSERT_EQ(tasks.QueueManagers().size(), 1u);
  const auto& e = tasks.QueueManagers()[0];
  EXPECT_EQ(e.name, "QM!A");
  EXPECT_EQ(e.prefix, "/var/zb");
  EXPECT_EQ(e.dataPath, "/var/zb/qmgrs/QM!A");
  EXPECT_TRUE(e.isDefault);
  const char* def = tasks.getDefaultQueueManager();
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def, "QM.A");
}

TEST_F(PZZBTasksTest, stanzas_end_at_the_next_header_or_the_end_of_the_file) {
  WriteIni(
      "# comment line\n"
      "QueueManager:\r\n"
      "\tName=ONE/X\r\n"
      "\tPrefix=/p1\r\n"
      "\n"
      "QueueManager:\n"
      "  # indented comment\n"
      "  Name=TWO\n"
      "  DataPath=/d2\n"
      "QueueManager:\n"
      "  Name=ONE/X\n"
      "  Prefix=/dup\n"
      "  DataPath=/dup\n"
      "QueueManager:\n"
      "  Name=THREE\n"
      "  Prefix=/p3\n");
  Registry();
  PZZBTasks tasks;
  const auto& list = tasks.QueueManagers();
  ASSERT_EQ(list.size(), 3u);
  // Prefix without DataPath: added at the next header, without a data path.
  EXPECT_EQ(list[0].name, "ONE&X");
  EXPECT_EQ(list[0].prefix, "/p1");
  EXPECT_EQ(list[0].dataPath, "");
  // A stanza without Prefix does not swallow the next one, and its DataPath
  // is its own.
  EXPECT_EQ(list[1].name, "TWO");
  EXPECT_EQ(list[1].dataPath, "/d2");
  EXPECT_EQ(list[1].prefix, "");
  // The duplicate ONE/X added nothing; THREE closes at the end of the file.
  EXPECT_EQ(list[2].name, "THREE");
  EXPECT_EQ(list[2].prefix, "/p3");
  EXPECT_EQ(list[2].dataPath, "");
  EXPECT_EQ(tasks.getDefaultQueueManager(), nullptr);
}

TEST_F(PZZBTasksTest, registry_default_wins_over_the_file) {
  WriteIni("QueueManager:\n Name=QM.A\n Prefix=/p\n DataPath=/d\nDefaultQueueManager:\n Name=QM.A\n");
  Registry(
      "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\DefaultQueueManager]\n"
      "\"Name\"=\"OTHER.QM\"\n");
  PZZBTasks tasks;
  EXPECT_STREQ(tasks.getDefaultQueueManager(), "OTHER.QM");
}

TEST_F(PZZBTasksTest, default_naming_an_unknown_queue_manager_marks_nothing) {
  WriteIni("QueueManager:\n Name=QM.A\n Prefix=/p\nDefaultQueueManager:\n Name=NOPE\n");
  Registry();
  PZZBTasks tasks;
  ASSERT_EQ(tasks.QueueManagers().size(), 1u);
  EXPECT_FALSE(tasks.QueueManagers()[0].isDefault);
  EXPECT_EQ(tasks.getDefaultQueueManager(), nullptr);
}

TEST_F(PZZBTasksTest, missing_work_path_or_list_file_finds_nothing) {
  {
    PZZBTasks tasks;  // empty registry
    EXPECT_FALSE(tasks.InstallationFound());
    EXPECT_TRUE(tasks.QueueManagers().empty());
    EXPECT_STREQ(tasks.GetZBMLogDir(), "");
    EXPECT_EQ(tasks.getDefaultQueueManager(), nullptr);
  }
  Registry();  // work path, but no ZBS.INI in it
  PZZBTasks tasks;
  EXPECT_FALSE(tasks.InstallationFound());
  EXPECT_FALSE(tasks.CheckZBInstallation());
  EXPECT_STREQ(tasks.GetZBMLogDir(), dir_.c_str());
}

// A list file that is a FIFO, a device or a directory finds nothing, at once.
TEST_F(PZZBTasksTest, list_file_that_is_no_regular_file_finds_nothing_at_once) {
  Registry();
  const std::string ini = dir_ + "/ZBS.INI";
  struct Case {
    const char* name;
    int (*make)(const char* path);
  } cases[] = {
      {"fifo", [](const char* p) { return mkfifo(p, 0600); }},
      {"device", [](const char* p) { return symlink("/dev/zero", p); }},
      {"directory", [](const char* p) { return mkdir(p, 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf '" + ini + "'").c_str());
    ASSERT_EQ(c.make(ini.c_str()), 0);
    auto begin = std::chrono::steady_clock::now();
    PZZBTasks tasks;
    EXPECT_FALSE(tasks.InstallationFound());
    EXPECT_TRUE(tasks.QueueManagers().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  }
}

TEST_F(PZZBTasksTest, log_dir_is_data_path_then_prefix_then_nothing) {
  WriteIni("QueueManager:\n Name=QM.A\n Prefix=/p\n DataPath=/d\n");
  Registry(std::string("[") + kQMgrs + "QM!A]\n\"DataPath\"=\"/zb/qmgrs/QM!A\"\n\"prefix\"=\"/zb\"\n[" + kQMgrs +
           "QM!B]\n\"prefix\"=\"/zbb\"\n");
  PZZBTasks tasks;
  tasks.SetZBMLogDir("QM.A");
  EXPECT_STREQ(tasks.GetZBMLogDir(), "/zb/qmgrs/QM!A");
  EXPECT_EQ(tasks.LogDirIsDataPath(), 1);
  tasks.SetZBMLogDir("QM.B  ");
  EXPECT_STREQ(tasks.GetZBMLogDir(), "/zbb");
  EXPECT_EQ(tasks.LogDirIsDataPath(), 0);
  tasks.SetZBMLogDir("UNKNOWN");
  EXPECT_STREQ(tasks.GetZBMLogDir(), "");
}

TEST_F(PZZBTasksTest, remote_first_manager_keeps_the_work_path_as_log_dir) {
  WriteIni("QueueManager:\n Name=QM.A\n Prefix=/p\n");
  Registry(std::string("[") + kQMgrs + "QM!A]\n\"DataPath\"=\"/zb/qmgrs/QM!A\"\n");
  ConfigFacts::SetFirstManagerRemote(true);
  PZZBTasks tasks;
  tasks.SetZBMLogDir("QM.A");
  EXPECT_EQ(tasks.GetZBMLogDir(), dir_);
}

TEST_F(PZZBTasksTest, lookup_reads_values_below_the_local_machine_only) {
  Registry();
  PZZBTasks tasks;
  EXPECT_TRUE(tasks.LookUpRegistration("\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\WorkPath"));
  EXPECT_EQ(tasks.RegistryValue(), dir_);
  EXPECT_FALSE(tasks.LookUpRegistration("\\Software\\Vantrel\\Missing\\WorkPath"));
  EXPECT_FALSE(tasks.LookUpRegistration("\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Nope"));
  EXPECT_FALSE(tasks.LookUpRegistration("relative\\path"));
}

TEST_F(PZZBTasksTest, spawn_reports_the_exit_status) {
  PZZBTasks tasks;
  EXPECT_TRUE(tasks.my_spawn("/bin/true", {}));
  EXPECT_EQ(tasks.LastExitCode(), 0);
  EXPECT_FALSE(tasks.my_spawn("/bin/false", {}));
  EXPECT_EQ(tasks.LastExitCode(), 1);
  EXPECT_TRUE(tasks.my_spawn("true", {}));  // from the search path
  EXPECT_FALSE(tasks.my_spawn("/bin/sh", {"-c", "exit 7"}));
  EXPECT_EQ(tasks.LastExitCode(), 7);
  EXPECT_FALSE(tasks.my_spawn((dir_ + "/no-such-program").c_str(), {}));
  EXPECT_NE(tasks.LastExitCode(), 0);
  EXPECT_FALSE(tasks.my_spawn("", {}));
}

TEST_F(PZZBTasksTest, a_program_that_does_not_end_is_ended_at_the_wait_limit) {
  PZZBTasks tasks;
  tasks.SetChildWaitMillis(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tasks.my_spawn("/bin/sleep", {"30"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(tasks.LastExitCode(), -1);
}

// An archiver must not outlive an agent killed outright: it would empty the
// history file after the next agent had written to it again.
TEST_F(PZZBTasksTest, a_program_started_by_a_process_killed_outright_ends_with_it) {
  const std::string pidFile = dir_ + "/archiver.pid";
  const pid_t agent = fork();
  ASSERT_GE(agent, 0);
  if (agent == 0) {
    PZZBTasks tasks;
    tasks.my_spawn("/bin/sh", {"-c", "echo $$ > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile +
                                         " && exec sleep 30"});
    _exit(0);
  }
  pid_t archiver = 0;
  for (int i = 0; i < 1000 && archiver == 0; ++i) {
    std::ifstream in(pidFile);
    if (!(in >> archiver)) {
      archiver = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_GT(archiver, 0);
  kill(agent, SIGKILL);
  waitpid(agent, nullptr, 0);
  // Gone, or a zombie waiting for whoever inherited it.
  auto running = [&] {
    std::ifstream stat("/proc/" + std::to_string(archiver) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  for (int i = 0; i < 500 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool stillRunning = running();
  if (stillRunning) kill(archiver, SIGKILL);
  EXPECT_FALSE(stillRunning);
}

// The list file is outside input: its size bound counts every byte, and only
// the start of an over-long line is read as a line.
TEST_F(PZZBTasksTest, list_file_bytes_are_all_counted_and_long_line_tails_are_no_lines) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
    const char* defaultName = nullptr;
  };
  const std::string stanza = "QueueManager:\n   Name=QM.A\n   Prefix=/p\n   DataPath=/d\n";
  // "   Comment=" and the x's fill the reader's 1023 characters exactly.
  const std::string tail = "QueueManager:\n   Name=QM.A\n   Prefix=/p\n   DataPath=/d\n"
                           "QueueManager:\n   Comment=" + std::string(1012, 'x') + "Name=EVIL\n   Prefix=/e\n";
  const std::string zeros = stanza + std::string(5u << 20, '\0') + "\nQueueManager:\n   Name=LATE\n   Prefix=/l\n";
  // `text`, comment and empty lines, then `last`, of which the reader's
  // 4 MiB take the first `kept` bytes.
  const auto endingAt = [](std::string text, const std::string& last, std::size_t kept) {
    const std::size_t at = (4u << 20) - kept;
    while (text.size() + 1002 <= at) text += "#" + std::string(1000, 'x') + "\n";
    return text + std::string(at - text.size(), '\n') + last;
  };
  const std::string cutDefault = "DefaultQueueManager:\n   Name=QM.AB\n";
  const std::string wholeDefault = "DefaultQueueManager:\n   Name=QM.A\n";
  const std::string cutName = "QueueManager:\n   Name=QM.AB\n   Prefix=/x\n";
  for (const Case& c :
       {Case{"tail of a long line", tail, {"QM!A"}}, Case{"past 4 MiB of zero bytes", zeros, {"QM!A"}},
        // Cut by the bound, "QM.AB" would read as the listed QM.A and the
        // agent would monitor that queue manager in its place.
        Case{"default name cut by the 4 MiB bound", endingAt(stanza, cutDefault, cutDefault.find("QM.A") + 4),
             {"QM!A"}},
        Case{"whole line at the 4 MiB bound", endingAt(stanza, wholeDefault, wholeDefault.size()), {"QM!A"},
             "QM.A"},
        Case{"queue-manager name cut by the 4 MiB bound", endingAt("", cutName, cutName.find("QM.A") + 4), {}}}) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(dir_ + "/ZBS.INI", std::ios::binary);
      out.write(c.text.data(), static_cast<std::streamsize>(c.text.size()));
    }
    Registry();
    PZZBTasks tasks;
    std::vector<std::string> names;
    for (const auto& e : tasks.QueueManagers()) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    const char* def = tasks.getDefaultQueueManager();
    EXPECT_EQ(def != nullptr ? std::string(def) : "<none>", c.defaultName != nullptr ? c.defaultName : "<none>");
  }
}

// A recording archiver: writes each argument on its own line, exits with the
// status named by its first argument "--exit=N".
TEST_F(PZZBTasksTest, archive_passes_each_path_as_one_argument_without_a_shell) {
  std::string script = dir_ + "/vogrloff";
  std::ofstream(script) << "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_ + "/args\"\n"
                           "case \"$1\" in --exit=*) exit \"${1#--exit=}\";; esac\n"
                           "exit 0\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  setenv("VYDPATH", dir_.c_str(), 1);
  PZZBTasks tasks;
  std::string input = dir_ + "/hist $(touch " + dir_ + "/pwned); data";
  std::string output = dir_ + "/arc dir/out file";
  EXPECT_TRUE(tasks.archiveFile(input.c_str(), output.c_str(), "-a  -b"));
  EXPECT_EQ(tasks.LastExitCode(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/args"), "-a\n-b\n-o\n" + output + "\n" + input + "\n");
  EXPECT_EQ(std::string(tasks.ArgumentText()), "-a  -b -o " + output + " " + input);
  EXPECT_NE(access((dir_ + "/pwned").c_str(), F_OK), 0);

  EXPECT_FALSE(tasks.archiveFile("in", nullptr, "--exit=3"));
  EXPECT_EQ(tasks.LastExitCode(), 3);
  EXPECT_EQ(ReadFile(dir_ + "/args"), "--exit=3\nin\n");

  EXPECT_TRUE(tasks.archiveFile("only", "", nullptr));
  EXPECT_EQ(ReadFile(dir_ + "/args"), "only\n");

  // An archiver that anybody could have changed or put in place is not run.
  for (const std::string& open : {script, dir_}) {
    SCOPED_TRACE(open);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(tasks.archiveFile("refused", nullptr, nullptr));
    EXPECT_EQ(ReadFile(dir_ + "/args"), "only\n");
    ASSERT_EQ(chmod(open.c_str(), open == dir_ ? 0700 : 0755), 0);
  }

  // Nor one reached through the site's own link, or found on PATH, in a
  // directory where anybody can put another in its place.
  const std::string open = dir_ + "/open", moved = open + "/vogrloff";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(rename(script.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(moved.c_str(), script.c_str()), 0);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  struct Found {
    const char* vydpath;  // null: found on PATH
    const char* what;
  } found[] = {{dir_.c_str(), "own link"}, {nullptr, "PATH"}};
  for (const Found& f : found) {
    SCOPED_TRACE(f.what);
    if (f.vydpath != nullptr) {
      setenv("VYDPATH", f.vydpath, 1);
    } else {
      unsetenv("VYDPATH");
      setenv("PATH", (open + ":" + oldPath).c_str(), 1);
    }
    ASSERT_TRUE(tasks.archiveFile("closed", nullptr, nullptr));
    EXPECT_EQ(ReadFile(dir_ + "/args"), "closed\n");
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(tasks.archiveFile("refused", nullptr, nullptr));
    EXPECT_EQ(ReadFile(dir_ + "/args"), "closed\n");
    ASSERT_EQ(chmod(open.c_str(), 0700), 0);
  }
  setenv("PATH", oldPath.c_str(), 1);

  setenv("VYDPATH", (dir_ + "/missing").c_str(), 1);
  EXPECT_FALSE(tasks.archiveFile("in", "out", nullptr));
}

// The event log is archived from the collection thread while the queue and
// channel histories are archived from the framework's threads, all through
// the one installation object: each caller learns how its own archiver ended,
// never how another's did.
TEST_F(PZZBTasksTest, archives_run_at_once_report_each_their_own_outcome) {
  const std::string script = dir_ + "/vogrloff";
  std::ofstream(script) << "#!/bin/sh\ncase \"$1\" in --exit=*) exit \"${1#--exit=}\";; esac\nexit 0\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  setenv("VYDPATH", dir_.c_str(), 1);
  // Failures are traced, as in a running agent (errors are by default).
  RAS1_CaptureStart();
  PZZBTasks tasks;
  std::atomic<int> wrong{0};
  const auto archive = [&](const char* options, bool succeeds) {
    for (int i = 0; i < 60; ++i) {
      if (tasks.archiveFile("data", "archive", options) != succeeds) ++wrong;
      const std::string text = tasks.ArgumentText();
      if (text != "--exit=3 -o archive data" && text != "--ok -o archive data") ++wrong;
    }
  };
  std::thread failing(archive, "--exit=3", false);
  std::thread succeeding(archive, "--ok", true);
  failing.join();
  succeeding.join();
  RAS1_CaptureStop();
  RAS1_CaptureReset();
  EXPECT_EQ(wrong.load(), 0);
}

#ifdef VOGRLOFF_PATH
// The stand-in archiver appends the data file to the archive and empties it.
TEST_F(PZZBTasksTest, archive_with_the_stand_in_archiver) {
  std::string program = VOGRLOFF_PATH;
  setenv("VYDPATH", program.substr(0, program.rfind('/')).c_str(), 1);
  std::string data = dir_ + "/hist data";
  std::string archive = dir_ + "/hist archive";
  std::ofstream(data) << "row1\n";
  std::ofstream(archive) << "row0\n";
  PZZBTasks tasks;
  EXPECT_TRUE(tasks.archiveFile(data.c_str(), archive.c_str(), nullptr));
  EXPECT_EQ(ReadFile(archive), "row0\nrow1\n");
  EXPECT_EQ(ReadFile(data), "");
  std::ofstream(data) << "row2\n";
  EXPECT_FALSE(tasks.archiveFile(data.c_str(), archive.c_str(), "--fail=4"));
  EXPECT_EQ(tasks.LastExitCode(), 4);
  EXPECT_EQ(ReadFile(data), "row2\n");

  // An archive name that is another user's link leads no rows into the file
  // it names, and the rows stay in the data file.
  const std::string victim = dir_ + "/victim", planted = dir_ + "/planted";
  std::ofstream(victim) << "mine\n";
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  if (lchown(planted.c_str(), 65534, 65534) == 0) {  // root only
    EXPECT_FALSE(tasks.archiveFile(data.c_str(), planted.c_str(), nullptr));
    EXPECT_EQ(ReadFile(victim), "mine\n");
    EXPECT_EQ(ReadFile(data), "row2\n");
  }
}
#endif

}  // namespace
