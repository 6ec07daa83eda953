/*
 * Checks the string, path, file, argument, time and environment helpers by calling them with small
 * inputs and comparing results. Several of them return heap memory that the caller must free,
 * which the tests do through one shared helper or directly. The environment tests change variables
 * of the whole process, so they use names of their own and remove them when done.
 */
#include "runtime/ldap_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/ldap_env.h"

namespace {

// Takes ownership of a returned string: it copies the text and frees the original. Null becomes
// "<null>", so a missing result cannot pass for an empty one.
std::string take(char* s) {
  std::string r = s ? s : "<null>";
  std::free(s);
  return r;
}

TEST(LdapUtil, replace_suffix_cases) {
  // The text after the last separator is replaced, so "lib.so.1" keeps "lib.so." and gains "dll".
  // Without a separator in the text, one is added first, and a separator of 0 appends the suffix
  // directly.
  struct Case {
    const char* text;
    char sep;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"lib.so.1", '.', "dll", "lib.so.dll"}, {"lib", '.', "dll", "lib.dll"},
      {"lib.so.1", 0, "dll", "lib.so.1dll"},  {"a/b/c", '/', "x", "a/b/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(ldap_replace_suffix(c.text, c.sep, c.suffix)), c.expected);
  EXPECT_EQ(ldap_replace_suffix(nullptr, '.', "dll"), nullptr);
  EXPECT_EQ(ldap_replace_suffix("lib", '.', nullptr), nullptr);
}

TEST(LdapUtil, after_last_and_build_path) {
  const char* p = "C:\\a\\b\\lib.dll";
  EXPECT_STREQ(ldap_after_last(p, '\\'), "lib.dll");
  // A separator that does not occur gives null, not the whole string, so callers must test the
  // result.
  EXPECT_EQ(ldap_after_last(p, '/'), nullptr);
  EXPECT_EQ(ldap_after_last(nullptr, '/'), nullptr);
  // The list of pieces ends at the null entry, as no count is passed.
  const char* pieces[] = {"etc", "sub", nullptr};
  EXPECT_EQ(take(ldap_build_path("home", pieces, "vantrelldap.conf")), "home/etc/sub/vantrelldap.conf");
  EXPECT_EQ(take(ldap_build_path("home", nullptr, nullptr)), "home");
  EXPECT_EQ(take(ldap_build_path("home", nullptr, "f")), "home/f");
  EXPECT_EQ(ldap_build_path(nullptr, pieces, "f"), nullptr);
}

TEST(LdapUtil, file_exists) {
  std::string path = ::testing::TempDir() + "ldap_util_exists_" + std::to_string(getpid());
  EXPECT_EQ(ldap_file_exists(path.c_str()), 0);
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the next check.
  std::ofstream(path) << "x";
  EXPECT_EQ(ldap_file_exists(path.c_str()), 1);
  std::remove(path.c_str());
  EXPECT_EQ(ldap_file_exists(nullptr), 0);
}

// The configuration-file search joins a home directory, "etc" and the file
// name, then tests the result: the join must name a real file here.
TEST(LdapUtil, built_path_finds_a_file_in_a_subdirectory) {
  std::string home = ::testing::TempDir() + "ldap_util_home_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/etc").c_str(), 0700), 0);
  std::ofstream(home + "/etc/vantrelldap.conf") << "# empty\n";
  const char* pieces[] = {"etc", nullptr};
  char* path = ldap_build_path(home.c_str(), pieces, "vantrelldap.conf");
  EXPECT_EQ(ldap_file_exists(path), 1) << path;
  // The order matters: rmdir removes only empty directories, so the file goes first, then "etc",
  // then the home directory.
  std::remove(path);
  std::free(path);
  rmdir((home + "/etc").c_str());
  rmdir(home.c_str());
}

