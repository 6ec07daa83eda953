/*
 * Checks a registry key wrapper and the loading of environment variables from registry keys, both
 * against a store given as text instead of a real registry. The wrapper tests follow its numeric
 * statuses, its current position and its enumeration cursor, all of which carry over from one call
 * to the next, so the order of calls within a test matters. The loading tests call SetEnvFromReg
 * with a path below SOFTWARE\Morvish and then read the process environment. Values from the
 * deepest level are set first and those of the levels above it later, so the level nearest the
 * base has the last word.
 */
#include "foundation/RegistryKey.h"
#include "foundation/SetEnvFromReg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win/registry.h"

namespace {

// VYDREG_SHARED stands on two levels to show which wins, and VYDREG_EXP on the upper level needs
// VYDREG_LOW from the lower one. In this raw string the doubled backslashes are the store's own
// escapes, so "C:\\low" loads as C:\low.
const char* kStore = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish]
"Top"="not loaded"

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish\Environment]
"AboveAll"="not loaded either"

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish\VYD]

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish\VYD\Environment]
"VYDREG_SHARED"="from level one"
"VYDREG_ONE"="one"
"VYDREG_EXP"=expand:"%VYDREG_LOW%\\bin"
"VYDREG_NUM"=dword:0000000a

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish\VYD\Ver701]
"Ignored"="values outside Environment keys are not read"

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish\VYD\Ver701\Primary]

[HKEY_LOCAL_MACHINE\SOFTWARE\Morvish\VYD\Ver701\Primary\Environment]
"VYDREG_SHARED"="from level three"
"VYDREG_LOW"="C:\\low"
"VYDREG_THREE"="three"
"a\\b"="backslash name"
)";

// Gives each test a freshly loaded store and clears the variables it may set, as the environment
// belongs to the whole process and would carry values into the next test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::registry_load_text(kStore);
    for (const char* v : {"VYDREG_SHARED", "VYDREG_ONE", "VYDREG_EXP", "VYDREG_NUM", "VYDREG_LOW",
                          "VYDREG_THREE", "Top", "AboveAll", "Ignored", "VYDREG_BIG", "VYDREG_AFTER",
                          "VYDREG_EMPTY", "VYDREG_EMPTY_EXP"})
      unsetenv(v);
  }
  void TearDown() override { win::registry_reset(); }
};

// Returns a marker for a missing variable, so that it cannot be mistaken for one set to an empty
// text.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "(unset)";
}

TEST_F(RegistryTest, statuses_of_open_close_and_position) {
  RegistryKey key;
  // Before a key is open, Position gives 3 and Close gives 2.
  EXPECT_EQ(key.Position("SOFTWARE"), 3);
  EXPECT_EQ(key.Close(), 2);
  EXPECT_EQ(key.Open(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345))), 5);
  // Succeeds only because the failed open above left the object closed; on an open one the result
  // is 1, as the next line shows.
  ASSERT_EQ(key.Open(nullptr, "SOFTWARE\\Morvish"), 0);  // 0 means HKEY_LOCAL_MACHINE
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE), 1);
  EXPECT_EQ(key.Position(""), 5);

  EXPECT_EQ(key.Position("NoSuchKey"), 8);
  char op[32], path[64], fn[32];
  int open = 0, status = 0;
  // GetInfo describes the last operation: its name, the registry function that failed and that
  // function's own status, next to the wrapper's 8.
  EXPECT_EQ(key.GetInfo(&open, op, sizeof op, path, sizeof path, fn, sizeof fn, &status), 0);
  EXPECT_EQ(open, 1);
  EXPECT_STREQ(op, "Position");
  EXPECT_STREQ(path, "SOFTWARE\\Morvish");  // unchanged by the failure
  EXPECT_STREQ(fn, "RegOpenKeyEx");
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(key.Position("vyd\\VER701"), 0);  // names compare without case
  key.GetInfo(nullptr, nullptr, 0, path, sizeof path, nullptr, 0, nullptr);
  // The path keeps the caller's spelling, not the one in the store.
  EXPECT_STREQ(path, "SOFTWARE\\Morvish\\vyd\\VER701");
  EXPECT_EQ(key.Position(".."), 0);
  key.GetInfo(nullptr, nullptr, 0, path, sizeof path, nullptr, 0, nullptr);
  EXPECT_STREQ(path, "SOFTWARE\\Morvish\\vyd");
  // A leading backslash starts again from the root key instead of the current position, and is not
  // kept in the path.
  EXPECT_EQ(key.Position("\\SOFTWARE\\Morvish\\VYD\\Ver701\\Primary"), 0);
  key.GetInfo(nullptr, nullptr, 0, path, sizeof path, nullptr, 0, nullptr);
  EXPECT_STREQ(path, "SOFTWARE\\Morvish\\VYD\\Ver701\\Primary");

  char tiny[8];
  // Eight bytes hold seven characters and the terminator, so the path is cut to "SOFTWAR" and 4 is
  // returned.
  EXPECT_EQ(key.GetInfo(nullptr, nullptr, 0, tiny, sizeof tiny, nullptr, 0, nullptr), 4);
  EXPECT_STREQ(tiny, "SOFTWAR");
  // A buffer with size 0 also counts as too small, whereas a null buffer is simply left out.
  EXPECT_EQ(key.GetInfo(nullptr, op, 0, nullptr, 0, nullptr, 0, nullptr), 4);

  EXPECT_EQ(key.Close(), 0);
  // Still answers after the close, now with an empty path.
  EXPECT_EQ(key.GetInfo(&open, op, sizeof op, path, sizeof path, nullptr, 0, nullptr), 0);
  EXPECT_EQ(open, 0);
  EXPECT_STREQ(op, "Close");
  EXPECT_STREQ(path, "");
  EXPECT_EQ(key.Close(), 2);
}

