// Finding the installation: registry, ZBS.INI, data paths and definitions files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/installation.h"
#include "zbm/zbm.h"

namespace {

// The tests write list and definitions files into a temporary directory, or load registry text
// that points there, and check which queue managers are found and what objects they get.
// FindInstallation only works out names, data paths and the default; StartInstallation then
// creates the queue managers from them, and LoadDefinitions can also be called directly for one
// that exists. The registry and the queue managers are shared by the whole process, so both are
// reset before and after every test.
class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    win::registry_reset();
    char tmpl[] = "/tmp/zbm_inst_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    zbm::Reset();
    win::registry_reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Creates the directories above the file one at a time and returns the full path. For
  // data/QM!A/zbm.def these are data and data/QM!A. The result of mkdir is ignored because a
  // directory may be there already; an existing file is overwritten.
  std::string Write(const std::string& rel, const std::string& text) {
    std::string p = dir_ + "/" + rel;
    for (std::size_t i = dir_.size() + 1; (i = p.find('/', i)) != std::string::npos; ++i)
      ::mkdir(p.substr(0, i).c_str(), 0755);
    std::ofstream(p) << text;
    return p;
  }
  std::string dir_;
};

TEST_F(InstallationTest, without_a_registry_store_the_sample_is_found) {
  zbm::Installation inst;
  std::string err;
  ASSERT_TRUE(zbm::FindInstallation(inst, &err)) << err;
  EXPECT_FALSE(inst.fromRegistry);
  EXPECT_EQ(inst.workPath, zbm::SampleInstallationPath());
  ASSERT_EQ(inst.queueManagers.size(), 2u);
  EXPECT_EQ(inst.queueManagers[0].name, "SAMPLE.QM");
  EXPECT_TRUE(inst.queueManagers[0].isDefault);
  EXPECT_EQ(inst.defaultName, "SAMPLE.QM");
  // The directory name is the queue manager's name with the dot written as an exclamation mark.
  EXPECT_EQ(inst.queueManagers[0].dataPath, zbm::SampleInstallationPath() + "/qmgrs/SAMPLE!QM");
  EXPECT_EQ(inst.queueManagers[1].name, "QM2");  // the partner at the end of the sender channel
  EXPECT_FALSE(inst.queueManagers[1].isDefault);
}

TEST_F(InstallationTest, starting_the_sample_makes_its_objects_and_a_default) {
  std::string err;
  ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
  // The running queue managers are listed with QM2 first, while the installation lists SAMPLE.QM
  // first. Do not match the two lists by position.
  EXPECT_EQ(zbm::QueueManagerNames(), (std::vector<std::string>{"QM2", "SAMPLE.QM"}));
  EXPECT_TRUE(zbm::CommandServerRunning("SAMPLE.QM"));
  EXPECT_EQ(zbm::ObjectNames("SAMPLE.QM", zbm::ObjectKind::Channel).size(), 4u);
  EXPECT_EQ(zbm::ChannelStatuses("SAMPLE.QM")->size(), 4u);
  EXPECT_EQ(zbm::QueueContents("SAMPLE.QM", "APP.IN")->size(), 3u);
  auto nl = zbm::ObjectAttributes("SAMPLE.QM", zbm::ObjectKind::Namelist, "APP.QUEUES");
  ASSERT_TRUE(nl);
  EXPECT_EQ(std::get<std::vector<std::string>>(nl->at(2020)).size(), 3u);
  struct stat st{};
  EXPECT_EQ(::stat((zbm::SampleInstallationPath() + "/qmgrs/SAMPLE!QM/errors").c_str(), &st), 0);
  // A blank name reaches the default queue manager.
  ZBHCONN hc = 0;
  ZBLONG cc, rc;
  char blank[48];
  // Names are fields of 48 characters filled with blanks, so a blank name is 48 blanks.
  std::memset(blank, ' ', sizeof blank);
  ZBCONN(blank, &hc, &cc, &rc);
  EXPECT_EQ(cc, 0) << rc;
  ZBDISC(&hc, &cc, &rc);
  // Starting again leaves the running queue manager alone.
  EXPECT_EQ(zbm::StartInstallation(&err), 0) << err;
}

