// The configuration tree: parents found by name, order of entry, fall-back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JqtObj.h"
#include "JqtObjCfg.h"
#include "test_support.h"

using namespace fyrccl;

namespace {

// Item texts are copied into strings while the node is still held, because the list is reached
// through the node and the handle is released before returning.
std::vector<std::string> Children(const char* name) {
    std::vector<std::string> out;
    JqtObjCfg* node = JqtGetObjCfg(name);
    for (auto* n = JqtGetObjCfgChildren(node); n; n = n->next) out.emplace_back(n->item);
    JqtReleaseObjCfg(node);
    return out;
}

// The parent's name comes back as memory the caller must free, so it is copied first. A null name
// becomes "(null)", since a std::string cannot be built from a null pointer and a failed
// comparison then prints something readable.
std::string ParentOf(const char* name) {
    JqtObjCfg* node = JqtGetObjCfg(name);
    char* p = JqtGetObjCfgParentName(node);
    std::string out = p ? p : "(null)";
    YelMemoryFree(p);
    JqtReleaseObjCfg(node);
    return out;
}

// Gives -1 when no object could be had, which none of the levels expected here equals, so a
// missing class shows up as a wrong level and not as a crash.
int32_t LevelOfNewObject(const char* name) {
    JqtObj* o = JqtGetObject(name, nullptr);
    int32_t level = o ? o->level : -1;
    JqtReleaseObject(o);
    return level;
}

}  // namespace

// Lines take effect in the order written. When the second is read there is no top.mid, so the leaf
// hangs directly below top; the third line enters top.mid, which must take the leaf over from top.
TEST(ConfigTree, a_node_created_between_parent_and_child_adopts_the_child) {
    fyrtest::ToolkitSession s(
        "top.level = INFO\n"
        "top.mid.leaf.level = WARN\n"
        "top.mid.className = jqt_basiclogger\n");
    ASSERT_TRUE(s.opened());
    ASSERT_TRUE(JqtLockToolkit());
    // The leaf must have left top's list, not merely been added to the new node's.
    EXPECT_EQ(Children("top"), std::vector<std::string>{"top.mid"});
    EXPECT_EQ(Children("top.mid"), std::vector<std::string>{"top.mid.leaf"});
    EXPECT_EQ(ParentOf("top.mid.leaf"), "top.mid");
    JqtObj* leaf = JqtGetObject("top.mid.leaf", nullptr);
    ASSERT_NE(leaf, nullptr);
    // The leaf sets no className itself. Finding one proves that the search upwards goes through
    // the adopted parent; the level 5000 is its own WARN.
    EXPECT_STREQ(leaf->cls->name, "jqt_basiclogger");
    EXPECT_EQ(leaf->level, 5000);
    JqtReleaseObject(leaf);
    JqtUnlockToolkit();
}

// Unlike top.mid.leaf above, the inner node has no configured ancestor when it is entered, so the
// later outer does not pick it up.
TEST(ConfigTree, a_child_entered_before_its_parent_stays_an_orphan) {
    fyrtest::ToolkitSession s(
        "outer.inner.level = WARN\n"
        "outer.className = jqt_basiclogger\n");
    ASSERT_TRUE(JqtLockToolkit());
    // With no parent to search, the inner node finds no className and no object can be made.
    EXPECT_EQ(JqtGetObject("outer.inner", nullptr), nullptr);
    // Only a class is configured for outer, so 3000 is the level an object of that class has when
    // none is set.
    EXPECT_EQ(LevelOfNewObject("outer"), 3000);
    JqtUnlockToolkit();
}

// The same two lines as in the orphan test, swapped: outer now exists when the inner node is
// entered, so the class is found and the level is the child's own WARN, 5000.
TEST(ConfigTree, parent_first_gives_the_child_its_class) {
    fyrtest::ToolkitSession s(
        "outer.className = jqt_basiclogger\n"
        "outer.inner.level = WARN\n");
    ASSERT_TRUE(JqtLockToolkit());
    EXPECT_EQ(LevelOfNewObject("outer.inner"), 5000);
    JqtUnlockToolkit();
}

