// Finding and loading the security toolkit, and the default key database:
// each case runs before any environment exists in this process, in the
// order written; the last one sets up the process's environment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"
#include "session/LDAP.h"
#include "session/ldap_ssl.h"
#include "win/registry.h"

namespace {

const std::string kRegistry = std::string("Windows Registry Editor Version 5.00\n\n") +
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\DYV7\\CurrentVersion]\n"
                              "\"LibPath\"=\"" SECTK_LIBRARY_DIR "\"\n";

std::string temp_dir() {
  char tmpl[] = "/tmp/hmvloadXXXXXX";
  return mkdtemp(tmpl);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int load() {
  ldap_create_lib_mutexes();
  ldap_lock_ssl();
  int rc = loadVrenkShared();
  ldap_unlock_ssl();
  return rc;
}

TEST(TlsLoader, LibraryNameCarriesTheAskedVersion) {
  unsetenv("DYVKIT_CLIENT_VERSION");
  char* name = getDYVLibrary();
  EXPECT_STREQ(name, "dyv7ssl.dll");
  std::free(name);
  setenv("DYVKIT_CLIENT_VERSION", "8", 1);
  name = getDYVLibrary();
  EXPECT_STREQ(name, "dyv8ssl.dll");
  std::free(name);
  unsetenv("DYVKIT_CLIENT_VERSION");
}

TEST(TlsLoader, Pkcs11ParametersAreCheckedBeforeAnythingIsLoaded) {
  struct Case {
    LDAPPkcs11Parms parms;
    const char* keyring;
    int client_rc;
    int environment_rc;
  };
  const Case cases[] = {
      {{"/lib/p11.so", "tok", "pw", 1, 8}, nullptr, 115, 89},   // accelerator mode outside 0..7
      {{"/lib/p11.so", "tok", "pw", 2, 0}, nullptr, 115, 115},  // key storage neither 0 nor 1
      {{nullptr, "tok", "pw", 1, 0}, nullptr, 115, 115},        // no driver
      {{"/lib/p11.so", nullptr, "pw", 1, 0}, nullptr, 115, 115},  // key storage without a token label
      {{"/lib/p11.so", "tok", nullptr, 1, 0}, nullptr, 115, 115},  // ... or its password
  };
  for (const Case& c : cases) {
    int reason = -1;
    EXPECT_EQ(ldap_ssl_pkcs11_client_init(c.keyring, nullptr, 0, &reason, &c.parms), c.client_rc);
    EXPECT_EQ(ldap_ssl_pkcs11_environment_init(c.keyring, nullptr, 0, &reason, &c.parms), c.environment_rc);
  }
}

TEST(TlsLoader, ToolkitThatCannotBeFoundOrIsRefusedGives118) {
  int reason = -1;
  win::registry_reset();  // no installation recorded
  EXPECT_EQ(ldap_ssl_client_init(nullptr, nullptr, 0, &reason), 118);
  EXPECT_EQ(reason, 118);

  win::registry_load_text(kRegistry);
  setenv("DYVKIT_SHIPPED_QOJ", "true", 1);
  EXPECT_EQ(load(), 118);
  unsetenv("DYVKIT_SHIPPED_QOJ");

  // Version 8 is looked for in the same directory and is not there.
  setenv("DYVKIT_CLIENT_VERSION", "8", 1);
  EXPECT_EQ(load(), 118);
  unsetenv("DYVKIT_CLIENT_VERSION");

  // By its bare name the loader does not find it either.
  setenv("DYVKIT_LOCAL_INSTALL_MODE", "1", 1);
  EXPECT_EQ(load(), 118);
  unsetenv("DYVKIT_LOCAL_INSTALL_MODE");
}

TEST(TlsLoader, AKeyDatabaseWithNothingToTrustOrAnUnreadableKeyIsRefused) {
  // Taken, such a key database would leave the process with an environment
  // no handshake can ever pass, and every later set-up answering 112.
  win::registry_load_text(kRegistry);
  const std::string dir = temp_dir();
  const std::string cmd = "cd " + dir +
                          " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                          " -keyout k.pem -subj /CN=me -days 1 -out c.pem > /dev/null 2>&1"
                          " && : > empty.pem && echo 'no key database' > text.pem && cp k.pem key_only.pem"
                          " && (cat c.pem; sed '3s/^..../!!!!/' k.pem) > damaged_key.pem"
                          " && mkdir empty_dir pair_only && cat c.pem k.pem > pair_only/me.pem"
                          " && chmod -R go-w .";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* name : {"empty.pem", "text.pem", "key_only.pem", "damaged_key.pem", "empty_dir", "pair_only"}) {
    const std::string kdb = dir + "/" + name;
    int reason = -1;
    EXPECT_EQ(ldap_ssl_client_init(kdb.c_str(), nullptr, 0, &reason), 113) << name;
    EXPECT_EQ(reason, 103) << name;
    LDAP* ld = ldap_ssl_init("localhost", 636, nullptr);
    EXPECT_EQ(ld, nullptr) << name;
    if (ld) ldap_unbind(ld);
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(TlsLoader, DefaultKeyDatabaseAndStashLieBelowTheLdapHome) {
  std::string home = temp_dir();
  std::string trace = home + "/trace.txt";
  setenv("VANTRELLDAP_ALTHOME", home.c_str(), 1);
  win::registry_load_text(kRegistry);
  ldap_debug_set_file(trace.c_str());
  ldap_debug_set_mask(65535);
  int reason = -1;
  EXPECT_EQ(ldap_ssl_client_init(nullptr, nullptr, 0, &reason), 113);  // no key database there
  EXPECT_NE(reason, 0);
  ldap_debug_set_mask(0);
  ldap_debug_set_file(nullptr);
  std::string text = read_file(trace);
  EXPECT_NE(text.find("set key database filename to default=[" + home + "/etc/ldapkey.kdb]"), std::string::npos);
  EXPECT_NE(text.find("set stash file name=[" + home + "/etc/ldapkey.sth]"), std::string::npos);
  unsetenv("VANTRELLDAP_ALTHOME");

  // After the failure the next set-up starts afresh and succeeds; the
  // password is never traced.
  std::string kdb = home + "/kdb";
  std::string cmd = "mkdir -p " + kdb + " && cd " + kdb +
                    " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -passout pass:Tr4ce-Me-Not"
                    " -keyout k.pem -subj /CN=me -days 1 -out c.pem > /dev/null 2>&1 && cat c.pem k.pem > me.pem"
                    " && rm k.pem c.pem";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A key database others could write, or a CA file in it others could
  // write, would let them add a CA: refused, and nothing is set up.
  ASSERT_EQ(std::system(("cp " + kdb + "/me.pem " + kdb + "/ca.crt").c_str()), 0);
  for (const std::string& path : {kdb, kdb + "/ca.crt"}) {
    ASSERT_EQ(chmod(path.c_str(), path == kdb ? 0777 : 0666), 0);
    EXPECT_EQ(ldap_ssl_client_init(kdb.c_str(), "Tr4ce-Me-Not", 0, &reason), 113) << path;
    EXPECT_EQ(reason, 202) << path;
    EXPECT_EQ(ldap_ssl_init("localhost", 636, "me"), nullptr) << path;
    ASSERT_EQ(chmod(path.c_str(), path == kdb ? 0755 : 0644), 0);
  }
  ldap_debug_set_file(trace.c_str());
  ldap_debug_set_mask(65535);
  EXPECT_EQ(ldap_ssl_client_init(kdb.c_str(), "Tr4ce-Me-Not", 0, &reason), 0);
  LDAP* ld = ldap_ssl_init("localhost", 636, "me");
  EXPECT_NE(ld, nullptr);
  if (ld) ldap_unbind(ld);
  ldap_debug_set_mask(0);
  ldap_debug_set_file(nullptr);
  text = read_file(trace);
  EXPECT_NE(text.find("prepare_dyv_init_data: set key database password"), std::string::npos);
  EXPECT_EQ(text.find("Tr4ce-Me-Not"), std::string::npos);
  std::string rm = "rm -rf " + home;
  EXPECT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
