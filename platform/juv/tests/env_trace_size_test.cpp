// VYD_TRACE_FILE_SIZE is read with VYD_TRACE_FILE at the first trace call,
// so this test sets both before anything traces and runs in its own process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "juv/ras1.h"

RAS1_UNIT("EnvSize");

namespace {

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(Ras1Environment, trace_file_keeps_to_the_size_the_variable_sets) {
  char dir[] = "/tmp/ras1_envsize_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/agent.trc", backup = path + ".1";
  setenv("VYD_TRACE_FILE", path.c_str(), 1);
  setenv("VYD_TRACE_FILE_SIZE", "5000", 1);
  const std::string pad(100, 'x');
  for (int i = 0; i < 500; ++i) RAS1_PRINTF("line %d %s", i, pad.c_str());
  EXPECT_GT(SizeOf(path), 0);
  EXPECT_LE(SizeOf(path), 5000);
  EXPECT_GT(SizeOf(backup), 4000);
  EXPECT_LE(SizeOf(backup), 5000);
  for (const std::string& f : {path, backup}) std::remove(f.c_str());
  rmdir(dir);
}

}  // namespace
