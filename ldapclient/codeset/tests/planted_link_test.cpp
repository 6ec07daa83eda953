// Alias files decide how every name and filter is translated, and their
// directory comes from the environment. A link another user planted in an
// alias file's place is passed over like a missing file; one that root or
// this user made is followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codeset/oby.h"

namespace fs = std::filesystem;

TEST(PlantedLink, alias_file_through_a_link_is_read_only_when_root_or_this_user_made_it) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  const struct {
    const char* name;
    uid_t owner;
    const char* normalized;
  } cases[] = {{"planted_by_another_user", 4242, "LATIN1"}, {"made_by_root", 0, "ISO88591"}};
  const fs::path old_cwd = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char tmpl[] = "/tmp/obylinkXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    fs::create_directories(dir / "codeset");
    fs::current_path(dir);  // no stray alias file of the working directory
    setenv("OBYDIR", dir.c_str(), 1);
    std::ofstream(dir / "target") << "LATIN1 ISO88591\n";
    const fs::path link = dir / "codeset" / "aliases";
    ASSERT_EQ(symlink((dir / "target").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    oby_terminate();
    char out[128];
    oby_normalize_name("Latin-1", out, sizeof out);
    EXPECT_STREQ(out, c.normalized);
    oby_terminate();
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
}
