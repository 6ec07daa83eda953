// The installation's registry values as a local user may leave them: a
// default name with trailing blanks, values that are not text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/installation.h"

namespace {

const char kVersion[] = "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion";

class InstallationValues : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    char tmpl[] = "/tmp/zbm_instval_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/ZBS.INI") << "QueueManager:\n Name=ONE\n Prefix=.\nQueueManager:\n Name=TWO\n Prefix=.\n"
                                        "DefaultQueueManager:\n Name=ONE\n";
  }
  void TearDown() override {
    zbm::Reset();
    win::registry_reset();
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  // The work path plus the registry's default name given as `data`.
  void Registry(const std::string& data) {
    win::registry_load_text(std::string(kVersion) + "]\n\"WorkPath\"=\"" + dir_ + "\"\n" + kVersion +
                            "\\Configuration\\DefaultQueueManager]\n\"Name\"=" + data + "\n");
  }
  std::string dir_;
};

// Start-up starts the installation and makes the named one the default.
TEST_F(InstallationValues, default_name_from_the_registry_as_the_queue_manager_reads_names) {
  struct Case {
    const char* what;
    const char* data;
    const char* expected;
  } cases[] = {
      {"trailing blanks", "\"TWO   \"", "TWO"},
      {"number", "dword:00000031", "ONE"},    // its bytes would read as "1"
      {"binary", "hex:54,57,4f", "ONE"},      // "TWO" as bytes: no text
      {"text", "\"TWO\"", "TWO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zbm::Reset();
    Registry(c.data);
    zbm::Installation inst;
    ASSERT_TRUE(zbm::FindInstallation(inst));
    EXPECT_EQ(inst.defaultName, c.expected);
    for (const auto& q : inst.queueManagers) EXPECT_EQ(q.isDefault, q.name == c.expected) << q.name;
    std::string err;
    EXPECT_EQ(zbm::StartInstallation(&err), 0) << err;
  }
}

// A list file of tens of thousands of queue managers is read in moments,
// keeping the first of each name.
TEST_F(InstallationValues, a_list_file_of_many_entries_is_read_at_once) {
  {
    std::ofstream out(dir_ + "/ZBS.INI");
    for (int i = 0; i < 60000; ++i) out << "QueueManager:\n Name=QM." << i << "\n Prefix=/p" << i << "\n";
    out << "QueueManager:\n Name=QM.7\n Prefix=/again\n";
  }
  Registry("\"QM.7\"");
  const auto start = std::chrono::steady_clock::now();
  zbm::Installation inst;
  ASSERT_TRUE(zbm::FindInstallation(inst));
  // Generous for a loaded machine; a scan per entry took minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(inst.queueManagers.size(), 60000u);
  EXPECT_EQ(inst.queueManagers[7].prefix, "/p7");
  EXPECT_TRUE(inst.queueManagers[7].isDefault);
}

}  // namespace
