// The toolkit's key database: key pairs protected by a password given
// directly or through a stash file only the owner may read, and passwords
// that are never handed back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <fstream>
#include <string>

#include "dyvkit.h"

extern "C" {
int dyv_environment_open(dyv_handle* env);
int dyv_environment_close(dyv_handle* env);
int dyv_environment_init(dyv_handle env);
int dyv_attribute_set_buffer(dyv_handle h, int id, const char* text, int len);
int dyv_attribute_get_buffer(dyv_handle h, int id, const char** text, int* len);
int dyv_attribute_set_numeric_value(dyv_handle h, int id, int value);
int dyv_attribute_set_enum(dyv_handle h, int id, int value);
int dyv_secure_soc_open(dyv_handle env, dyv_handle* soc);
int dyv_secure_soc_close(dyv_handle* soc);
const char* dyv_strerror(int code);
}

namespace {

class Keyring : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/dyvkdbXXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string d = dir_ + "/";
    // A key pair whose key is encrypted with "Kdb-Pw.1".
    std::string cmd = "cd " + d + " && mkdir kdb && openssl req -x509 -newkey ec -pkeyopt "
                      "ec_paramgen_curve:prime256v1 -passout pass:Kdb-Pw.1 -keyout k.pem -subj /CN=me -days 1 "
                      "-out c.pem > /dev/null 2>&1 && cat c.pem k.pem > kdb/me.pem && cp c.pem kdb/ca.crt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() {
    std::string rm = "rm -rf " + dir_;
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
  void SetUp() override { ASSERT_EQ(dyv_environment_open(&env_), 0); }
  void TearDown() override { dyv_environment_close(&env_); }

  int init_with(const char* password, const char* stash_text, mode_t stash_mode) {
    std::string kdb = dir_ + "/kdb";
    dyv_attribute_set_buffer(env_, DYV_KEYRING_FILE, kdb.c_str(), 0);
    if (password) dyv_attribute_set_buffer(env_, DYV_KEYRING_PW, password, 0);
    if (stash_text) {
      std::string stash = dir_ + "/kdb.sth";
      std::ofstream(stash) << stash_text << "\n";
      chmod(stash.c_str(), stash_mode);
      dyv_attribute_set_buffer(env_, DYV_KEYRING_STASH_FILE, stash.c_str(), 0);
    }
    return dyv_environment_init(env_);
  }

  static std::string dir_;
  dyv_handle env_ = nullptr;
};
std::string Keyring::dir_;

TEST_F(Keyring, PasswordOpensTheKeyPair) { EXPECT_EQ(init_with("Kdb-Pw.1", nullptr, 0), 0); }
TEST_F(Keyring, MissingPasswordIsReported) {
  EXPECT_EQ(init_with(nullptr, nullptr, 0), 201);
  EXPECT_STREQ(dyv_strerror(201), "No password nor stash file");
}
TEST_F(Keyring, WrongPasswordIsReported) { EXPECT_EQ(init_with("wrong", nullptr, 0), 408); }
TEST_F(Keyring, OwnerOnlyStashOpensTheKeyPair) { EXPECT_EQ(init_with(nullptr, "Kdb-Pw.1", 0600), 0); }
TEST_F(Keyring, StashOthersMayReadIsRefused) { EXPECT_EQ(init_with(nullptr, "Kdb-Pw.1", 0644), 202); }

TEST_F(Keyring, StashThatIsNotTheUsersOwnPrivateFileIsRefused) {
  // The stash itself is checked: a link (even to a good stash), a file of
  // another user, a FIFO or a directory is refused at once.
  const std::string stash = dir_ + "/kdb.sth";
  const std::string good = dir_ + "/good.sth";
  std::ofstream(good) << "Kdb-Pw.1\n";
  chmod(good.c_str(), 0600);
  struct Case {
    const char* name;
    int (*make)(const std::string& stash, const std::string& good);
  } cases[] = {
      {"link", [](const std::string& s, const std::string& g) { return symlink(g.c_str(), s.c_str()); }},
      {"fifo", [](const std::string& s, const std::string&) { return mkfifo(s.c_str(), 0600); }},
      {"directory", [](const std::string& s, const std::string&) { return mkdir(s.c_str(), 0700); }},
      {"other_owner",
       [](const std::string& s, const std::string&) {
         std::ofstream(s) << "Kdb-Pw.1\n";
         chmod(s.c_str(), 0600);
         return geteuid() == 0 ? chown(s.c_str(), 1, 1) : 0;
       }},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "other_owner" && geteuid() != 0) continue;  // only root can give a file away
    std::remove(stash.c_str());
    rmdir(stash.c_str());
    ASSERT_EQ(c.make(stash, good), 0) << c.name;
    dyv_environment_close(&env_);
    ASSERT_EQ(dyv_environment_open(&env_), 0);
    std::string kdb = dir_ + "/kdb";
    dyv_attribute_set_buffer(env_, DYV_KEYRING_FILE, kdb.c_str(), 0);
    dyv_attribute_set_buffer(env_, DYV_KEYRING_STASH_FILE, stash.c_str(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dyv_environment_init(env_), 202) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
  }
  std::remove(stash.c_str());
  rmdir(stash.c_str());
}

