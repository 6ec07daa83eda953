// The server file is named by configuration or the environment, and the
// process using the library may be root. A link another user planted in the
// name's place is not followed; one that root or this user made is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "locate/server_info_file.h"
#include "locate/server_list.h"

TEST(PlantedLink, server_file_through_a_link_is_read_only_when_root_or_this_user_made_it) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  const struct {
    const char* name;
    uid_t owner;
    bool read;
  } cases[] = {{"planted_by_another_user", 4242, false}, {"made_by_root", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = ::testing::TempDir() + "planted_link_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/target.conf", link = dir + "/servers.conf";
    std::ofstream(target) << "0\nldap example.com chosen.example.com\n";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    ServerInfo* list = nullptr;
    const int rc = server_file_read(link.c_str(), &list);
    EXPECT_EQ(rc == 0, c.read) << rc;
    EXPECT_EQ(server_list_length(list), c.read ? 1u : 0u);
    ldap_server_free_list(list);
    std::filesystem::remove_all(dir);
  }
}
