// Memory running out in the middle of an exported call: the call returns to
// its C caller (nothing is thrown through the interface), the toolkit lock is
// free for the other threads, and once memory is back every record comes out
// as before. The containers the toolkit uses throw when they cannot grow; this
// program's allocator throws on demand for the calling thread.
#include <gtest/gtest.h>

#include <unicode/utypes.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "JqtObj.h"
#include "JqtObjClass.h"
#include "JqtToolkit.h"
#include "fyrccl.h"
#include "output_support.h"

namespace {

thread_local bool t_refuse = false;

}  // namespace

void* operator new(std::size_t size) {
    if (t_refuse) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Refuses every allocation through operator new on this thread while alive.
struct NoMemory {
    NoMemory() { t_refuse = true; }
    ~NoMemory() { t_refuse = false; }
    NoMemory(const NoMemory&) = delete;
    NoMemory& operator=(const NoMemory&) = delete;
};

JqtLogResult Info(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = JqtLogInfoVA(logger, bundle, key, ap);
    va_end(ap);
    return r;
}

// Whether another thread gets the toolkit lock (through an exported call)
// within half a minute (a loaded machine may not run a new thread for
// seconds). The thread is left behind if it does not.
bool LockIsFree() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done] {
        fyrccl::locked::JqtReleaseObject(JqtGetObject("app", nullptr));
        *done = true;
    }).detach();
    for (int i = 0; i < 3000 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return *done;
}

class MemoryRunsOut : public ::testing::Test {
  protected:
    void SetUp() override {
        bundle_ = outtest::MakeBundle(dir_.path(), "  count { \"KLM0042I Counted {0,number,integer} items in {1}\" }\n"
                                                     "  plain { \"ABCD123W plain text\" }\n");
        log_ = dir_.path() + "/app.log";
        const std::string props = "app.className = jqt_basiclogger\n"
                                  "app.level = INFO\n"
                                  "app.listenerNames = out\n"
                                  "out.className = jqt_filehandler\n"
                                  "out.fileName = " + log_ + "\n";
        ASSERT_EQ(JqtOpenToolkit(dir_.Write("app.properties", props).c_str(), nullptr), 1);
        app_ = JqtGetObject("app", nullptr);
        ASSERT_NE(app_, nullptr);
    }
    void TearDown() override {
        fyrccl::locked::JqtReleaseObject(app_);
        fyrccl::JqtCloseToolkit();
    }
    fyrtest::TempDir dir_;
    std::string bundle_, log_;
    JqtObj* app_ = nullptr;
};

}  // namespace

// A record logged without memory for its message text ends with that in its
// result; the same message, with memory back, is written whole and with the
// right text. The formatter's own kept date pattern is made by the record
// before, so that the message text is what finds no memory.
TEST_F(MemoryRunsOut, logging_reports_it_and_the_next_record_is_whole) {
    const std::u16string things = u"things that need more room than a short text";
    JqtLogResult r{'-', 0, 0};
    // A new second between the two records makes the time stamp, not the
    // message text, the first thing to find no memory: the pair is made
    // again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_EQ(Info(app_, bundle_.c_str(), "plain").formatStatus, 0);
        NoMemory none;
        EXPECT_NO_THROW(r = Info(app_, bundle_.c_str(), "count", 5, things.c_str()));
        if (!(r.errorKind == 'p' && r.errorCode == ENOMEM && r.formatStatus == 0)) break;
    }
    EXPECT_EQ(r.formatStatus, U_MEMORY_ALLOCATION_ERROR) << r.errorKind << " " << r.errorCode;
    EXPECT_TRUE(LockIsFree());
    r = Info(app_, bundle_.c_str(), "count", 6, things.c_str());
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_EQ(r.formatStatus, 0);
    const std::vector<std::string> lines = outtest::Lines(outtest::ReadFile(log_));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("KLM0042I Counted 6 items in things that need more room"), std::string::npos)
        << lines.back();
}

// A change of listeners that cannot be made whole leaves the lock free and
// the toolkit usable; made again with memory back, it takes effect.
TEST_F(MemoryRunsOut, a_configuration_change_returns_and_can_be_made_again) {
    {
        NoMemory none;
        EXPECT_NO_THROW(JqtSetObjProp(app_, "listenerNames", "out"));
    }
    EXPECT_TRUE(LockIsFree());
    JqtSetObjProp(app_, "listenerNames", "out");
    JqtLogResult r = Info(app_, bundle_.c_str(), "count", 7, u"boxes");
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_NE(outtest::ReadFile(log_).find("KLM0042I Counted 7 items in boxes"), std::string::npos);
}