TEST_F(Keyring, KeyDatabaseFilesThatAreNoRegularFilesAreRefused) {
  // A FIFO named like a CA file in the key database directory, and a device
  // as the key database itself.
  const std::string kdb = dir_ + "/fifokdb";
  ASSERT_EQ(mkdir(kdb.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((kdb + "/ca.crt").c_str(), 0600), 0);
  for (const std::string& path : {kdb, std::string("/dev/zero")}) {
    dyv_environment_close(&env_);
    ASSERT_EQ(dyv_environment_open(&env_), 0);
    dyv_attribute_set_buffer(env_, DYV_KEYRING_FILE, path.c_str(), 0);
    dyv_attribute_set_buffer(env_, DYV_KEYRING_PW, "Kdb-Pw.1", 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dyv_environment_init(env_), 202) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
  }
  unlink((kdb + "/ca.crt").c_str());
  rmdir(kdb.c_str());
}

TEST_F(Keyring, AKeyDatabaseAnotherUserCouldWriteIsRefused) {
  // Whoever may write the key database may add a CA of their own and pass
  // for any server: a directory, a CA file in it or a key database file
  // anyone may write is refused; the same closed to others is read.
  const std::string kdb = dir_ + "/openkdb", one = dir_ + "/one.pem";
  ASSERT_EQ(std::system(("cp -r " + dir_ + "/kdb " + kdb + " && cp " + dir_ + "/c.pem " + one).c_str()), 0);
  struct Case {
    const char* what;
    std::string keyring, opened;
    mode_t open_mode, closed_mode;
  } cases[] = {{"directory", kdb, kdb, 0777, 0755},
               {"CA file", kdb, kdb + "/ca.crt", 0666, 0644},
               {"key database file", one, one, 0666, 0644}};
  for (const Case& c : cases) {
    for (bool open : {true, false}) {
      ASSERT_EQ(chmod(c.opened.c_str(), open ? c.open_mode : c.closed_mode), 0);
      dyv_environment_close(&env_);
      ASSERT_EQ(dyv_environment_open(&env_), 0);
      dyv_attribute_set_buffer(env_, DYV_KEYRING_FILE, c.keyring.c_str(), 0);
      dyv_attribute_set_buffer(env_, DYV_KEYRING_PW, "Kdb-Pw.1", 0);
      EXPECT_EQ(dyv_environment_init(env_), open ? 202 : 0) << c.what << (open ? ", open" : ", closed");
    }
  }
}

TEST_F(Keyring, PasswordsAreNeverHandedBack) {
  ASSERT_EQ(init_with("Kdb-Pw.1", nullptr, 0), 0);
  const char* text = nullptr;
  int len = 0;
  EXPECT_NE(dyv_attribute_get_buffer(env_, DYV_KEYRING_PW, &text, &len), 0);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(dyv_attribute_get_buffer(env_, DYV_KEYRING_FILE, &text, &len), 0);
  EXPECT_EQ(std::string(text), dir_ + "/kdb");
}

TEST_F(Keyring, SettingsOutsideTheirRangeAndSocketsBeforeInitAreRefused) {
  EXPECT_NE(dyv_attribute_set_numeric_value(env_, DYV_V3_SESSION_TIMEOUT, 86401), 0);
  EXPECT_EQ(dyv_attribute_set_numeric_value(env_, DYV_V3_SESSION_TIMEOUT, 86400), 0);
  EXPECT_NE(dyv_attribute_set_enum(env_, DYV_FIPS_MODE_PROCESSING, 1), 0);
  dyv_handle soc = nullptr;
  EXPECT_EQ(dyv_secure_soc_open(env_, &soc), 5);  // the environment is not initialised
  EXPECT_EQ(soc, nullptr);
}

}  // namespace
