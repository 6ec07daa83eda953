// The configuration file and SASL plug-ins: locating and parsing the file,
// the parameter block, registration and a SASL bind through a plug-in
// library built for the tests.
#include <gtest/gtest.h>
#include <chrono>
#include <sys/stat.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ber/BerElement.h"
#include "session/LDAP.h"
#include "session/LDAPPblock.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_conf.h"
#include "session/ldap_options.h"
#include "session/ldap_plugin.h"

namespace {

// The library as the configuration file names it: with the suffix of
// another platform, which the loader replaces.
std::string conf_library_name() {
  std::string p = HMV_TEST_PLUGIN;
  return p.substr(0, p.rfind('.')) + ".dll";
}

class ConfDir {
 public:
  ConfDir() {
    char tmpl[] = "/tmp/hmvconfXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~ConfDir() {
    std::string rm = "rm -rf " + dir_;
    if (std::system(rm.c_str()) != 0) {
    }
  }
  void write(const std::string& text) { std::ofstream(dir_ + "/vantrelldap.conf") << text; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

TEST(ConfFile, LinesAreTokenisedAndShortOrCommentLinesSkipped) {
  struct {
    const char* line;
    int rc;
    const char* t3;
    const char* t6;
  } cases[] = {
      {"plugin sasl GSSAPI gss.so my_init x y z\n", 0, "GSSAPI", "x y z"},
      {"plugin\tsasl  M lib init\targs here\ttail\n", 0, "M", "args here"},
      {"plugin sasl M lib init\n", 0, "M", nullptr},
      {"# plugin sasl M lib init args\n", 1, nullptr, nullptr},
      {"plugin sasl M lib\n", 1, nullptr, nullptr},
      {"\n", 1, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    LDAPConfEntry e{};
    EXPECT_EQ(ldap_parse_conf_line(&e, c.line), c.rc) << c.line;
    if (c.rc != 0) continue;
    EXPECT_STREQ(e.t[2], c.t3) << c.line;
    if (c.t6) EXPECT_STREQ(e.t[5], c.t6) << c.line;
    else EXPECT_EQ(e.t[5], nullptr) << c.line;
  }
}

// A configuration named through the environment and one in the current
// directory, where the search goes when the named one is passed over.
class ConfFileSearch : public testing::Test {
 protected:
  void SetUp() override {
    cwd_dir_.write("plugin sasl A a.so init\n");
    ASSERT_NE(getcwd(old_, sizeof(old_)), nullptr);
    ASSERT_EQ(chdir(cwd_dir_.dir().c_str()), 0);
    setenv("VANTRELLDAP_CONF", env_dir_.dir().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VANTRELLDAP_CONF");
    ASSERT_EQ(chdir(old_), 0);
  }
  ConfDir env_dir_, cwd_dir_;
  char old_[4096] = {};
};

TEST_F(ConfFileSearch, LocatedThroughTheEnvironmentElseInTheCurrentDirectory) {
  char* p = ldap_locate_conf_file();  // the named directory has no file
  EXPECT_STREQ(p, "vantrelldap.conf");
  std::free(p);
  env_dir_.write("# empty\n");
  p = ldap_locate_conf_file();
  EXPECT_EQ(std::string(p ? p : ""), env_dir_.dir() + "/vantrelldap.conf");
  std::free(p);
}

// Last, the "etc" directory of the LDAP home, the home the key database and
// the code pages are found in, not a directory another variable names.
TEST_F(ConfFileSearch, ElseInTheEtcDirectoryOfTheLdapHome) {
  std::remove((cwd_dir_.dir() + "/vantrelldap.conf").c_str());
  ConfDir home, other;
  for (const ConfDir* d : {&home, &other}) {
    ASSERT_EQ(mkdir((d->dir() + "/etc").c_str(), 0700), 0);
    std::ofstream(d->dir() + "/etc/vantrelldap.conf") << "# site\n";
  }
  setenv("VANTRELLDAP_ALTHOME", home.dir().c_str(), 1);
  setenv("NOQ_LDAP_HOME", other.dir().c_str(), 1);
  char* p = ldap_locate_conf_file();
  EXPECT_EQ(std::string(p ? p : ""), home.dir() + "/etc/vantrelldap.conf");
  std::free(p);
  unsetenv("VANTRELLDAP_ALTHOME");
  unsetenv("NOQ_LDAP_HOME");
}

TEST_F(ConfFileSearch, AFifoOrDirectoryInPlaceOfTheFileIsPassedOverAtOnce) {
  const std::string named = env_dir_.dir() + "/vantrelldap.conf";
  for (int kind = 0; kind < 2; ++kind) {
    std::remove(named.c_str());
    rmdir(named.c_str());
    ASSERT_EQ(kind == 0 ? mkfifo(named.c_str(), 0600) : mkdir(named.c_str(), 0700), 0);
    auto start = std::chrono::steady_clock::now();
    char* p = ldap_locate_conf_file();
    EXPECT_STREQ(p, "vantrelldap.conf") << kind;
    std::free(p);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << kind;
  }
  rmdir(named.c_str());
}

// The file names libraries to load: one that others may write, that another
// user owns, that is another user's link, or that lies in another user's
// directory (who may swap it at will) is passed over like a missing one, and
// the next place is looked at.
TEST_F(ConfFileSearch, AFileAnotherUserCouldHavePlacedOrChangedIsPassedOver) {
  const std::string named = env_dir_.dir() + "/vantrelldap.conf", elsewhere = env_dir_.dir() + "/elsewhere.conf";
  std::ofstream(elsewhere) << "# planted\n";
  const bool root = geteuid() == 0;
  for (int kind = 0; kind < 4; ++kind) {
    std::remove(named.c_str());
    if (kind == 3) {
      if (!root) continue;
      env_dir_.write("# in another user's directory\n");
      ASSERT_EQ(chown(env_dir_.dir().c_str(), 65534, 65534), 0);
      char* p = ldap_locate_conf_file();
      EXPECT_STREQ(p, "vantrelldap.conf") << kind;
      std::free(p);
      ASSERT_EQ(chown(env_dir_.dir().c_str(), geteuid(), getegid()), 0);
      continue;
    }
    if (kind == 0) {
      env_dir_.write("# open to all\n");
      ASSERT_EQ(chmod(named.c_str(), 0666), 0);
    } else if (kind == 1) {
      if (!root) continue;
      env_dir_.write("# another user's\n");
      ASSERT_EQ(chown(named.c_str(), 65534, 65534), 0);
    } else {
      if (!root) continue;
      ASSERT_EQ(symlink(elsewhere.c_str(), named.c_str()), 0);
      ASSERT_EQ(lchown(named.c_str(), 65534, 65534), 0);
    }
    char* p = ldap_locate_conf_file();
    EXPECT_STREQ(p, "vantrelldap.conf") << kind;
    std::free(p);
  }
}

TEST(ParameterBlock, SetReplacesAndGetReportsAbsence) {
  LDAPPblock* pb = ldap_pblock_new();
  ASSERT_NE(pb, nullptr);
  int a = 1, b = 2;
  void* v = nullptr;
  EXPECT_EQ(ldap_pblock_get(pb, 301, &v), 1);
  EXPECT_EQ(ldap_pblock_set(pb, 301, &a), 0);
  EXPECT_EQ(ldap_pblock_set(pb, 102, &b), 0);
  EXPECT_EQ(ldap_pblock_set(pb, 301, &b), 0);
  EXPECT_EQ(ldap_pblock_get(pb, 301, &v), 0);
  EXPECT_EQ(v, &b);
  EXPECT_EQ(ldap_list_count(pb), 2);
  ldap_pblock_destroy(pb);
  EXPECT_EQ(ldap_list_count(pb), 0);
  std::free(pb);
}

// "plugin sasl <mech> <lib> my_init" made exactly 511 characters long with
// blanks between the words.
std::string long_line(const std::string& mech, const std::string& lib) {
  const std::string head = "plugin sasl " + mech + " ";
  const std::string tail = lib + " my_init";
  return head + std::string(511 - head.size() - tail.size(), ' ') + tail;
}

// One configuration for the process: the file is read once.
class Plugins : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    conf_ = new ConfDir;
    const std::string lib = conf_library_name();
    conf_->write("# SASL plug-ins of the tests\n"
                 "plugin sasl SHORT " + lib + "\n"
                 "plugin sasl TESTMECH " + lib + " my_init x y z\n"
                 "plugin sasl FAILMECH " + lib + " failing_init a\n"
                 "plugin sasl NOBIND " + lib + " no_bind_init a\n"
                 "plugin sasl NOSYM " + lib + " missing_init a\n"
                 "plugin sasl NOLIB /nonexistent/lib.dll my_init a\n"
                 "plugin sasl FIFOLIB " + conf_->dir() + "/fifo.dll my_init a\n"
                 "plugin sasl DIRLIB " + conf_->dir() + "/dir.dll my_init a\n"
                 "plugin sasl RELLIB sub/rel.dll my_init a\n"
                 "plugin sasl OPENLIB " + conf_->dir() + "/open.dll my_init a\n"
                 "plugin sasl WIDELIB " + conf_->dir() + "/wide/in/lib.dll my_init a\n"
                 "plugin sasl DEEPLIB " + conf_->dir() + "/foreign/in/lib.dll my_init a\n"
                 "plugin sasl GSSAPI " + lib + " gss_init k\n" +
                 // Lines the reader cannot take whole: their first 511
                 // characters, or what stands before a zero byte, would name
                 // an entry point the file does not.
                 long_line("LONGMECH", lib) + "_never_defined a\n" +
                 std::string("plugin sasl NULMECH ") + lib + " my_init" + std::string(1, '\0') + "_never_defined a\n");
    // A FIFO or directory named as the library is refused before the
    // dynamic linker would open it (and block on the FIFO).
    mkfifo((conf_->dir() + "/fifo.so").c_str(), 0600);
    mkdir((conf_->dir() + "/dir.so").c_str(), 0700);
    // Working copies of the library that a loader must not run: one named
    // relative to the current directory, one that anybody may write.
    mkdir((conf_->dir() + "/sub").c_str(), 0700);
    // Two more sit in a closed directory under one that others may write
    // or another user owns: whoever may rename that one can swap the
    // whole tree below it.
    for (const char* tree : {"/wide", "/wide/in", "/foreign", "/foreign/in"}) mkdir((conf_->dir() + tree).c_str(), 0755);
    for (const char* copy : {"/sub/rel.so", "/open.so", "/wide/in/lib.so", "/foreign/in/lib.so"}) {
      std::ifstream in(HMV_TEST_PLUGIN, std::ios::binary);
      std::ofstream(conf_->dir() + copy, std::ios::binary) << in.rdbuf();
    }
    chmod((conf_->dir() + "/open.so").c_str(), 0777);
    chmod((conf_->dir() + "/wide").c_str(), 0777);
    foreign_ = chown((conf_->dir() + "/foreign").c_str(), 65534, 65534) == 0;  // root only
    setenv("VANTRELLDAP_CONF", conf_->dir().c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("VANTRELLDAP_CONF");
    delete conf_;
  }
  void SetUp() override {
    ld_ = ldap_init("127.0.0.1", 389);
    ASSERT_NE(ld_, nullptr);
  }
  void TearDown() override { ldap_unbind(ld_); }
  int bind(const char* mech, const char* cred) {
    berval bv{static_cast<unsigned long>(std::strlen(cred)), const_cast<char*>(cred)};
    return ldap_sasl_bind_call_plugin(ld_, "cn=u", mech, &bv, nullptr, nullptr, 0, nullptr);
  }
  static ConfDir* conf_;
  static bool foreign_;  // the "foreign" directory is another user's
  LDAP* ld_ = nullptr;
};
ConfDir* Plugins::conf_ = nullptr;
bool Plugins::foreign_ = false;

TEST_F(Plugins, BindGoesThroughThePluginNamedInTheFile) {
  EXPECT_EQ(bind("TESTMECH", "good"), 0);
  EXPECT_EQ(bind("TESTMECH", "bad"), 49);
  EXPECT_EQ(ldap_get_errno(ld_), 49);
  EXPECT_EQ(ldap_plugin_exists("sasl", "TESTMECH"), 1);
  // The plug-in's clean-up runs when the connection goes.
  void* self = dlopen(HMV_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  auto calls = reinterpret_cast<int (*)()>(dlsym(self, "test_plugin_close_calls"));
  const int before = calls();
  ldap_unbind(ld_);
  ld_ = ldap_init("127.0.0.1", 389);
  EXPECT_EQ(calls(), before + 1);
  dlclose(self);
}

TEST_F(Plugins, FailuresAreReportedAndNothingIsRegistered) {
  struct {
    const char* mech;
    int rc;
  } cases[] = {{"FAILMECH", 195}, {"NOBIND", 1},  {"NOSYM", 194},   {"NOLIB", 193}, {"FIFOLIB", 193},
               {"DIRLIB", 193},   {"RELLIB", 193}, {"OPENLIB", 193}, {"SHORT", 12},  {"ABSENT", 12},
               {"LONGMECH", 12},  {"NULMECH", 12},  {"WIDELIB", 193}, {"DEEPLIB", 193}};
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(conf_->dir().c_str()), 0);  // where the relative name would find its copy
  for (const auto& c : cases) {
    if (std::strcmp(c.mech, "DEEPLIB") == 0 && !foreign_) continue;
    EXPECT_EQ(bind(c.mech, "good"), c.rc) << c.mech;
    EXPECT_EQ(ldap_plugin_exists("sasl", c.mech), 0) << c.mech;
  }
  ASSERT_EQ(chdir(old), 0);
}

// GSSAPI binds re-initialise the plug-in per bind, hand over option 54 and the
// handle's plug-in value instead of a bind DN, and keep the plug-in's extended
// reason only when the plug-in marked its value.
TEST_F(Plugins, GssapiBindsReinitialiseAndReportTheExtendedReason) {
  EXPECT_EQ(bind("GSSAPI", "good"), 0);
  void* self = dlopen(HMV_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  auto fail_init = reinterpret_cast<void (*)(int)>(dlsym(self, "test_gss_fail_init"));
  ASSERT_NE(fail_init, nullptr);
  int v = 3;
  ASSERT_EQ(ldap_set_option(ld_, LDAP_OPT_54, &v), 0);
  EXPECT_EQ(bind("GSSAPI", "plain"), 49);
  EXPECT_EQ(ldap_get_exterror_direct(ld_), 0);
  EXPECT_EQ(bind("GSSAPI", "marked"), 49);
  EXPECT_EQ(ldap_get_exterror_direct(ld_), 7003);
  fail_init(1);
  EXPECT_EQ(bind("GSSAPI", "good"), 195);
  fail_init(0);
  dlclose(self);
}

TEST_F(Plugins, RegisteringAgainKeepsTheFirstEntry) {
  EXPECT_EQ(bind("TESTMECH", "good"), 0);
  const std::string lib = conf_library_name();
  LDAPPluginDesc again{"sasl", "TESTMECH", lib.c_str(), "my_init", "other args"};
  EXPECT_EQ(ldap_register_plugin(&again), 0);
  LDAPPluginDesc** list = nullptr;
  ASSERT_EQ(ldap_get_plugins(&list), 0);
  ASSERT_NE(list, nullptr);
  int n = 0;
  for (LDAPPluginDesc** p = list; *p; ++p) {
    if (std::strcmp((*p)->mechanism, "TESTMECH") != 0) continue;  // other cases' plug-ins
    ++n;
    EXPECT_STREQ((*p)->args, "x y z");
  }
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ldap_free_plugins(&list), 0);
  EXPECT_EQ(list, nullptr);
}

// Binds through a plug-in on one handle from several threads at once: each
// bind's block is its own until the bind is over, and the connection keeps
// exactly one of them, cleaned up once.
TEST_F(Plugins, BindsFromSeveralThreadsOnOneHandle) {
  ASSERT_EQ(bind("TESTMECH", "good"), 0);
  void* self = dlopen(HMV_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  auto calls = reinterpret_cast<int (*)()>(dlsym(self, "test_plugin_close_calls"));
  const int before = calls();
  std::atomic<int> wrong{0};
  constexpr int kThreads = 4, kBinds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kBinds; ++i)
        if (bind("TESTMECH", "good") != 0) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  ldap_unbind(ld_);
  ld_ = ldap_init("127.0.0.1", 389);
  EXPECT_EQ(calls(), before + kThreads * kBinds + 1);
  dlclose(self);
}

// GSSAPI binds on one handle from several threads: the value each plug-in
// writes is its bind's own, and the handle keeps one of them afterwards.
TEST_F(Plugins, GssapiBindsOnSeveralThreadsKeepTheirOwnValue) {
  constexpr int kThreads = 4, kBinds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::string cred = "own:" + std::to_string(100 + t);
      for (int i = 0; i < kBinds; ++i)
        if (bind("GSSAPI", cred.c_str()) != 0) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  int kept = 0;
  ASSERT_EQ(ldap_get_option(ld_, LDAP_OPT_PLUGIN_VALUE, &kept), 0);
  EXPECT_GT(kept, 100);
  EXPECT_LE(kept, 100 + kThreads);
}

// Last of the suite: it fills the registry.
TEST_F(Plugins, ListingRefusesAFullRegistry) {
  const std::string lib = conf_library_name();
  LDAPPluginDesc** list = nullptr;
  for (int i = 0; i < 64; ++i) {
    const std::string mech = std::string("M").append(std::to_string(i));
    LDAPPluginDesc d{"sasl", mech.c_str(), lib.c_str(), "my_init", ""};
    ASSERT_EQ(ldap_register_plugin(&d), 0);
  }
  EXPECT_EQ(ldap_get_plugins(&list), LDAP_PARAM_ERROR);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
