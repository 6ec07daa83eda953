// Toolkit open, the class registry, objects, properties and listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtLevel.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "test_support.h"

using namespace fyrccl;

namespace {

// A handler class that records what reaches it.
struct Recorder {
    int published = 0;
    // Goes up only when the close call still finds private data, which tells the two teardown
    // orders apart.
    int closedWithData = 0;
    int destroyed = 0;
};
// Plain counters without atomics: the threaded test relies on the toolkit delivering one event at
// a time. RegisterRecorder resets them.
Recorder g_rec;

// The value is irrelevant; a non-null pointer is what lets RecClose see whether the data is still
// there. RecDestroy must delete the same type.
void* RecCreate() { return new int(0); }
void RecDestroy(void* p) {
    delete static_cast<int*>(p);
    ++g_rec.destroyed;
}
// Counts the arrival, then passes the event on with the same argument list, so a recorder can also
// sit in the middle of a listener chain.
void RecPublish(JqtObj* h, JqtEvent* e, va_list args) {
    ++g_rec.published;
    JqtDispatchToListeners(h, e, args);
}
void RecClose(JqtObj* h) {
    if (h->privateData != nullptr) ++g_rec.closedWithData;
}

// Call this after the toolkit is open, as closing drops the registered classes, and before the
// first fetch of an object of this class. A configuration may name test_recorder earlier, because
// an ordinary object is built when it is fetched.
void RegisterRecorder() {
    g_rec = Recorder{};
    JqtRegisterHandlerClass("test_recorder", nullptr, RecCreate, RecDestroy, JqtConfigureCommon, RecPublish,
                            nullptr, RecClose);
}

// Copies the names in list order, so comparisons check the order as well; a null list gives an
// empty vector.
std::vector<std::string> Names(JqtStringGroup::Node* n) {
    std::vector<std::string> out;
    for (; n; n = n->next) out.emplace_back(n->item);
    return out;
}

std::vector<std::string> ListenerNames(JqtObj* o) {
    std::vector<std::string> out;
    for (auto* n = JqtGetListeners(o); n; n = n->next) out.emplace_back(n->item->name);
    return out;
}

// Holds the toolkit lock for the length of a test body.
struct Locked {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. Declare a Locked after the ToolkitSession: locals are destroyed in
    // reverse, so the lock is released before the session closes the toolkit.
    Locked() { EXPECT_TRUE(JqtLockToolkit()); }
    ~Locked() { JqtUnlockToolkit(); }
};

}  // namespace

// Taking the lock works on a closed toolkit; the lookups under it then answer null.
TEST(Registry, nothing_is_registered_before_the_first_open) {
    Locked l;
    EXPECT_EQ(JqtFindClass("jqt_basiclogger"), nullptr);
    EXPECT_EQ(JqtGetObject("x", "jqt_basiclogger"), nullptr);
}

