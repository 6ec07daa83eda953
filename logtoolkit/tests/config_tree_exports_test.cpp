// The configuration tree as a program meets it through the exported calls:
// what it does before the toolkit is open, and how deep a chain of dotted
// names a fetch can resolve.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "JqtObj.h"
#include "JqtToolkit.h"
#include "fyrccl.h"
#include "held_objects.h"
#include "test_support.h"

namespace {

class ConfigTreeExports : public fyrtest::HeldObjectsTest {};

}  // namespace

// A program whose threads fetch a logger before the toolkit is open (or
// after an open failed) gets nothing then, and the normal configuration
// once the open succeeds: the early fetch leaves no trace in the tree.
TEST_F(ConfigTreeExports, a_fetch_before_the_open_leaves_the_configuration_whole) {
    std::string good = dir_.Write("good.properties",
                                  "app.className = jqt_basiclogger\n"
                                  "app.level = WARN\n");
    std::string bad = dir_.Write("bad.properties", "no_dot_in_this_key = 1\n");
    for (bool failedOpenFirst : {false, true}) {
        SCOPED_TRACE(failedOpenFirst ? "after a failed open" : "before any open");
        if (failedOpenFirst) {
            ASSERT_EQ(::JqtOpenToolkit(bad.c_str(), nullptr), 0);
        }
        EXPECT_EQ(::JqtGetObject("app.main", nullptr), nullptr);
        ASSERT_EQ(::JqtOpenToolkit(good.c_str(), nullptr), 1);
        JqtObj* main = Get("app.main");
        ASSERT_NE(main, nullptr);
        EXPECT_STREQ(main->cls->name, "jqt_basiclogger");
        EXPECT_EQ(Prop(main, "level"), "WARN");
        Close();
    }
}

namespace {

struct DeepFetch {
    std::string name;
    JqtObj* got = nullptr;
};

void* FetchDeep(void* arg) {
    auto* f = static_cast<DeepFetch*>(arg);
    f->got = ::JqtGetObject(f->name.c_str(), nullptr);
    return nullptr;
}

}  // namespace

// Every node of a chain of dotted names some thousand deep contributes to
// the object at its end, on a thread with a small stack: the chain is walked,
// not recursed.
TEST_F(ConfigTreeExports, a_chain_of_names_a_thousand_deep_resolves_on_a_small_stack) {
    constexpr int kDepth = 1200;
    std::string props = "n.className = jqt_basiclogger\nn.logging = off\n";
    std::string name = "n";
    for (int i = 1; i < kDepth; ++i) {
        name += ".n";
        props += name + ".level = " + std::to_string(i) + "\n";
    }
    ASSERT_EQ(::JqtOpenToolkit(dir_.Write("deep.properties", props).c_str(), nullptr), 1);

    DeepFetch fetch{name};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, FetchDeep, &fetch), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    ASSERT_NE(fetch.got, nullptr);
    held_.push_back(fetch.got);
    EXPECT_STREQ(fetch.got->cls->name, "jqt_basiclogger");  // from the top of the chain
    EXPECT_EQ(Prop(fetch.got, "logging"), "off");
    EXPECT_EQ(fetch.got->enabled, 0);
    EXPECT_EQ(Prop(fetch.got, "level"), std::to_string(kDepth - 1));  // the nearest node wins
    EXPECT_EQ(fetch.got->level, kDepth - 1);
}
