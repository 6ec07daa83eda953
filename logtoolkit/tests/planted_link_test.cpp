// The properties file is named by the caller or the environment, and the
// process that opens the toolkit may be root. A link another user planted in
// the name's place is not followed; one that root or this user made is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "JqtToolkit.h"
#include "fyrccl.h"
#include "test_support.h"

TEST(PlantedLink, properties_file_through_a_link_is_read_only_when_root_or_this_user_made_it) {
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    const struct {
        const char* name;
        uid_t owner;
        int opened;
    } cases[] = {{"planted_by_another_user", 4242, 0}, {"made_by_root", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fyrtest::TempDir dir;
        const std::string target = dir.Write("target.properties", "lg.className = jqt_basiclogger\n");
        const std::string link = dir.path() + "/toolkit.properties";
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
        CxError err{'-', 0};
        EXPECT_EQ(::JqtOpenToolkit(link.c_str(), &err), c.opened);
        if (c.opened == 0) {
            EXPECT_EQ(err.kind, 'p');
            EXPECT_EQ(err.code, EPERM);
        } else {
            fyrccl::JqtCloseToolkit();
        }
    }
}