TEST(Registry, open_registers_the_ten_classes_and_the_default_objects) {
    ASSERT_TRUE(JqtOpenToolkit(nullptr, nullptr));
    {
        // The inner scope releases the lock before JqtCloseToolkit is called below.
        Locked l;
        EXPECT_EQ(Names(JqtGetClassNames(kJqtLogger)), (std::vector<std::string>{"jqt_basiclogger", "jqt_pdlogger"}));
        EXPECT_EQ(Names(JqtGetClassNames(kJqtFilter)),
                  (std::vector<std::string>{"jqt_levelfilter", "jqt_msgidfilter"}));
        EXPECT_EQ(Names(JqtGetClassNames(kJqtHandler)),
                  (std::vector<std::string>{"jqt_consolehandler", "jqt_filehandler", "jqt_multiproc_filehandler"}));
        EXPECT_EQ(Names(JqtGetClassNames(kJqtFormatter)),
                  (std::vector<std::string>{"jqt_basicformatter", "jqt_xmlformatter", "jqt_keshtraceformatter"}));
        // A kind without classes gives a null list.
        EXPECT_EQ(JqtGetClassNames(105), nullptr);

        JqtObj* logger = JqtGetToolkitErrorLogger();
        ASSERT_NE(logger, nullptr);
        EXPECT_STREQ(logger->cls->name, "jqt_basiclogger");
        EXPECT_EQ(ListenerNames(logger), std::vector<std::string>{"ravlit.defaultConsole"});
        JqtObj* console = JqtLookupObject("ravlit.defaultConsole");
        ASSERT_NE(console, nullptr);
        ASSERT_NE(console->formatter, nullptr);
        EXPECT_STREQ(console->formatter->name, "ravlit.defaultFormatter");
        EXPECT_STREQ(console->formatter->cls->name, "jqt_basicformatter");
        JqtReleaseObject(console);
        // The three are the error logger, its console handler and that handler's formatter. The
        // reference from the lookup was given back first.
        EXPECT_EQ(JqtCountObjects(), 3);

        // A class name that is taken keeps its first class.
        JqtObjClass* before = JqtFindClass("jqt_basiclogger");
        // A second registration under a taken name and one without a name are both ignored: the
        // lookup still gives the first class and the logger list stays at two.
        JqtRegisterLoggerClass("jqt_basiclogger", nullptr, nullptr, nullptr, nullptr, nullptr);
        JqtRegisterLoggerClass(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(JqtFindClass("jqt_basiclogger"), before);
        EXPECT_EQ(Names(JqtGetClassNames(kJqtLogger)).size(), 2u);
    }
    JqtCloseToolkit();
    // Closing removes objects and classes alike, so the toolkit is back in its state before the
    // first open.
    Locked l;
    EXPECT_EQ(JqtGetToolkitErrorLogger(), nullptr);
    EXPECT_EQ(JqtFindClass("jqt_basiclogger"), nullptr);
    EXPECT_EQ(JqtCountObjects(), 0);
}

TEST(Registry, registration_fills_in_default_slots_and_copies_the_description) {
    fyrtest::ToolkitSession s("");
    Locked l;
    JqtI18Msg* desc = JqtI18MsgCreate(nullptr, nullptr, u"A test class");
    JqtRegisterFilterClass("test_filter", desc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Freed before the description is read below, which works only because registration made its
    // own copy.
    JqtI18MsgFree(desc);
    JqtRegisterFormatterClass("test_formatter", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    JqtObjClass* f = JqtFindClass("test_filter");
    ASSERT_NE(f, nullptr);
    // The filter was registered with null for these slots, so the values seen here are the
    // defaults filled in by registration.
    EXPECT_EQ(f->filterEvent, JqtDefaultFilterEvent);
    EXPECT_EQ(f->isLoggable, JqtFilterLevelIsLoggable);
    EXPECT_EQ(f->passEvent, JqtDispatchToListeners);
    JqtObjClass* fm = JqtFindClass("test_formatter");
    EXPECT_EQ(fm->formatMessage, JqtI18MsgFormat);
    EXPECT_NE(fm->format, nullptr);
    // This slot has no default and stays null, so code that uses it has to allow for that.
    EXPECT_EQ(fm->getHead, nullptr);
    // The configuration is empty, so the object is created purely from the class name given here.
    JqtObj* o = JqtGetObject("described", "test_filter");
    UChar* text = JqtGetObjClassDescription(o);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"A test class");
    YelMemoryFree(text);
    JqtReleaseObject(o);
}

// A description is formatted with no arguments at all. Its text, from the
// registrant's code or from a bundle file, may still hold placeholders: they
// show as they stand, and nothing reads an argument nobody passed (a text
// placeholder would read a pointer off the stack).
TEST(Registry, placeholders_in_a_description_read_no_arguments) {
    fyrtest::TempDir dir;
    dir.Write("root.txt", "root {\n  desc { \"Writes {0} to {1,number,integer} files\" }\n}\n");
    // genrb compiles the text file into a bundle in the same directory. Its output is discarded,
    // so the exit status checked next is the one sign of failure, for instance when the tool is
    // not installed.
    const std::string cmd = "genrb -q -e UTF-8 -d '" + dir.path() + "' '" + dir.path() + "/root.txt' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The trailing slash makes the path name the directory that holds the compiled root bundle.
    const std::string bundle = dir.path() + "/";
    fyrtest::ToolkitSession s("");
    Locked l;
    JqtI18Msg* fromCode = JqtI18MsgCreate(nullptr, nullptr, u"Filters {0} by {1,date} and {2,choice,0#none|1#one}");
    JqtI18Msg* fromFile = JqtI18MsgCreate(bundle.c_str(), "desc", nullptr);
    JqtRegisterFilterClass("described_in_code", fromCode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    JqtRegisterFilterClass("described_in_file", fromFile, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    JqtI18MsgFree(fromCode);
    JqtI18MsgFree(fromFile);
    const struct {
        const char* cls;
        // A placeholder keeps its number but loses its type and style: {2,choice,0#none|1#one}
        // shows as {2}.
        const char16_t* text;
    } cases[] = {
        {"described_in_code", u"Filters {0} by {1} and {2}"},
        {"described_in_file", u"Writes {0} to {1} files"},
    };
    for (const auto& c : cases) {
        JqtObj* o = JqtGetObject((std::string(c.cls) + ".o").c_str(), c.cls);
        ASSERT_NE(o, nullptr) << c.cls;
        UChar* text = JqtGetObjClassDescription(o);
        // The fallback text keeps a null result a plain test failure, as a string cannot be built
        // from a null pointer.
        EXPECT_EQ(std::u16string(text ? text : u"(null)"), c.text) << c.cls;
        YelMemoryFree(text);
        JqtReleaseObject(o);
    }
}

TEST(Open, the_error_logger_keeps_its_class_whatever_the_file_says) {
    fyrtest::ToolkitSession s(
        "ravlit.errorLogger.className = jqt_pdlogger\n"
        "ravlit.errorLogger.level = ERROR\n");
    ASSERT_TRUE(s.opened());
    Locked l;
    JqtObj* logger = JqtGetToolkitErrorLogger();
    EXPECT_STREQ(logger->cls->name, "jqt_basiclogger");
    // ERROR is level 6000. Only the class name in the file is overruled; the other setting for the
    // same object takes effect.
    EXPECT_EQ(logger->level, 6000);
}

TEST(Open, a_second_open_keeps_the_first_configuration) {
    fyrtest::ToolkitSession s("app.className = jqt_basiclogger\napp.level = WARN\n");
    fyrtest::TempDir dir;
    std::string other = dir.Write("other", "app.level = ERROR\nmore.className = jqt_basiclogger\n");
    CxError err{'-', 0};
    // Opening an open toolkit reports success without applying the file: app stays at WARN, which
    // is 5000, instead of ERROR, and the object "more" has no configured class.
    EXPECT_TRUE(JqtOpenToolkit(other.c_str(), &err));
    Locked l;
    JqtObj* app = JqtGetObject("app", nullptr);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->level, 5000);
    EXPECT_EQ(JqtGetObject("more", nullptr), nullptr);
    JqtReleaseObject(app);
}

TEST(Open, failures_close_again_and_a_later_open_works) {
    fyrtest::TempDir dir;
    CxError err{'-', 0};
    EXPECT_FALSE(JqtOpenToolkit((dir.path() + "/missing").c_str(), &err));
    EXPECT_EQ(err.kind, 'p');
    // Kind 'p' carries an errno value; 2 is ENOENT, no such file.
    EXPECT_EQ(err.code, 2);
    // Reset so that the '-' and 0 expected below cannot be left over from the missing file.
    err = CxError{'-', 0};
    // The second line has no separator or value, which fails the whole open although the first
    // line is valid. No system call failed, so the error stays neutral and the return value alone
    // reports it.
    std::string bad = dir.Write("bad", "app.className = jqt_basiclogger\nbare\n");
    EXPECT_FALSE(JqtOpenToolkit(bad.c_str(), &err));
    EXPECT_EQ(err.kind, '-');
    EXPECT_EQ(err.code, 0);
    // A failed open must leave the toolkit closed, or the next one would count as a second open
    // and ignore its file.
    EXPECT_FALSE(JqtIsToolkitOpen());
    std::string good = dir.Write("good", "app.className = jqt_basiclogger\n");
    ASSERT_TRUE(JqtOpenToolkit(good.c_str(), &err));
    {
        Locked l;
        JqtObj* app = JqtGetObject("app", nullptr);
        EXPECT_NE(app, nullptr);
        JqtReleaseObject(app);
    }
    JqtCloseToolkit();
}

TEST(Objects, references_keep_an_object_and_the_last_release_tears_it_down) {
    fyrtest::ToolkitSession s("app.className = jqt_basiclogger\napp.level = ERROR\n");
    Locked l;
    // Counted after the open, so the default objects are already included and the differences
    // below come from app alone.
    int base = JqtCountObjects();
    JqtObj* a = JqtGetObject("app", nullptr);
    JqtObj* b = JqtGetObject("app", nullptr);
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->refCount, 3);  // two callers and the map
    // Changes the live object, not the configuration it was built from, so INFO is lost once the
    // object is torn down.
    JqtSetObjProp(a, "level", "INFO");
    JqtReleaseObject(a);
    EXPECT_EQ(JqtCountObjects(), base + 1);
    EXPECT_EQ(b->level, 4000);
    // The map's own reference does not keep the object alive: when the last caller lets go, the
    // object leaves the map and the count falls back to the base.
    JqtReleaseObject(b);
    EXPECT_EQ(JqtCountObjects(), base);
    JqtObj* c = JqtGetObject("app", nullptr);
    EXPECT_EQ(c->level, 6000);  // read from the configuration again
    JqtReleaseObject(c);
}

TEST(Objects, another_class_name_gives_null_and_leaves_the_count) {
    fyrtest::ToolkitSession s("app.className = jqt_basiclogger\n");
    Locked l;
    JqtObj* app = JqtGetObject("app", nullptr);
    int32_t count = app->refCount;
    // A name that exists under another class is refused without taking a reference, so the caller
    // has nothing to release.
    EXPECT_EQ(JqtGetObject("app", "jqt_levelfilter"), nullptr);
    EXPECT_EQ(app->refCount, count);
    EXPECT_EQ(JqtGetObject("app", "jqt_basiclogger"), app);
    // Two releases for the two successful fetches, the one by name alone and the one with the
    // matching class.
    JqtReleaseObject(app);
    JqtReleaseObject(app);
    // Neither the configuration nor the call gives a class for this name, so there is nothing to
    // build.
    EXPECT_EQ(JqtGetObject("nobody", nullptr), nullptr);
    EXPECT_EQ(JqtGetObject("nobody", "no_such_class"), nullptr);
    EXPECT_EQ(JqtGetObject(nullptr, "jqt_basiclogger"), nullptr);
}

TEST(Objects, listener_names_replace_the_list_and_skip_duplicates_and_unknowns) {
    fyrtest::ToolkitSession s(
        "app.className = jqt_basiclogger\n"
        "app.listenerNames = f1 f2\tf1 ghost\n"
        "f1.className = jqt_levelfilter\n"
        "f2.className = jqt_levelfilter\n"
        "f3.className = jqt_levelfilter\n");
    Locked l;
    JqtObj* app = JqtGetObject("app", nullptr);
    // Blanks and tabs separate names. The second f1 is dropped as a duplicate and ghost is skipped
    // because it has no class; the rest keep their order.
    EXPECT_EQ(ListenerNames(app), (std::vector<std::string>{"f1", "f2"}));
    int base = JqtCountObjects();
    // Assigning replaces the whole list and follows the new order, so f2 moves behind f3. A
    // newline separates names as well.
    JqtSetObjProp(app, "listenerNames", "f3\n f2");
    EXPECT_EQ(ListenerNames(app), (std::vector<std::string>{"f3", "f2"}));
    EXPECT_EQ(JqtCountObjects(), base);  // f1 went with its last reference, f3 came
    JqtReleaseObject(app);
}

TEST(Objects, listener_cycles_are_refused) {
    fyrtest::ToolkitSession s(
        "a.className = jqt_levelfilter\n"
        "a.listenerNames = b\n"
        "b.className = jqt_levelfilter\n"
        "b.listenerNames = c\n"
        "c.className = jqt_levelfilter\n"
        "c.listenerNames = a c\n");
    Locked l;
    JqtObj* a = JqtGetObject("a", nullptr);
    ASSERT_NE(a, nullptr);
    JqtObj* b = JqtGetObject("b", nullptr);
    JqtObj* c = JqtGetObject("c", nullptr);
    // Building a built b, which built c; c's edges to a and b went in first,
    // so a's own edge to b was the one that would have closed the cycle.
    // c's edge to itself is refused too.
    EXPECT_TRUE(ListenerNames(a).empty());
    EXPECT_EQ(ListenerNames(b), std::vector<std::string>{"c"});
    EXPECT_EQ(ListenerNames(c), std::vector<std::string>{"a"});
    // The check also guards direct calls: a to b would close the circle b, c, a, b. A refusal
    // returns false and leaves the lists as they were.
    EXPECT_FALSE(JqtAddListener(a, b));
    EXPECT_FALSE(JqtAddListener(a, a));
    // Nothing leads back to this logger, so adding b is allowed. The event then runs through b, c
    // and a and ends there, because a has no listeners.
    JqtObj* logger = JqtGetObject("root", "jqt_basiclogger");
    EXPECT_TRUE(JqtAddListener(logger, b));
    JqtLogResult r = JqtLogError(logger, nullptr, nullptr);
    EXPECT_EQ(r.errorKind, '-');
    JqtReleaseObject(logger);
    JqtReleaseObject(c);
    JqtReleaseObject(b);
    JqtReleaseObject(a);
}

namespace {

int g_counted = 0;
void* CountCreate() {
    // Incremented on creation, so the counter gives the number of objects built. Null private data
    // is acceptable: the object is still created.
    ++g_counted;
    return nullptr;
}

// prefix followed by the number; appended rather than "literal" + string,
// which GCC 12 warns about wrongly in optimised builds.
std::string Numbered(const char* prefix, int i) { return std::string(prefix).append(std::to_string(i)); }

std::string Chain(int n) {
    // The error logger is created by the open itself, so hanging the chain on it makes the open
    // build the whole chain.
    std::string props = "ravlit.errorLogger.listenerNames = n0\n";
    for (int i = 0; i < n; ++i) {
        props += Numbered("n", i) + ".className = jqt_levelfilter\n";
        // Links each filter to the next and leaves the last without listeners: for n = 2, n0 lists
        // n1 and n1 lists nothing.
        if (i + 1 < n) props += Numbered("n", i) + ".listenerNames = " + Numbered("n", i + 1) + "\n";
    }
    return props;
}

}  // namespace

// A configuration may chain listeners only so deep: a deeper one fails the
// open with ELOOP, at once and without running the stack out.
TEST(Objects, listener_chains_deeper_than_the_limit_fail_the_open) {
    fyrtest::TempDir dir;
    auto start = std::chrono::steady_clock::now();
    std::string deep = dir.Write("deep.properties", Chain(2000));
    CxError err{'-', 0};
    EXPECT_FALSE(JqtOpenToolkit(deep.c_str(), &err));
    EXPECT_EQ(err.kind, 'p');
    EXPECT_EQ(err.code, ELOOP);
    // A generous bound that still catches a build whose work grows out of proportion to the 2000
    // links.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Within the limit the whole chain is built.
    const int n = kJqtMaxListenerDepth - 2;
    // Opening also has to succeed after the failed attempt above, which shows that the refused
    // chain left nothing behind that blocks a new open.
    fyrtest::ToolkitSession s(Chain(n));
    ASSERT_TRUE(s.opened());
    Locked l;
    JqtObj* last = JqtLookupObject(Numbered("n", n - 1).c_str());
    EXPECT_NE(last, nullptr);
    JqtReleaseObject(last);
}

// Names that list each other are each built once per fetch, not again for
// every name that refers to them after they were refused as a cycle.
TEST(Objects, listener_names_that_refer_to_each_other_build_each_object_once) {
    std::string props;
    const int n = 8;
    for (int i = 0; i < n; ++i) {
        props += Numbered("m", i) + ".className = count_filter\n" + Numbered("m", i) + ".listenerNames =";
        // Each object lists the other seven, so m0 gets m1 to m7 and m1 gets m0 and m2 to m7.
        // Nearly every reference closes a cycle.
        for (int j = 0; j < n; ++j)
            if (j != i) props += Numbered(" m", j);
        props += "\n";
    }
    fyrtest::ToolkitSession s(props);
    Locked l;
    // Registered after the open, which is early enough because these objects are not built until
    // m0 is fetched.
    JqtRegisterFilterClass("count_filter", nullptr, CountCreate, nullptr, JqtConfigureCommon, nullptr, nullptr,
                           nullptr);
    g_counted = 0;
    JqtObj* m0 = JqtGetObject("m0", nullptr);
    ASSERT_NE(m0, nullptr);
    // Fetching m0 reaches the other seven through its list. Eight creations mean one per name;
    // rebuilding a refused name for each reference to it would give more.
    EXPECT_EQ(g_counted, n);
    JqtReleaseObject(m0);
}

// Lists joined after creation can form a chain longer than creation allows:
// an event stops at the limit with ELOOP instead of running the stack out.
TEST(Objects, events_stop_at_the_listener_depth_limit) {
    fyrtest::ToolkitSession s("");
    Locked l;
    JqtObj* logger = JqtGetObject("root", "jqt_basiclogger");
    // Lets the event past the logger's own level, so that the depth limit is what stops it.
    JqtSetObjProp(logger, "level", "ALL");
    JqtObj* prev = logger;
    std::vector<JqtObj*> chain;
    // Joining one by one passes the limit because JqtAddListener refuses cycles, not length. Twice
    // the limit leaves no doubt that the event has to be stopped on its way.
    for (int i = 0; i < 2 * kJqtMaxListenerDepth; ++i) {
        JqtObj* f = JqtGetObject(Numbered("f", i).c_str(), "jqt_levelfilter");
        ASSERT_TRUE(JqtAddListener(prev, f));
        chain.push_back(f);
        prev = f;
    }
    JqtLogResult r = JqtLogError(logger, nullptr, nullptr);
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ELOOP);
    // This gives back the references from the fetches. The filters stay in their predecessors'
    // lists until the logger is released and the chain goes with it.
    for (JqtObj* f : chain) JqtReleaseObject(f);
    JqtReleaseObject(logger);
}

TEST(Objects, logging_switch_reads_four_words_in_any_case) {
    fyrtest::ToolkitSession s("app.className = jqt_basiclogger\napp.logging = OFF\n");
    Locked l;
    JqtObj* app = JqtGetObject("app", nullptr);
    EXPECT_EQ(app->enabled, 0);
    const struct {
        const char* value;
        // The steps build on one another. A word that is not recognised keeps the previous state:
        // "maybe" follows OFF and stays 0, the empty string follows On and stays 1.
        uint8_t enabled;
    } steps[] = {{"maybe", 0}, {"On", 1}, {"", 1}, {"FALSE", 0}, {"true", 1}, {"off", 0}};
    for (const auto& st : steps) {
        JqtSetObjProp(app, "logging", st.value);
        EXPECT_EQ(app->enabled, st.enabled) << st.value;
    }
    // Null is no switch word either, so the 0 set by the last step remains.
    JqtSetObjProp(app, "logging", nullptr);
    EXPECT_EQ(app->enabled, 0);
    JqtReleaseObject(app);
}

TEST(Objects, typed_properties_read_back_as_written) {
    fyrtest::ToolkitSession s("");
    Locked l;
    JqtObj* o = JqtGetObject("typed", "jqt_levelfilter");
    // Starts as true, so the false seen below must have been written by the call.
    bool found = true;
    EXPECT_EQ(JqtGetObjProp(o, "never", &found), nullptr);
    EXPECT_FALSE(found);
    // Number reading takes the leading digits and ignores the rest, so "12abc" is 12 and counts as
    // found. Text without leading digits gives 0 and not found, which tells it from a real 0.
    JqtSetObjProp(o, "mixed", "12abc");
    EXPECT_EQ(JqtGetObjPropInt(o, "mixed", &found), 12);
    EXPECT_TRUE(found);
    JqtSetObjProp(o, "word", "abc");
    EXPECT_EQ(JqtGetObjPropInt(o, "word", &found), 0);
    EXPECT_FALSE(found);
    EXPECT_FALSE(JqtGetObjPropBool(o, "word", &found));
    EXPECT_FALSE(found);
    JqtSetObjProp(o, "yes", "TRUE");
    EXPECT_TRUE(JqtGetObjPropBool(o, "yes", &found));
    EXPECT_TRUE(found);
    JqtSetObjPropBool(o, "b", false);
    JqtSetObjPropInt(o, "i", -12);
    // The smallest value checks the sign and the full 64 bits; a detour through a 32-bit number
    // would lose it.
    JqtSetObjPropInt64(o, "l", INT64_MIN);
    // Values are kept as text with six decimals. 0.5 and -1.25 are exact both in that form and in
    // binary, which is why the reads below can compare with plain equality.
    JqtSetObjPropFloat(o, "f", 0.5f);
    JqtSetObjPropDouble(o, "d", -1.25);
    char* text = JqtGetObjProp(o, "b", nullptr);
    EXPECT_STREQ(text, "false");
    YelMemoryFree(text);
    text = JqtGetObjProp(o, "f", nullptr);
    EXPECT_STREQ(text, "0.500000");
    YelMemoryFree(text);
    EXPECT_EQ(JqtGetObjPropInt(o, "i", &found), -12);
    EXPECT_EQ(JqtGetObjPropInt64(o, "l", &found), INT64_MIN);
    EXPECT_EQ(JqtGetObjPropFloat(o, "f", &found), 0.5f);
    EXPECT_EQ(JqtGetObjPropDouble(o, "d", &found), -1.25);
    // Storing null reads back like a property that was not set: null, and not found.
    JqtSetObjProp(o, "nulled", nullptr);
    EXPECT_EQ(JqtGetObjProp(o, "nulled", &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(JqtGetObjProp(nullptr, "x", &found), nullptr);
    JqtReleaseObject(o);
}

TEST(Objects, handlers_hold_the_default_formatter_and_close_on_teardown) {
    fyrtest::ToolkitSession s("h.className = test_recorder\n");
    Locked l;
    RegisterRecorder();
    JqtObj* formatter = JqtLookupObject("ravlit.defaultFormatter");
    // Includes the reference the lookup has just taken, so the later checks compare against it and
    // it is given back at the end.
    int32_t before = formatter->refCount;
    JqtObj* h = JqtGetObject("h", nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h->privateData, nullptr);
    // The configuration names no formatter for h, so it takes the default one and holds a
    // reference to it.
    EXPECT_EQ(h->formatter, formatter);
    EXPECT_EQ(formatter->refCount, before + 1);
    JqtHandlerSetFormatter(h, formatter);  // same one again: still one reference
    EXPECT_EQ(formatter->refCount, before + 1);
    JqtReleaseObject(h);
    // Close found the private data and destroy ran once, so on a normal release the handler is
    // closed first and its data destroyed afterwards.
    EXPECT_EQ(g_rec.closedWithData, 1);
    EXPECT_EQ(g_rec.destroyed, 1);
    EXPECT_EQ(formatter->refCount, before);
    JqtReleaseObject(formatter);
}

TEST(Objects, close_destroys_private_data_before_handlers_are_torn_down) {
    JqtObj* kept = nullptr;
    {
        fyrtest::ToolkitSession s(
            "app.className = jqt_basiclogger\napp.listenerNames = h\nh.className = test_recorder\n");
        Locked l;
        RegisterRecorder();
        JqtObj* app = JqtGetObject("app", nullptr);
        // The event has no message; it is here to show that h is wired to app and receives it.
        JqtLogResult r = JqtLogError(app, nullptr, nullptr);
        EXPECT_EQ(r.errorKind, '-');
        EXPECT_EQ(g_rec.published, 1);
        JqtReleaseObject(app);  // h goes with app
        EXPECT_EQ(g_rec.destroyed, 1);
        EXPECT_EQ(g_rec.closedWithData, 1);
        // Starts the counts afresh, so what is checked after the scope comes from closing the
        // session alone.
        g_rec = Recorder{};
        kept = JqtGetObject("app", nullptr);  // still held when the session closes
    }
    Locked l;
    // Closing the toolkit destroyed the handler's data although app, and h through it, were still
    // referenced.
    EXPECT_EQ(g_rec.destroyed, 1);
    EXPECT_EQ(g_rec.closedWithData, 0);  // no tail at close
    // The object outlived the toolkit; it is inert and goes with its last
    // reference.
    EXPECT_EQ(JqtLogError(kept, nullptr, nullptr).errorKind, '-');
    JqtReleaseObject(kept);
}

TEST(Concurrency, threads_log_through_one_logger_without_losing_events) {
    fyrtest::ToolkitSession s("app.className = jqt_basiclogger\napp.listenerNames = h\nh.className = test_recorder\n");
    JqtObj* app = nullptr;
    {
        // Held for the setup alone. Events are delivered under this lock, so keeping it until the
        // join would leave the threads waiting for it.
        Locked l;
        RegisterRecorder();
        app = JqtGetObject("app", nullptr);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([app] {
            // The threads share the single reference taken above, which is valid until after the
            // join.
            for (int i = 0; i < 200; ++i) JqtLogError(app, nullptr, nullptr);
        });
    for (auto& t : threads) t.join();
    Locked l;
    // Four threads with 200 events each give 800; a lost delivery or a torn increment would show
    // as a smaller number.
    EXPECT_EQ(g_rec.published, 800);
    JqtReleaseObject(app);
}

TEST(Concurrency, failed_opens_and_object_fetches_do_not_interleave) {
    fyrtest::TempDir dir;
    // The object x is defined before the line that fails, so an open that exposed its half-read
    // configuration could let the fetcher see x.
    std::string bad = dir.Write("bad", "x.className = jqt_basiclogger\nbare\n");
    std::atomic<bool> stop{false};
    std::thread fetcher([&] {
        while (!stop) {
            // The fetch and release stay under one lock, so no open or close can fall between
            // them. The lock must also be available while the toolkit is closed.
            ASSERT_TRUE(JqtLockToolkit());
            JqtObj* o = JqtGetObject("x", nullptr);
            // Null is a valid answer here, since x cannot be built while the toolkit is closed.
            // What must not turn up is an object with the wrong class.
            if (o != nullptr) {
                EXPECT_STREQ(o->cls->name, "jqt_basiclogger");
                JqtReleaseObject(o);
            }
            JqtUnlockToolkit();
        }
    });
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(JqtOpenToolkit(bad.c_str(), nullptr));
    // Must come before the join, because the fetcher loops until it sees the flag.
    stop = true;
    fetcher.join();
    EXPECT_FALSE(JqtIsToolkitOpen());
}