// Covers the three sources of a data path: DataPath in the list file for QM.A, the registry for
// QM.B, and the prefix plus qmgrs and the directory form of the name for QM.C. The indents differ
// on purpose, a tab in one line and blanks in others.
TEST_F(InstallationTest, registry_work_path_leads_to_zbs_ini_and_data_paths) {
  Write("ZBS.INI",
        "# list\n"
        "QueueManager:\n"
        "\tName=QM.A\n"
        "   Prefix=" + dir_ + "\n"
        "   DataPath=" + dir_ + "/data/QM!A\n"
        "QueueManager:\n"
        "   Name=QM.B\n"
        "   Prefix=" + dir_ + "\n"
        "QueueManager:\n"
        "   Name=QM.C\n"
        "   Prefix=" + dir_ + "/other\n"
        "QueueManager:\n"
        "   Name=QM.A\n"
        "   Prefix=/elsewhere\n"
        "DefaultQueueManager:\n"
        "   Name=QM.C\n");
  // The only definitions file in this test. The other two queue managers have none and must start
  // all the same.
  Write("data/QM!A/zbm.def", "local A.Q maxdepth=7\n");
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n"
      "\"WorkPath\"=\"" + dir_ + "\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\QueueManager\\QM!B]\n"
      "\"DataPath\"=\"" + dir_ + "/fromreg\"\n");
  zbm::Installation inst;
  std::string err;
  ASSERT_TRUE(zbm::FindInstallation(inst, &err)) << err;
  EXPECT_TRUE(inst.fromRegistry);
  ASSERT_EQ(inst.queueManagers.size(), 3u);  // the second QM.A adds nothing
  // The first QM.A entry counts. The later one with prefix /elsewhere does not change its path.
  EXPECT_EQ(inst.queueManagers[0].dataPath, dir_ + "/data/QM!A");
  EXPECT_EQ(inst.queueManagers[1].dataPath, dir_ + "/fromreg");         // from its registry key
  EXPECT_EQ(inst.queueManagers[2].dataPath, dir_ + "/other/qmgrs/QM!C");  // below its prefix
  EXPECT_EQ(inst.defaultName, "QM.C");
  EXPECT_TRUE(inst.queueManagers[2].isDefault);

  // Starts exactly what was found above. The depth of 7 shows that zbm.def was read from the data
  // path of QM.A.
  ASSERT_EQ(zbm::StartInstallation(inst, &err), 0) << err;
  auto a = zbm::ObjectAttributes("QM.A", zbm::ObjectKind::Queue, "A.Q");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<int32_t>(a->at(ZBIA_MAX_Q_DEPTH)), 7);
  EXPECT_EQ(zbm::QueueManagerNames().size(), 3u);
}

// The file names ONE as the default and the registry names TWO, so only the right precedence gives
// TWO.
TEST_F(InstallationTest, registry_default_wins_over_the_list_file) {
  Write("ZBS.INI", "QueueManager:\n Name=ONE\n Prefix=.\nQueueManager:\n Name=TWO\n Prefix=.\n"
                   "DefaultQueueManager:\n Name=ONE\n");
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n\"WorkPath\"=\"" + dir_ + "\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\DefaultQueueManager]\n"
      "\"Name\"=\"TWO\"\n");
  zbm::Installation inst;
  ASSERT_TRUE(zbm::FindInstallation(inst));
  EXPECT_EQ(inst.defaultName, "TWO");
}

TEST_F(InstallationTest, missing_list_file_is_reported) {
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n\"WorkPath\"=\"" +
                          dir_ + "/none\"\n");
  zbm::Installation inst;
  std::string err;
  EXPECT_FALSE(zbm::FindInstallation(inst, &err));
  EXPECT_NE(err.find("ZBS.INI"), std::string::npos);
}

// A list file that is a FIFO, a device or a directory is reported at once.
TEST_F(InstallationTest, list_file_that_is_no_regular_file_is_reported_at_once) {
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n\"WorkPath\"=\"" +
                          dir_ + "\"\n");
  const std::string ini = dir_ + "/ZBS.INI";
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    // Clears away what the previous round made. For the link this removes the link and not the
    // device.
    std::system(("rm -rf '" + ini + "'").c_str());
    ASSERT_EQ(kind == 0 ? mkfifo(ini.c_str(), 0600) : kind == 1 ? symlink("/dev/zero", ini.c_str())
                                                                : ::mkdir(ini.c_str(), 0700),
              0);
    zbm::Installation inst;
    std::string err;
    EXPECT_FALSE(zbm::FindInstallation(inst, &err));
    EXPECT_NE(err.find("ZBS.INI"), std::string::npos);
  }
}

