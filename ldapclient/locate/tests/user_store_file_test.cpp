// The user store read from the registry file of the platform layer: a file
// that someone other than this user could have written holds no defaults of
// this user's (a planted server domain would steer the server location).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "locate/user_info_store.h"
#include "win/registry.h"

namespace {

class UserStoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/userstoreXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/store.reg";
    std::ofstream(file_) << "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\LDAP]\r\n"
                            "\"sarvik_domain\"=\"sales.example\"\r\n";
    ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
  }
  void TearDown() override {
    win::registry_reset();
    unlink((dir_ + "/link.reg").c_str());
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }
  // The domain the store gives after loading `path`, or "<rc>".
  static std::string domain_from(const std::string& path) {
    win::registry_load(path);
    char* domain = nullptr;
    const int rc = ldap_get_default_domain(&domain);
    std::string got = rc == 0 ? domain : "<" + std::to_string(rc) + ">";
    std::free(domain);
    return got;
  }
  std::string dir_, file_;
};

TEST_F(UserStoreFile, a_file_others_could_write_holds_no_defaults) {
  EXPECT_EQ(domain_from(file_), "sales.example");
  ASSERT_EQ(symlink(file_.c_str(), (dir_ + "/link.reg").c_str()), 0);
  EXPECT_EQ(domain_from(dir_ + "/link.reg"), "sales.example");

  ASSERT_EQ(chmod(file_.c_str(), 0666), 0);
  EXPECT_EQ(domain_from(file_), "<32>");
  EXPECT_EQ(domain_from(dir_ + "/link.reg"), "<32>");
  ASSERT_EQ(chmod(file_.c_str(), 0664), 0);  // a group of the user's own may share it
  EXPECT_EQ(domain_from(file_), "sales.example");

  // Another user's file (only root can hand a file to another user).
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    ASSERT_EQ(chown(file_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(domain_from(file_), "<32>");
  }
}

// A value that another program rewrites while it is read is read as it was
// before or after, never reported as not stored (a longer value between the
// size query and the read) nor handed out with a type that was not asked.
TEST_F(UserStoreFile, a_value_rewritten_while_read_is_still_read) {
  const std::string shorter = "cn=a,o=x", longer = "cn=" + std::string(300, 'b') + ",o=x";
  ASSERT_EQ(ldap_set_default_dn(shorter.c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      ldap_set_default_dn(i % 2 ? longer.c_str() : shorter.c_str());
      std::this_thread::yield();
    }
  });
  int refused = 0, wrong = 0;
  for (int i = 0; i < 20000; ++i) {
    char* dn = nullptr;
    if (ldap_get_default_dn(&dn) != 0) {
      ++refused;
      continue;
    }
    if (dn != shorter && dn != longer) ++wrong;
    std::free(dn);
  }
  stop = true;
  writer.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
