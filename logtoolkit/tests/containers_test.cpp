// Groups, maps and lists and their item rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "JqtContainers.h"
#include "JqtObj.h"
#include "JqtObjCfg.h"
#include "JqtParm.h"

using namespace fyrccl;

namespace {

// A stand-in object whose references can be counted without a toolkit: it
// is in no map, so only a count of 0 would tear it down.
struct FakeObj {
    JqtObjClass cls{};
    JqtObj obj{};
    // The object points at the class inside the same struct, so a copied FakeObj would still point
    // into the first one. refs must exceed the releases a test can cause; the tests start at 5, so
    // even one release too many shows as a wrong count and not as a teardown.
    explicit FakeObj(int32_t refs) {
        cls.type = kJqtHandler;
        obj.cls = &cls;
        obj.refCount = refs;
    }
};

// Works for groups and lists alike, as both offer First, Valid and Next. It reads the node's item
// directly because ItemOf may hand out a reference or a copy that would have to be given back.
template <class List>
std::vector<std::string> Items(List* l) {
    std::vector<std::string> out;
    for (auto* n = List::First(l); List::Valid(n); n = List::Next(n)) out.emplace_back(n->item);
    return out;
}

// The sort passes pointers to the slots holding the items, not the items themselves, hence the
// extra level of indirection before strcmp.
int CompareTexts(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

}  // namespace

// Each value starts with the one reference of its creator, and the map adds one of its own. v1
// goes from 1 to 2 and back to 1 when v3 replaces it under "a".
TEST(Maps, putting_an_existing_key_keeps_its_place_and_releases_the_old_value_once) {
    JqtObjCfg* v1 = JqtCreateObjCfg("v1");
    JqtObjCfg* v2 = JqtCreateObjCfg("v2");
    JqtObjCfg* v3 = JqtCreateObjCfg("v3");
    auto* m = JqtStringToObjCfgMap::Create();
    EXPECT_TRUE(JqtStringToObjCfgMap::Put(m, "a", v1));
    EXPECT_TRUE(JqtStringToObjCfgMap::Put(m, "b", v2));
    EXPECT_EQ(v1->refCount, 2);
    EXPECT_TRUE(JqtStringToObjCfgMap::Put(m, "a", v3));
    EXPECT_EQ(v1->refCount, 1);
    EXPECT_EQ(v3->refCount, 2);
    std::vector<std::string> keys;
    for (auto* e = JqtStringToObjCfgMap::First(m); e; e = JqtStringToObjCfgMap::Next(e)) {
        // Key hands out memory that the caller frees, unlike a direct read of the entry's key.
        char* k = JqtStringToObjCfgMap::Key(e);
        keys.emplace_back(k);
        YelMemoryFree(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    JqtObjCfg* got = JqtStringToObjCfgMap::Get(m, "a");
    EXPECT_EQ(got, v3);
    // Get adds a reference for the caller: creator, map and got make 3. The release that follows
    // brings it back to 2 before the map is freed.
    EXPECT_EQ(v3->refCount, 3);
    JqtReleaseObjCfg(got);
    EXPECT_FALSE(JqtStringToObjCfgMap::Put(m, nullptr, v1));
    // Freeing the map gives up its own references, so v2 and v3 drop from 2 to 1 and the creator's
    // references are still there to release.
    JqtStringToObjCfgMap::Free(m);
    EXPECT_EQ(v2->refCount, 1);
    EXPECT_EQ(v3->refCount, 1);
    JqtReleaseObjCfg(v1);
    JqtReleaseObjCfg(v2);
    JqtReleaseObjCfg(v3);
}

TEST(Maps, text_maps_copy_in_order_and_hand_out_copies) {
    auto* m = JqtStringToStringMap::Create();
    JqtStringToStringMap::Put(m, "z", const_cast<char*>("1"));
    JqtStringToStringMap::Put(m, "a", const_cast<char*>("2"));
    // A null value is stored as an entry of its own and is not taken as a removal.
    JqtStringToStringMap::Put(m, "n", nullptr);
    auto* c = JqtStringToStringMap::Copy(m);
    // Removing from the source after copying shows that the copy has its own entries: "z" must
    // still be found there.
    JqtStringToStringMap::Remove(m, "z");
    EXPECT_FALSE(JqtStringToStringMap::Contains(m, "z"));
    std::vector<std::string> keys;
    for (auto* e = JqtStringToStringMap::First(c); e; e = e->next) keys.emplace_back(e->key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "n"}));
    char* v = JqtStringToStringMap::Get(c, "z");
    EXPECT_STREQ(v, "1");
    // Find exposes the stored entry while Get duplicates its text, so the result may be freed
    // without touching the map.
    EXPECT_NE(v, JqtStringToStringMap::Find(c, "z")->value);
    YelMemoryFree(v);
    // Null from Get can mean a missing key or a stored null; Contains tells the two apart.
    EXPECT_EQ(JqtStringToStringMap::Get(c, "n"), nullptr);
    EXPECT_TRUE(JqtStringToStringMap::Contains(c, "n"));
    JqtStringToStringMap::Free(m);
    JqtStringToStringMap::Free(c);
}

TEST(Maps, freeing_an_object_map_releases_each_object_once) {
    FakeObj a(5), b(5);
    auto* m = JqtStringToObjMap::Create();
    JqtStringToObjMap::Put(m, "a", &a.obj);
    JqtStringToObjMap::Put(m, "b", &b.obj);
    EXPECT_EQ(a.obj.refCount, 6);
    // The map took each count from 5 to 6. A second release on freeing would leave 4.
    JqtStringToObjMap::Free(m);
    EXPECT_EQ(a.obj.refCount, 5);
    EXPECT_EQ(b.obj.refCount, 5);
}

// The count of a follows its membership: 6 once added, 7 while ItemOf's result is held, 6 after
// that is released, and 5 when the group lets it go.
TEST(Groups, listener_groups_hold_one_reference_per_member) {
    FakeObj a(5), b(5);
    auto* g = JqtListenerGroup::Create();
    EXPECT_TRUE(JqtListenerGroup::Add(g, &a.obj));
    // A refused add must not leave an extra reference behind; the count of 6 below checks that.
    EXPECT_FALSE(JqtListenerGroup::Add(g, &a.obj));
    EXPECT_FALSE(JqtListenerGroup::Add(g, nullptr));
    EXPECT_TRUE(JqtListenerGroup::Add(g, &b.obj));
    EXPECT_EQ(a.obj.refCount, 6);
    JqtObj* got = JqtListenerGroup::ItemOf(JqtListenerGroup::First(g));
    EXPECT_EQ(got, &a.obj);
    EXPECT_EQ(a.obj.refCount, 7);
    JqtReleaseObject(got);
    // The successor is returned because the removed node can no longer be asked for it, which lets
    // a loop remove while it walks.
    auto* next = JqtListenerGroup::RemoveAndNext(JqtListenerGroup::First(g));
    EXPECT_EQ(next->item, &b.obj);
    EXPECT_EQ(a.obj.refCount, 5);
    EXPECT_FALSE(JqtListenerGroup::Remove(g, &a.obj));
    JqtListenerGroup::Free(g);
    EXPECT_EQ(b.obj.refCount, 5);
}

TEST(Groups, text_groups_refuse_duplicates) {
    auto* g = JqtStringGroup::Create();
    EXPECT_TRUE(JqtStringGroup::Add(g, const_cast<char*>("x")));
    EXPECT_FALSE(JqtStringGroup::Add(g, const_cast<char*>("x")));
    EXPECT_TRUE(JqtStringGroup::Add(g, const_cast<char*>("y")));
    EXPECT_TRUE(JqtStringGroup::Remove(g, const_cast<char*>("x")));
    EXPECT_EQ(Items(g), std::vector<std::string>{"y"});
    // First accepts a null group and yields no node, so walking a group that was never created
    // ends at once.
    EXPECT_EQ(JqtStringGroup::First(nullptr), nullptr);
    JqtStringGroup::Free(g);
}

TEST(Lists, sort_reorders_items_and_duplicates_are_kept) {
    auto* l = JqtStringList::Create();
    for (const char* s : {"pear", "apple", "fig", "apple"}) JqtStringList::Append(l, const_cast<char*>(s));
    EXPECT_EQ(l->count, 4);
    // Fetched before sorting, when it holds "pear", to compare with the first node afterwards.
    auto* firstNode = JqtStringList::First(l);
    JqtStringList::Sort(l, CompareTexts);
    EXPECT_EQ(Items(l), (std::vector<std::string>{"apple", "apple", "fig", "pear"}));
    EXPECT_EQ(JqtStringList::First(l), firstNode);  // the nodes stay, the items move
    // Of the two equal items the first is found. The node that held "pear" now holds "apple", so a
    // node kept across a sort no longer stands for the same item.
    EXPECT_EQ(JqtStringList::Find(l, const_cast<char*>("apple")), firstNode);
    EXPECT_STREQ(JqtStringList::ItemAt(l, 3), "pear");
    // Positions run from 0 to count - 1, here 3; anything outside gives null.
    EXPECT_EQ(JqtStringList::ItemAt(l, 4), nullptr);
    EXPECT_EQ(JqtStringList::ItemAt(l, -1), nullptr);
    auto* c = JqtStringList::Copy(l);
    // Shortening the original to 3 must leave the copy at 4.
    JqtStringList::RemoveAndNext(JqtStringList::First(l));
    EXPECT_EQ(l->count, 3);
    EXPECT_EQ(c->count, 4);
    JqtStringList::Free(l);
    JqtStringList::Free(c);
}

TEST(Lists, parameter_lists_copy_and_compare_by_value) {
    auto* l = JqtParmList::Create();
    JqtParm p{kJqtParmInt, {}};
    p.value.i = 5;
    JqtParmList::Append(l, &p);
    p.value.i = 6;
    JqtParmList::Append(l, &p);
    // A separate object with the same content as the second entry: a search by address would find
    // nothing.
    JqtParm probe{kJqtParmInt, {}};
    probe.value.i = 6;
    auto* n = JqtParmList::Find(l, &probe);
    ASSERT_NE(n, nullptr);
    JqtParm* copy = JqtParmList::ItemOf(n);
    // ItemOf duplicates the parameter, so the result is freed on its own, apart from the list.
    EXPECT_NE(copy, n->item);
    EXPECT_EQ(copy->value.i, 6);
    JqtParmFree(copy);
    JqtParmList::Free(l);
}

// Past a few entries maps and groups find keys through a hash index; removals
// in the middle of a run of colliding slots must not hide later keys.
TEST(Maps, large_maps_and_groups_find_every_key_after_removals) {
    auto* m = JqtStringToStringMap::Create();
    auto* g = JqtStringGroup::Create();
    std::vector<std::string> keys;
    // 7919 and 1000 share no factor, so the 500 keys are all different yet out of numeric order:
    // k0, k919, k838, k757. Distinct keys matter because the group refuses a repeat.
    for (int i = 0; i < 500; ++i) keys.push_back(std::string("k").append(std::to_string(i * 7919 % 1000)));
    for (auto& k : keys) {
        ASSERT_TRUE(JqtStringToStringMap::Put(m, k.c_str(), const_cast<char*>(k.c_str())));
        ASSERT_TRUE(JqtStringGroup::Add(g, const_cast<char*>(k.c_str())));
    }
    EXPECT_FALSE(JqtStringGroup::Add(g, const_cast<char*>(keys[10].c_str())));  // still no duplicates
    // Takes out indexes 0, 3, 6 up to 498, that is 167 of the 500, leaving gaps spread over the
    // whole index.
    for (size_t i = 0; i < keys.size(); i += 3) {
        JqtStringToStringMap::Remove(m, keys[i].c_str());
        JqtStringGroup::Remove(g, const_cast<char*>(keys[i].c_str()));
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < keys.size(); ++i) {
        bool present = i % 3 != 0;
        EXPECT_EQ(JqtStringToStringMap::Contains(m, keys[i].c_str()), present) << keys[i];
        // Map and group hold the same keys and lost the same ones, so each key is checked in both,
        // the removed ones included.
        EXPECT_EQ(JqtStringGroup::Find(g, const_cast<char*>(keys[i].c_str())) != nullptr, present) << keys[i];
        if (present) kept.push_back(keys[i]);
    }
    EXPECT_EQ(Items(g), kept);  // insertion order survives
    // A removed key put again goes to the end.
    ASSERT_TRUE(JqtStringToStringMap::Put(m, keys[0].c_str(), const_cast<char*>("again")));
    // Replacing a key that is present keeps its place, but k0 was removed above, so it counts as
    // new and is appended.
    EXPECT_STREQ(m->last->key, keys[0].c_str());
    char* v = JqtStringToStringMap::Get(m, keys[0].c_str());
    EXPECT_STREQ(v, "again");
    YelMemoryFree(v);
    JqtStringToStringMap::Free(m);
    JqtStringGroup::Free(g);
}