TEST_F(InstallationTest, sample_registry_text_points_at_the_sample) {
  win::registry_load_text(zbm::SampleRegistryText());
  zbm::Installation inst;
  ASSERT_TRUE(zbm::FindInstallation(inst));
  EXPECT_TRUE(inst.fromRegistry);
  ASSERT_EQ(inst.queueManagers.size(), 2u);
  EXPECT_EQ(inst.defaultName, "SAMPLE.QM");
}

// A dot becomes an exclamation mark and a slash an ampersand, and the name ends at the first
// blank, so " rest" is dropped. The way back restores the name without that tail.
TEST_F(InstallationTest, directory_form_round_trips) {
  EXPECT_EQ(zbm::DirectoryForm("QM.A/B rest"), "QM!A&B");
  EXPECT_EQ(zbm::NameFromDirectoryForm("QM!A&B"), "QM.A/B");
}

TEST_F(InstallationTest, definitions_file_values_lists_and_continuations) {
  ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
  // The backslash at the end of the local line joins the next line to it, so L1 takes attributes
  // from both. Quoted text may hold blanks and escaped quotes.
  const std::string p = Write("defs",
                              "# comment\n"
                              "qmgr perfmev=ENABLED descr=\"The \\\"first\\\" one\"\n"
                              "local L1 maxdepth=9 get=DISABLED \\\n"
                              "      1226=[1,2] 2099=\"free text\" usage=XMITQ\n"
                              "channel C1 chltype=SVRCONN conname=\"h(1)\"\n"
                              "namelist N1 names=[\"A B\",C]\n"
                              "message L1 text=\"hi\" count=2\n");
  std::string err;
  ASSERT_EQ(zbm::LoadDefinitions("QM1", p, &err), 0) << err;
  auto q = *zbm::QueueManagerAttributes("QM1");
  // Words are stored as numbers: ENABLED gives 1 here, and below usage XMITQ gives 1 and channel
  // type SVRCONN gives 7.
  EXPECT_EQ(std::get<int32_t>(q.at(53)), 1);
  EXPECT_EQ(std::get<std::string>(q.at(2014)), "The \"first\" one");
  auto l = *zbm::ObjectAttributes("QM1", zbm::ObjectKind::Queue, "L1");
  EXPECT_EQ(std::get<int32_t>(l.at(15)), 9);
  EXPECT_EQ(std::get<int32_t>(l.at(9)), 1);  // get disabled = inhibited
  EXPECT_EQ(std::get<int32_t>(l.at(12)), 1);
  // A number can serve as the keyword and then names the attribute directly. Square brackets make
  // a list, here of integers; the namelist below gets a list of texts, one of them quoted because
  // of its blank.
  EXPECT_EQ(std::get<std::vector<int32_t>>(l.at(1226)), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(std::get<std::string>(l.at(2099)), "free text");
  EXPECT_EQ(std::get<int32_t>(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Channel, "C1")->at(1511)), 7);
  EXPECT_EQ(std::get<std::vector<std::string>>(zbm::ObjectAttributes("QM1", zbm::ObjectKind::Namelist, "N1")->at(2020)),
            (std::vector<std::string>{"A B", "C"}));
  // One message line with count=2 puts two messages. It stands after the line that defines L1,
  // since a message for an unknown queue is an error.
  EXPECT_EQ(zbm::QueueContents("QM1", "L1")->size(), 2u);
}

TEST_F(InstallationTest, definitions_errors_name_file_and_line) {
  ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {{"local Q1\nlocal Q2 bogus=1\n", ":2: unknown keyword bogus"},
               {"local Q1 descr=\"open\n", ":1: unterminated text"},
               {"frob Q1\n", ":1: unknown kind frob"},
               {"local\n", ":1: local needs a name"},
               {"local Q1 stray\n", ":1: unexpected word stray"},
               {"message NO.Q text=x\n", ":1: cannot put to NO.Q"}};
  for (const auto& c : cases) {
    std::string err;
    EXPECT_NE(zbm::LoadDefinitions("QM1", Write("bad", c.text), &err), 0) << c.text;
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
  }
  std::string err;
  // A file that does not exist is an error when it is loaded by name.
  EXPECT_NE(zbm::LoadDefinitions("QM1", dir_ + "/missing", &err), 0);
}

}  // namespace
