// Properties files as editors and careless hands leave them, read through
// the exported open: what configuration a program gets from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JqtObj.h"
#include "JqtToolkit.h"
#include "fyrccl.h"
#include "held_objects.h"
#include "test_support.h"

namespace {

class PropsFileEdges : public fyrtest::HeldObjectsTest {};

}  // namespace

// A file saved with a byte order mark configures its first object like one
// saved without; the mark is taken only where it opens the file.
TEST_F(PropsFileEdges, byte_order_mark_before_the_first_entry) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string entries = "app.className = jqt_basiclogger\r\napp.level = WARN\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        const char* level;  // of the object "app", or null when it cannot be had
    } cases[] = {
        {"mark_then_entries", bom + entries, true, "WARN"},
        {"mark_alone", bom, true, nullptr},
        {"mark_then_comment", bom + "# settings\n" + entries, true, "WARN"},
        // Two bytes of a mark are text of the first key.
        {"part_of_a_mark", "\xEF\xBB" + entries, true, nullptr},
        // Later in the file the bytes are text like any other.
        {"mark_on_a_later_line", "x.y = 1\n" + bom + entries, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.Write(c.name, c.bytes);
        ASSERT_EQ(::JqtOpenToolkit(path.c_str(), nullptr), c.opens ? 1 : 0);
        JqtObj* app = Get("app");
        if (c.level == nullptr) {
            EXPECT_EQ(app, nullptr);
        } else {
            ASSERT_NE(app, nullptr);
            EXPECT_STREQ(app->cls->name, "jqt_basiclogger");
            EXPECT_EQ(Prop(app, "level"), c.level);
        }
        Close();
    }
}
