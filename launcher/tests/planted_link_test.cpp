// The launcher runs as the service's user, often root, and reads a command
// file whose name it is given. A link another user planted in that name's
// place is not followed; one that root or this user made is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "launcher/isRemote.h"

TEST(PlantedLink, command_file_through_a_link_is_read_only_when_root_or_this_user_made_it) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  const struct {
    const char* name;
    uid_t owner;
    bool read;
  } cases[] = {{"planted_by_another_user", 4242, false}, {"made_by_root", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char tmpl[] = "/tmp/vydlinkXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, target = dir + "/target.cfg", link = dir + "/zb.cfg";
    std::ofstream(target) << "SET MANAGER NAME(QM1) REMOTE(YES)\n";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    EXPECT_EQ(isRemote(link.c_str()), c.read);
    std::remove(link.c_str());
    std::remove(target.c_str());
    rmdir(dir.c_str());
  }
}