TEST(LdapUtil, split_args_cases) {
  // One slot more than the limit of 64, because the vector is ended with a null entry.
  char* vec[65];
  int count = -1;
  ASSERT_EQ(ldap_split_args("  x y\tz\n", 64, &count, vec), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(vec[0], "x");
  EXPECT_STREQ(vec[1], "y");
  EXPECT_STREQ(vec[2], "z");
  EXPECT_EQ(vec[3], nullptr);
  // Only vec[0] is freed, not the other words. It must therefore be the start of the allocation,
  // even though the input began with blanks.
  std::free(vec[0]);

  // With a limit of 2 the third word is dropped silently: the call still returns 0, and the null
  // entry lands in vec[2].
  ASSERT_EQ(ldap_split_args("  x y\tz\n", 2, &count, vec), 0);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(vec[0], "x");
  EXPECT_STREQ(vec[1], "y");
  EXPECT_EQ(vec[2], nullptr);
  std::free(vec[0]);

  ASSERT_EQ(ldap_split_args("", 64, &count, vec), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(vec[0], nullptr);
  ASSERT_EQ(ldap_split_args(" \t\n", 64, &count, vec), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ldap_split_args(nullptr, 64, &count, vec), 1);
}

TEST(LdapUtil, blank_test_and_timestamp) {
  // Tab, line feed, carriage return and space count as blank. Vertical tab (11) and form feed (12)
  // do not, unlike with isspace.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(ldap_is_blank(c), c == 9 || c == 10 || c == 13 || c == 32) << c;
  LDAPTimestamp a{}, b{};
  ldap_get_timestamp(&a);
  usleep(20000);
  ldap_get_timestamp(&b);
  // The sleep is 20 ms but only 15 are required, which leaves room for a coarse clock.
  EXPECT_GE(b.millis - a.millis, 15u);
  EXPECT_GE(a.seconds, 1700000000u);
}

// The function under test is a template over the control type, so a struct with just the field it
// reads is enough.
struct Control {
  char ldctl_iscritical;
};

TEST(LdapUtil, controls_have_critical) {
  Control plain{0}, critical{1};
  Control* none[] = {nullptr};
  Control* mixed[] = {&plain, &critical, nullptr};
  Control* soft[] = {&plain, &plain, nullptr};
  // The type is named here because it cannot be deduced from nullptr.
  EXPECT_EQ(ldap_controls_have_critical<Control>(nullptr), 0);
  EXPECT_EQ(ldap_controls_have_critical(none), 0);
  EXPECT_EQ(ldap_controls_have_critical(mixed), 1);
  EXPECT_EQ(ldap_controls_have_critical(soft), 0);
}

TEST(LdapEnv, get_check_and_put) {
  unsetenv("LDAPRT_TEST_VAR");
  EXPECT_EQ(ldap_chkenv("LDAPRT_TEST_VAR"), 0u);
  EXPECT_EQ(ldap_getenv("LDAPRT_TEST_VAR"), nullptr);
  EXPECT_EQ(ldap_chkenv(""), 0u);
  EXPECT_EQ(ldap_getenv(nullptr), nullptr);
  char text[] = "LDAPRT_TEST_VAR=value1";
  EXPECT_EQ(ldap_putenv(text), 0);
  // Index 16 is the first character of the value, the 'v' after the equals sign. If the
  // environment shared this array, the later read would give "Xalue1".
  text[16] = 'X';  // the environment keeps its own copy
  // The size includes the terminator: six characters of "value1" plus one. An unset variable gives
  // 0.
  EXPECT_EQ(ldap_chkenv("LDAPRT_TEST_VAR"), 7u);
  EXPECT_EQ(take(ldap_getenv("LDAPRT_TEST_VAR")), "value1");
  EXPECT_EQ(ldap_putenv(""), 0);
  EXPECT_EQ(ldap_putenv("no-equals-sign"), -1);
  // Setting a variable to nothing succeeds, and ldap_getenv then returns null as it does for an
  // unset one.
  EXPECT_EQ(ldap_putenv("LDAPRT_TEST_VAR="), 0);
  EXPECT_EQ(ldap_getenv("LDAPRT_TEST_VAR"), nullptr);
}

TEST(LdapEnv, change_env_var_prepends_appends_and_skips_present_values) {
  setenv("LDAPRT_PATH", "D:\\a;D:\\b", 1);
  // "d:/A" equals the element "D:\a" once case and slash direction are ignored, so the variable
  // stays as it is. The first argument picks the end for a new value: 0 puts it in front, 1 at the
  // back.
  EXPECT_EQ(ldap_change_env_var(0, "LDAPRT_PATH", ';', "d:/A"), 0);
  EXPECT_STREQ(getenv("LDAPRT_PATH"), "D:\\a;D:\\b");
  EXPECT_EQ(ldap_change_env_var(0, "LDAPRT_PATH", ';', "D:\\c"), 0);
  EXPECT_STREQ(getenv("LDAPRT_PATH"), "D:\\c;D:\\a;D:\\b");
  EXPECT_EQ(ldap_change_env_var(1, "LDAPRT_PATH", ';', "E:\\z"), 0);
  EXPECT_STREQ(getenv("LDAPRT_PATH"), "D:\\c;D:\\a;D:\\b;E:\\z");
  // A prefix of an element is not the element.
  EXPECT_EQ(ldap_change_env_var(1, "LDAPRT_PATH", ';', "D:\\"), 0);
  EXPECT_STREQ(getenv("LDAPRT_PATH"), "D:\\c;D:\\a;D:\\b;E:\\z;D:\\");
  unsetenv("LDAPRT_PATH");
  // With the variable unset, the value is stored alone, without a separator.
  EXPECT_EQ(ldap_change_env_var(1, "LDAPRT_PATH", ';', "only"), 0);
  EXPECT_STREQ(getenv("LDAPRT_PATH"), "only");
  EXPECT_EQ(ldap_change_env_var(1, "", ';', "x"), 89);
  EXPECT_EQ(ldap_change_env_var(1, "LDAPRT_PATH", ';', nullptr), 89);
  unsetenv("LDAPRT_PATH");
}

TEST(LdapEnv, contains_and_normalize) {
  EXPECT_EQ(ldap_env_var_contains(';', "C:\\x;D:\\y z", "d:/y"), 1) << "white space ends an element";
  // A match must cover a whole element: "c:/x" is only the start of "C:\xx" here, and in the next
  // check it is only the tail of "AC:\x".
  EXPECT_EQ(ldap_env_var_contains(';', "C:\\xx;D:\\y", "c:/x"), 0);
  EXPECT_EQ(ldap_env_var_contains(';', "AC:\\x", "c:\\x"), 0);
  // A writable array is needed, because the path is changed in place: backslashes become slashes
  // and letters become upper case.
  char p[] = "c:\\Program Files\\lib";
  ldap_normalize_path(p);
  EXPECT_STREQ(p, "C:/PROGRAM FILES/LIB");
}

}  // namespace
