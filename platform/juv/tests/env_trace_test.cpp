// VYD_TRACE and VYD_TRACE_FILE are read at the first trace call, so this
// test sets them before anything traces and runs in its own process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "juv/ras1.h"

RAS1_UNIT("EnvUnit");

namespace {

TEST(Ras1Environment, variable_sets_flags_and_file_at_first_use) {
  char path[] = "/tmp/ras1_env_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("VYD_TRACE", "*:0x10,envunit:0xC1", 1);
  setenv("VYD_TRACE_FILE", path, 1);
  EXPECT_EQ(RAS1_FLAGS(), 0xC1u);
  static RAS1_Unit other{"Other"};
  EXPECT_EQ(RAS1_Sync(other), 0x10u);
  RAS1_PRINTF("hello %s", "file");
  std::ifstream f(path);
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("EnvUnit,"), std::string::npos) << content;
  EXPECT_NE(content.find("hello file\n"), std::string::npos) << content;
  std::remove(path);
}

}  // namespace
