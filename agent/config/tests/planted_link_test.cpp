// A command file named through a symbolic link. The agent often runs as
// root; a link another user planted in a directory they can write must not
// lead it into a file of their choosing, while a link root or this user made
// (a site keeping its files elsewhere) is followed as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ConfigTestSupport.h"
#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"

namespace {

class PlantedLink : public ConfigFixture {
 protected:
  void TearDown() override {
    std::remove(link_.c_str());
    std::remove(target_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    ConfigFixture::TearDown();
  }

  bool HasManager(const char* name) {
    for (const GOZCISetManager* m : C().managers)
      if (std::strcmp(m->szName, name) == 0) return true;
    return false;
  }

  std::string dir_, target_, link_;
};

TEST_F(PlantedLink, command_file_through_a_link_is_read_only_when_root_or_this_user_made_it) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  const struct {
    const char* name;
    uid_t owner;
    bool read;
  } cases[] = {{"planted_by_another_user", 4242, false}, {"made_by_root", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    char tmpl[] = "/tmp/vydlinkXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    target_ = dir_ + "/target.cfg";
    link_ = dir_ + "/zb.cfg";
    std::ofstream(target_) << "SET MANAGER NAME(QMLINKED)\n";
    ASSERT_EQ(symlink(target_.c_str(), link_.c_str()), 0);
    ASSERT_EQ(lchown(link_.c_str(), c.owner, c.owner), 0);
    parse_file(link_.c_str());
    EXPECT_EQ(HasManager("QMLINKED"), c.read);
  }
}

}  // namespace