TEST_F(RegistryTest, parent_path_cases) {
  struct Case {
    const char* in;
    // The result always begins with a backslash, so "A\B\C" becomes "\A\B" and an empty text grows
    // to "\". A trailing backslash ends an empty last part, so "A\" only loses that part.
    const char* out;
  } cases[] = {{"A\\B\\C", "\\A\\B"}, {"A", "\\"}, {"", "\\"}, {"\\A", "\\"}, {"A\\", "\\A"}};
  for (const Case& c : cases) {
    // The path is changed in place and may grow, so it needs a writable buffer with room to spare.
    char buf[32];
    std::strcpy(buf, c.in);
    RegistryKey::ParentPath(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST_F(RegistryTest, enumeration_walks_values_then_reports_end_and_restarts) {
  RegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morvish\\VYD\\Ver701\\Primary\\Environment");
  char name[128];
  BYTE data[64];
  DWORD type = 0;
  int index = -1;
  std::string names;
  int rc;
  for (;;) {
    // Both sizes are passed by address, so they are set to the full buffers again before each
    // call.
    DWORD nameSize = sizeof name, dataSize = sizeof data;
    rc = key.EnumVals(name, &nameSize, data, &dataSize, &type, &index);
    if (rc != 0) break;
    EXPECT_EQ(type, REG_SZ);
    // Reads the data as C text, so the terminator has to come back with it: without one, C:\low
    // would run on into the longer value before it and read "C:\lowevel three".
    names += std::string(name) + "=" + reinterpret_cast<char*>(data) + ";";
  }
  EXPECT_EQ(rc, 9);
  // The four values have indexes 0 to 3, so the end is reported at 4.
  EXPECT_EQ(index, 4);
  EXPECT_EQ(names, "VYDREG_SHARED=from level three;VYDREG_LOW=C:\\low;VYDREG_THREE=three;a\\b=backslash name;");

  DWORD nameSize = 0, dataSize = 0;
  // A name size that is zero or missing gives 11, and a data buffer of size zero gives 12. None of
  // these refusals moves the cursor, since the next accepted call reports index 0.
  EXPECT_EQ(key.EnumVals(name, &nameSize, nullptr, nullptr, nullptr, nullptr), 11);
  EXPECT_EQ(key.EnumVals(name, nullptr, nullptr, nullptr, nullptr, nullptr), 11);
  nameSize = sizeof name;
  EXPECT_EQ(key.EnumVals(name, &nameSize, data, &dataSize, &type, nullptr), 12);
  nameSize = 4;  // "VYDREG_SHARED" does not fit
  EXPECT_EQ(key.EnumVals(name, &nameSize, nullptr, nullptr, &type, &index), 4);
  EXPECT_EQ(index, 0);
  nameSize = sizeof name;
  dataSize = 2;  // "C:\low" does not fit
  // Index 1 shows that the cursor moved past the value that did not fit, so a caller can skip it
  // and go on.
  EXPECT_EQ(key.EnumVals(name, &nameSize, data, &dataSize, &type, &index), 4);
  EXPECT_EQ(index, 1);

  RegistryKey closed;
  nameSize = sizeof name;
  EXPECT_EQ(closed.EnumVals(name, &nameSize, nullptr, nullptr, nullptr, nullptr), 3);
}

TEST_F(RegistryTest, env_levels_load_nearest_base_wins_and_others_skipped) {
  // An inherited value is there to be replaced, first by level three and then by level one.
  setenv("VYDREG_SHARED", "inherited", 1);
  ASSERT_EQ(SetEnvFromReg("VYD\\Ver701\\Primary"), 0);
  EXPECT_EQ(env("VYDREG_SHARED"), "from level one");
  EXPECT_EQ(env("VYDREG_ONE"), "one");
  EXPECT_EQ(env("VYDREG_THREE"), "three");
  EXPECT_EQ(env("VYDREG_LOW"), "C:\\low");
  EXPECT_EQ(env("VYDREG_EXP"), "C:\\low\\bin");  // expanded with the lower level's value
  EXPECT_EQ(env("VYDREG_NUM"), "(unset)");       // REG_DWORD is skipped
  EXPECT_EQ(env("Ignored"), "(unset)");
  EXPECT_EQ(env("AboveAll"), "(unset)");         // SOFTWARE\Morvish itself is not read
}

TEST_F(RegistryTest, env_missing_key_path_returns_8_and_loads_nothing) {
  // Only the last key is missing, yet the Environment key of the existing VYD level is not loaded
  // either.
  EXPECT_EQ(SetEnvFromReg("VYD\\Ver701\\Secondary"), 8);
  EXPECT_EQ(env("VYDREG_ONE"), "(unset)");
  EXPECT_EQ(SetEnvFromReg("SOFTWARE\\Morvish"), 8);  // relative: below itself there is no such key
  EXPECT_EQ(SetEnvFromReg(""), 5);
}

TEST_F(RegistryTest, env_too_long_value_is_skipped_and_its_level_read_on) {
  std::string big(600, 'x');
  // Adds an Environment key to the middle level, which has none in the common store, with an
  // ordinary value after the long one.
  std::string store = std::string(kStore) +
                      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Ver701\\Environment]\n"
                      "\"VYDREG_BIG\"=\"" + big + "\"\n\"VYDREG_AFTER\"=\"kept\"\n";
  win::registry_load_text(store);
  // A skipped value is no failure, so the status stays 0.
  ASSERT_EQ(SetEnvFromReg("VYD\\Ver701\\Primary"), 0);
  EXPECT_EQ(env("VYDREG_BIG"), "(unset)");
  EXPECT_EQ(env("VYDREG_AFTER"), "kept");  // a value after the long one is not lost
  // The level above starts its own enumeration from its first value.
  EXPECT_EQ(env("VYDREG_SHARED"), "from level one");
  EXPECT_EQ(env("VYDREG_ONE"), "one");
  EXPECT_EQ(env("VYDREG_EXP"), "C:\\low\\bin");
}

// "NAME=" removes NAME from the environment: a value emptied in the
// registry takes away the inherited variable, or the one a level below set,
// and its users fall back to their default (the machine's host name in the
// node name, say) instead of taking an empty text.
TEST_F(RegistryTest, env_empty_value_removes_the_variable) {
  // The first section names a key the common store already has. Its values join the earlier ones,
  // which is why VYDREG_THREE is still found at the end.
  const std::string store = std::string(kStore) +
                            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Ver701\\Primary\\Environment]\n"
                            "\"VYDREG_EMPTY\"=\"\"\n\"VYDREG_EMPTY_EXP\"=expand:\"\"\n"
                            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Environment]\n\"VYDREG_LOW\"=\"\"\n";
  win::registry_load_text(store);
  // Both variables are set beforehand, otherwise "(unset)" would not prove that anything was
  // removed. One is emptied by a plain value, the other by an expandable one.
  setenv("VYDREG_EMPTY", "inherited", 1);
  setenv("VYDREG_EMPTY_EXP", "inherited", 1);
  ASSERT_EQ(SetEnvFromReg("VYD\\Ver701\\Primary"), 0);
  EXPECT_EQ(env("VYDREG_EMPTY"), "(unset)");
  EXPECT_EQ(env("VYDREG_EMPTY_EXP"), "(unset)");
  EXPECT_EQ(env("VYDREG_LOW"), "(unset)");    // set at level three, emptied at level one
  EXPECT_EQ(env("VYDREG_THREE"), "three");    // the others of the level are read on
}

}  // namespace
