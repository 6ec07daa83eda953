// The installation's registry values are read as the local user left them:
// a value of the right name but not of a text type, or an empty text, is no
// name or path, and counts as missing rather than handing its bytes on as one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/ConfigFacts.h"
#include "win/registry.h"
#include "zbaccess/PZZBTasks.h"

namespace {

const char kVersion[] = "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion";

class InstallationValueTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pzzbtypes.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/ZBS.INI") << "QueueManager:\n Name=QM.A\n Prefix=/zb\n"
                                        "DefaultQueueManager:\n Name=QM.A\n";
    ConfigFacts::Reset();
  }
  void TearDown() override {
    win::registry_reset();
    std::remove((dir_ + "/ZBS.INI").c_str());
    rmdir(dir_.c_str());
  }
  // The work path (as text) plus `more` below CurrentVersion.
  void Registry(const std::string& more) {
    win::registry_load_text(std::string(kVersion) + "]\n\"WorkPath\"=\"" + dir_ + "\"\n" + more);
  }
  std::string dir_;
};

// Start-up asks for the default queue manager and then the error-log
// directory of the one it monitors.
TEST_F(InstallationValueTypes, values_that_are_not_text_count_as_missing) {
  struct Case {
    const char* what;
    const char* data;  // the values' data in the store file
  } cases[] = {
      {"number", "dword:0000002f"},     // would read as "/"
      {"binary", "hex:2f,74,6d,70"},    // would read as "/tmp"
      {"list", "hex(7):2f,00,00,00"},  // REG_MULTI_SZ
      {"empty text", "\"\""},        // a blank name; the root as directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Registry(std::string(kVersion) + "\\Configuration\\DefaultQueueManager]\n\"Name\"=" + c.data + "\n" + kVersion +
             "\\Configuration\\QueueManager\\QM!A]\n\"DataPath\"=" + c.data + "\n\"prefix\"=\"/zb/prefix\"\n");
    PZZBTasks tasks;
    ASSERT_TRUE(tasks.InstallationFound());
    const char* name = tasks.getDefaultQueueManager();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "QM.A");  // the list file's default
    tasks.SetZBMLogDir(name);
    EXPECT_STREQ(tasks.GetZBMLogDir(), "/zb/prefix");
    EXPECT_EQ(tasks.LogDirIsDataPath(), 0);
  }
  // A work path that is no text finds no installation at all.
  win::registry_load_text(std::string(kVersion) + "]\n\"WorkPath\"=dword:0000002f\n");
  PZZBTasks none;
  EXPECT_FALSE(none.InstallationFound());
  EXPECT_EQ(none.getDefaultQueueManager(), nullptr);
}

// Text of either kind is taken as stored.
TEST_F(InstallationValueTypes, text_values_of_both_kinds_are_read) {
  Registry(std::string(kVersion) + "\\Configuration\\DefaultQueueManager]\n\"Name\"=expand:\"QM.B\"\n" + kVersion +
           "\\Configuration\\QueueManager\\QM!B]\n\"DataPath\"=\"/zb/qmgrs/QM!B\"\n");
  PZZBTasks tasks;
  EXPECT_STREQ(tasks.getDefaultQueueManager(), "QM.B");
  tasks.SetZBMLogDir("QM.B");
  EXPECT_STREQ(tasks.GetZBMLogDir(), "/zb/qmgrs/QM!B");
  EXPECT_EQ(tasks.LogDirIsDataPath(), 1);
}

// A directory longer than the 255 characters kept for it is not cut short:
// its first 255 may name another directory, with another list file in it.
TEST_F(InstallationValueTypes, directories_too_long_to_keep_count_as_missing) {
  const std::string near = dir_ + "/" + std::string(255 - dir_.size() - 1, 'd');
  ASSERT_EQ(near.size(), 255u);
  ASSERT_EQ(mkdir(near.c_str(), 0700), 0);
  std::ofstream(near + "/ZBS.INI") << "QueueManager:\n Name=OTHER\n Prefix=/other\n";
  const std::string longer = near + "x";
  win::registry_load_text(std::string(kVersion) + "]\n\"WorkPath\"=\"" + longer + "\"\n");
  {
    PZZBTasks tasks;
    EXPECT_FALSE(tasks.InstallationFound());
    EXPECT_TRUE(tasks.QueueManagers().empty());
    EXPECT_STREQ(tasks.GetZBMLogDir(), "");
  }
  Registry(std::string(kVersion) + "\\Configuration\\QueueManager\\QM!A]\n\"DataPath\"=\"" + longer +
           "\"\n\"prefix\"=\"/zb/prefix\"\n");
  PZZBTasks tasks;
  tasks.SetZBMLogDir("QM.A");
  EXPECT_STREQ(tasks.GetZBMLogDir(), "/zb/prefix");
  EXPECT_EQ(tasks.LogDirIsDataPath(), 0);
  std::remove((near + "/ZBS.INI").c_str());
  rmdir(near.c_str());
}

// Start-up reads a list file of tens of thousands of queue managers in
// moments, keeping the first of each name.
TEST_F(InstallationValueTypes, a_list_file_of_many_entries_is_read_at_once) {
  {
    std::ofstream out(dir_ + "/ZBS.INI");
    for (int i = 0; i < 60000; ++i) out << "QueueManager:\n Name=QM." << i << "\n Prefix=/p" << i << "\n";
    out << "QueueManager:\n Name=QM.7\n Prefix=/again\n";
  }
  Registry("");
  const auto start = std::chrono::steady_clock::now();
  PZZBTasks tasks;
  // Generous for a loaded machine; a scan per entry took minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(tasks.QueueManagers().size(), 60000u);
  EXPECT_EQ(tasks.QueueManagers()[7].name, "QM!7");
  EXPECT_EQ(tasks.QueueManagers()[7].prefix, "/p7");
  EXPECT_EQ(tasks.QueueManagers().back().name, "QM!59999");
}

}  // namespace