// A handler that runs out of memory half-way through a record (a container
// of its own that cannot grow): the logging call answers ENOMEM to its C
// caller, the lock is free, and the logger works again once memory is back.
TEST_F(MemoryRunsOut, a_handler_that_throws_it_gives_enomem_and_frees_the_lock) {
    static std::atomic<bool> refuse{true};
    ASSERT_TRUE(fyrccl::JqtLockToolkit());
    fyrccl::JqtRegisterHandlerClass("test_no_room", nullptr, nullptr, nullptr, nullptr,
                                    [](JqtObj*, JqtEvent*, va_list) {
                                        if (refuse) throw std::bad_alloc();
                                    },
                                    nullptr, nullptr);
    fyrccl::JqtUnlockToolkit();
    JqtObj* noRoom = JqtGetObject("noRoom", "test_no_room");
    ASSERT_NE(noRoom, nullptr);
    JqtSetObjProp(app_, "listenerNames", "noRoom out");
    JqtLogResult r{'-', 0, 0};
    EXPECT_NO_THROW(r = Info(app_, bundle_.c_str(), "plain"));
    EXPECT_EQ(r.errorKind, fyrccl::kCxRuntime);
    EXPECT_EQ(r.errorCode, ENOMEM);
    EXPECT_TRUE(LockIsFree());
    refuse = false;
    r = Info(app_, bundle_.c_str(), "count", 8, u"crates");
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_NE(outtest::ReadFile(log_).find("KLM0042I Counted 8 items in crates"), std::string::npos);
    fyrccl::locked::JqtReleaseObject(noRoom);
}

// A formatter that finds no memory half-way through a record: the handler's
// hold on it goes with the failed call, so the formatter is not kept for ever
// (it leaked whenever a time stamp found no memory).
TEST_F(MemoryRunsOut, a_formatter_that_throws_it_is_not_held_after_the_call) {
    static std::atomic<bool> refuse{true};
    ASSERT_TRUE(fyrccl::JqtLockToolkit());
    fyrccl::JqtRegisterFormatterClass("test_no_room_fmt", nullptr, nullptr, nullptr, nullptr,
                                      [](JqtObj*, JqtEvent*, va_list) -> UChar* {
                                          if (refuse) throw std::bad_alloc();
                                          return nullptr;
                                      },
                                      nullptr, nullptr, nullptr);
    fyrccl::JqtUnlockToolkit();
    JqtObj* fmt = JqtGetObject("noRoomFmt", "test_no_room_fmt");
    ASSERT_NE(fmt, nullptr);
    JqtObj* out = JqtGetObject("out", nullptr);
    ASSERT_NE(out, nullptr);
    JqtSetObjProp(out, "formatterName", "noRoomFmt");
    const int32_t before = fmt->refCount;
    JqtLogResult r{'-', 0, 0};
    EXPECT_NO_THROW(r = Info(app_, bundle_.c_str(), "plain"));
    EXPECT_EQ(r.errorCode, ENOMEM);
    EXPECT_EQ(fmt->refCount, before);
    EXPECT_TRUE(LockIsFree());
    refuse = false;
    fyrccl::locked::JqtReleaseObject(out);
    fyrccl::locked::JqtReleaseObject(fmt);
}

// A record whose message text finds no memory is not written without it:
// the call answers ENOMEM and the file stays as it was, for the line and the
// trace formatter alike (each had written the record with its text left out).
TEST_F(MemoryRunsOut, a_record_whose_text_finds_no_memory_is_not_written) {
    const std::u16string things = u"things that need more room than a short text";
    JqtObj* out = JqtGetObject("out", nullptr);
    ASSERT_NE(out, nullptr);
    for (const char* cls : {"jqt_basicformatter", "jqt_keshtraceformatter"}) {
        SCOPED_TRACE(cls);
        const std::string name = std::string("textless.") + cls;
        JqtObj* fmt = JqtGetObject(name.c_str(), cls);
        ASSERT_NE(fmt, nullptr);
        JqtSetObjProp(out, "formatterName", name.c_str());
        JqtLogResult r{'-', 0, 0};
        std::string before;
        // Made again when a new second made the time stamp, not the
        // message, the first thing to find no memory.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_EQ(Info(app_, bundle_.c_str(), "plain").errorCode, 0);
            before = outtest::ReadFile(log_);
            NoMemory none;
            EXPECT_NO_THROW(r = Info(app_, bundle_.c_str(), "count", 5, things.c_str()));
            if (r.formatStatus != 0) break;
        }
        EXPECT_EQ(r.formatStatus, U_MEMORY_ALLOCATION_ERROR);
        EXPECT_EQ(r.errorKind, fyrccl::kCxRuntime);
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_EQ(outtest::ReadFile(log_), before);
        fyrccl::locked::JqtReleaseObject(fmt);
    }
    fyrccl::locked::JqtReleaseObject(out);
}
