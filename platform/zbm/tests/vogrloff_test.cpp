// The stand-in archiver, run as a real child process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"

// Runs the program at VOGRLOFF_PATH on small files in a temporary directory made for each test,
// and checks its exit code and what the data file and the archive then hold. Run spawns it with
// the test's own environment, which is how VOGRLOFF_FAIL reaches it, so the variable is cleared
// before and after each test. RunOnAFullDisk forks instead, to set a file size limit in the child
// alone.
extern char** environ;

namespace {

class Vogrloff : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the name it chose in place of the X's.
    char tmpl[] = "/tmp/vogrloff_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    unsetenv("VOGRLOFF_FAIL");
  }
  void TearDown() override {
    unsetenv("VOGRLOFF_FAIL");
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Exit code of vogrloff with these arguments.
  static int Run(std::vector<std::string> args) {
    args.insert(args.begin(), VOGRLOFF_PATH);
    std::vector<char*> argv;
    // The pointers are taken only after the insert above, which moves the strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, VOGRLOFF_PATH, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // The results -1 (not started) and -2 (did not exit normally) cannot be mistaken for an exit
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  // Exit code of vogrloff when no file of it may grow past `fileLimit` bytes
  // (a disk that fills).
  static int RunOnAFullDisk(std::vector<std::string> args, rlim_t fileLimit) {
    args.insert(args.begin(), VOGRLOFF_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // Set in the child, the limit lasts across execv and leaves the test process unrestricted.
      FileSizeLimit full(fileLimit);
      execv(VOGRLOFF_PATH, argv.data());
      // Reached only if execv fails; _exit skips the exit handlers copied from the test process.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }
  std::string dir_;
};

TEST_F(Vogrloff, appends_the_data_file_to_the_archive_and_empties_it) {
  const std::string data = dir_ + "/QMQ_SH", arc = dir_ + "/QMQ_SH.hist";
  std::ofstream(arc) << "old;";
  std::ofstream(data) << "row1\nrow2\n";
  EXPECT_EQ(Run({"-s", "-o", arc, data}), 0);
  EXPECT_EQ(Read(arc), "old;row1\nrow2\n");
  EXPECT_EQ(Read(data), "");
  std::ofstream(data) << "row3\n";
  EXPECT_EQ(Run({"-o", arc, data}), 0);
  EXPECT_EQ(Read(arc), "old;row1\nrow2\nrow3\n");
}

TEST_F(Vogrloff, a_copy_cut_short_by_a_full_disk_is_taken_back_and_the_data_file_kept) {
  const std::string data = dir_ + "/QMQ_SH", arc = dir_ + "/QMQ_SH.hist";
  std::ofstream(arc) << "old;";
  std::ofstream(data) << "row1\nrow2\n";
  // The archive already holds 4 bytes and the rows need 10 more, so a limit of 8 cuts the append
  // after 4 of them.
  EXPECT_EQ(RunOnAFullDisk({"-o", arc, data}, 8), 2);
  EXPECT_EQ(Read(arc), "old;");
  EXPECT_EQ(Read(data), "row1\nrow2\n");
  // Once there is room, the retry leaves each row once.
  EXPECT_EQ(Run({"-o", arc, data}), 0);
  EXPECT_EQ(Read(arc), "old;row1\nrow2\n");
}

TEST_F(Vogrloff, without_an_archive_name_the_archive_is_beside_the_data_file) {
  const std::string data = dir_ + "/d";
  std::ofstream(data) << "x";
  EXPECT_EQ(Run({data}), 0);
  EXPECT_EQ(Read(data + ".arc"), "x");
}

TEST_F(Vogrloff, failures_leave_the_data_file_alone) {
  const std::string data = dir_ + "/d";
  std::ofstream(data) << "keep";
  EXPECT_EQ(Run({"--fail", "-o", dir_ + "/a", data}), 1);
  EXPECT_EQ(Run({"--fail=7", data}), 7);
  setenv("VOGRLOFF_FAIL", "3", 1);
  EXPECT_EQ(Run({data}), 3);
  unsetenv("VOGRLOFF_FAIL");
  // The archive cannot be created here, and the data file must not have been emptied by then.
  EXPECT_EQ(Run({"-o", dir_ + "/no/such/dir/a", data}), 2);
  EXPECT_EQ(Read(data), "keep");
  EXPECT_EQ(Run({dir_ + "/missing"}), 2);
  EXPECT_EQ(Run({}), 1);
}

}  // namespace