// The search for a property starts at the node and climbs until one has it: className goes from
// a.b.c past a.b to a, while level stops at the first node that sets it.
TEST(ConfigTree, class_is_found_two_levels_up_and_nearer_properties_win) {
    fyrtest::ToolkitSession s(
        "a.className = jqt_basiclogger\n"
        "a.level = ERROR\n"
        "a.b.logging = true\n"
        "a.b.c.level = DEBUG_MAX\n");
    ASSERT_TRUE(JqtLockToolkit());
    JqtObjCfg* c = JqtGetObjCfg("a.b.c");
    bool found = false;
    char* cls = JqtGetObjCfgProp(c, "className", &found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(cls, "jqt_basiclogger");
    YelMemoryFree(cls);
    // The flag is still true from the lookup before, so the false below shows that a miss writes
    // it. The flag is what tells a missing number from a configured 0.
    EXPECT_EQ(JqtGetObjCfgPropInt(c, "nothing", &found), 0);
    EXPECT_FALSE(found);
    JqtReleaseObjCfg(c);
    EXPECT_EQ(LevelOfNewObject("a.b.c"), 1000);
    // a.b sets only logging, so its level is the ERROR of a, 6000; a.b.c has its own DEBUG_MAX,
    // 1000.
    EXPECT_EQ(LevelOfNewObject("a.b"), 6000);
    JqtUnlockToolkit();
}

TEST(ConfigTree, names_without_dots_sit_at_the_top_and_slash_is_no_node) {
    fyrtest::ToolkitSession s("");
    ASSERT_TRUE(JqtLockToolkit());
    EXPECT_EQ(JqtGetObjCfg("/"), nullptr);
    EXPECT_FALSE(JqtHasObjCfg("/"));
    EXPECT_EQ(JqtGetObjCfg(nullptr), nullptr);
    // "/" is reported as the parent's name although no node can be fetched under it, so code that
    // climbs by name must expect null there.
    EXPECT_EQ(ParentOf("plain"), "/");
    // ParentOf has already released its handle; the node stays in the map regardless.
    EXPECT_TRUE(JqtHasObjCfg("plain"));
    JqtUnlockToolkit();
}

TEST(ConfigTree, removing_a_node_hands_its_children_to_its_parent) {
    fyrtest::ToolkitSession s(
        "r.className = jqt_basiclogger\n"
        "r.m.level = WARN\n"
        "r.m.x.level = INFO\n"
        "r.m.y.level = INFO\n");
    ASSERT_TRUE(JqtLockToolkit());
    // This reference is held across the removal, because the same node is put back further down.
    JqtObjCfg* m = JqtGetObjCfg("r.m");
    JqtRemoveObjCfg(m);
    EXPECT_FALSE(JqtHasObjCfg("r.m"));
    EXPECT_EQ(Children("r"), (std::vector<std::string>{"r.m.x", "r.m.y"}));
    EXPECT_EQ(ParentOf("r.m.x"), "r");
    JqtReAddObjCfg(m);  // not in the map any more: nothing happens
    EXPECT_FALSE(JqtHasObjCfg("r.m"));
    // Adding, unlike re-adding, accepts a node that is outside the map, and it takes r.m.x and
    // r.m.y back from r.
    JqtAddObjCfg(m);
    EXPECT_TRUE(JqtHasObjCfg("r.m"));
    EXPECT_EQ(Children("r.m"), (std::vector<std::string>{"r.m.x", "r.m.y"}));
    JqtReleaseObjCfg(m);
    std::vector<std::string> names;
    for (auto* n = JqtGetObjCfgNames(); n; n = n->next) names.emplace_back(n->item);
    // The names are listed in order of entry, so a node that left and came back stands last,
    // behind the children that stayed.
    EXPECT_EQ(names.back(), "r.m");
    JqtUnlockToolkit();
}

// Many children, entered before the nodes between them and their parent:
// each new node takes exactly the children below its name, in their order,
// and gives them back when it leaves.
TEST(ConfigTree, a_new_node_among_many_children_adopts_only_those_below_it_in_order) {
    // p has to come first: as in the orphan test, children entered before it would not end up
    // below it.
    std::string props = "p.level = INFO\n";
    // The remainder spreads the children over four prefixes, ten each: i = 5 gives p.a1.c5. No
    // node is made for p.a0, p.a2 or p.a3, so their children stay directly below p.
    for (int i = 0; i < 40; ++i) props += "p.a" + std::to_string(i % 4) + ".c" + std::to_string(i) + ".level = WARN\n";
    props += "p.a1x.level = WARN\n";  // shares the text "p.a1" but not the node
    props += "p.a1.level = INFO\n";
    fyrtest::ToolkitSession s(props);
    ASSERT_TRUE(s.opened());
    ASSERT_TRUE(JqtLockToolkit());
    std::vector<std::string> below, rest;
    for (int i = 0; i < 40; ++i) {
        std::string name = "p.a" + std::to_string(i % 4) + ".c" + std::to_string(i);
        (i % 4 == 1 ? below : rest).push_back(name);
    }
    EXPECT_EQ(Children("p.a1"), below);
    // p keeps the 30 children of the other prefixes, then p.a1x, then p.a1, which was entered
    // last.
    std::vector<std::string> expected = rest;
    expected.push_back("p.a1x");
    expected.push_back("p.a1");
    EXPECT_EQ(Children("p"), expected);
    EXPECT_EQ(ParentOf("p.a1.c5"), "p.a1");

    JqtObjCfg* a1 = JqtGetObjCfg("p.a1");
    JqtRemoveObjCfg(a1);
    expected.pop_back();
    // Children handed back are appended behind p.a1x and do not return to their former places
    // between the others, so p ends up with 30 + 1 + 10 names.
    expected.insert(expected.end(), below.begin(), below.end());
    EXPECT_EQ(Children("p"), expected);
    JqtAddObjCfg(a1);  // back in: adopts the same children again
    EXPECT_EQ(Children("p.a1"), below);
    JqtReleaseObjCfg(a1);
    JqtUnlockToolkit();
}

TEST(ConfigTree, typed_node_properties_round_trip) {
    fyrtest::ToolkitSession s("");
    ASSERT_TRUE(JqtLockToolkit());
    JqtObjCfg* n = JqtGetObjCfg("typed");
    EXPECT_TRUE(JqtSetObjCfgPropBool(n, "b", true));
    EXPECT_TRUE(JqtSetObjCfgPropInt(n, "i", -7));
    // 2 to the power of 40 does not fit in 32 bits, so a value cut short on the way would show.
    EXPECT_TRUE(JqtSetObjCfgPropInt64(n, "l", INT64_C(1) << 40));
    EXPECT_TRUE(JqtSetObjCfgPropFloat(n, "f", 1.5f));
    // Values are kept as text, here with six decimals. 2.25 is exact both in that text and in
    // binary, which is why the exact comparison below holds.
    EXPECT_TRUE(JqtSetObjCfgPropDouble(n, "d", 2.25));
    bool found = false;
    EXPECT_TRUE(JqtGetObjCfgPropBool(n, "b", &found));
    EXPECT_EQ(JqtGetObjCfgPropInt(n, "i", &found), -7);
    EXPECT_EQ(JqtGetObjCfgPropInt64(n, "l", &found), INT64_C(1) << 40);
    EXPECT_EQ(JqtGetObjCfgPropFloat(n, "f", &found), 1.5f);
    EXPECT_EQ(JqtGetObjCfgPropDouble(n, "d", &found), 2.25);
    char* d = JqtGetObjCfgProp(n, "d", nullptr);
    EXPECT_STREQ(d, "2.250000");
    YelMemoryFree(d);
    std::vector<std::string> order;
    for (auto* e = JqtGetObjCfgProps(n); e; e = e->next) order.emplace_back(e->key);
    // Properties are listed in the order they were set, not sorted: f comes before d.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "i", "l", "f", "d"}));
    JqtReleaseObjCfg(n);
    JqtUnlockToolkit();
}
