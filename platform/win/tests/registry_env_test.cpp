// Separate program: the store reads VYD_REGISTRY_FILE only on first use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "win/registry.h"

// The variable is set before the first registry call of the process, because that call loads the
// file. The section must then open, and the value written as "V" must read back as 3 when asked
// for as "v".
TEST(RegistryEnv, first_call_loads_the_file_named_by_the_environment) {
  std::string path = ::testing::TempDir() + "win_registry_env.reg";
  {
    std::ofstream f(path);
    f << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\FromEnv]\n\"V\"=dword:00000003\n";
  }
  setenv("VYD_REGISTRY_FILE", path.c_str(), 1);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\FromEnv", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD v = 0, size = sizeof v;
  EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  RegCloseKey(k);
  std::remove(path.c_str());
}
