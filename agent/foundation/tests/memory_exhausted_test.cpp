// When the process has no memory left at all, the counted allocator must
// still return null and the out-of-memory stop must still log message 3:
// the failure report, the trace and the message log may not need memory of
// their own. Kept in its own program because it replaces the global
// allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "exc_support.h"
#include "foundation/PZMemoryManager.h"
#include "foundation/PZThread.h"
#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

namespace {
// While set, every plain allocation of the calling thread fails the way the
// standard library's does: the new-handler is called, then bad_alloc.
thread_local bool t_exhausted = false;
}  // namespace

void* operator new(std::size_t size) {
  if (t_exhausted) {
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

class MemoryExhausted : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_->InitSignals();
    InstallZBNewHandler();
    // Trace on, so that every trace line on the failure paths is written.
    RAS1_Configure("*:0x80");
    RAS1_CaptureStart();
  }
  void TearDown() override {
    t_exhausted = false;
    std::set_new_handler(nullptr);
    RAS1_CaptureStop();
    RAS1_CaptureReset();
    RAS1_Configure(nullptr);
    handler_->InitSignals();
    PZMemoryManager::resetCounters();
  }
  TolvaExceptionHandler* handler_ = TolvaExceptionHandler::Get();
};

TEST_F(MemoryExhausted, counted_allocation_returns_null_and_registers) {
  PZMemoryManager::failNextAllocations(1);
  t_exhausted = true;
  void* block = PZMemoryManager::operator new(64);
  t_exhausted = false;
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(handler_->ExceptionType(), kZBNewExceptionType);
}

TEST_F(MemoryExhausted, out_of_memory_stop_logs_message_3_and_the_stop_line) {
  exc_test::CapturedLog log;
  handler_->Create2(handler_->OutOfMemory());
  testing::internal::CaptureStdout();
  t_exhausted = true;
  handler_->TerminateOnNoMemory("ZBBuffer::Alloc");
  t_exhausted = false;
  const std::string stopLine = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.Errors().find("VYDMI103E Error allocating new storage for Unknown\r\n"), std::string::npos)
      << log.Errors();
  EXPECT_EQ(stopLine, "Fatal Error, Program terminated (ZBBuffer::Alloc).\n");
  EXPECT_TRUE(handler_->IsShutdown());
}

// A plain allocation that fails inside a thread's routine ends in
// bad_alloc; the thread must turn it into the logged, orderly stop rather
// than let it end the process on the spot.
std::int32_t allocatesWithoutMemory(void*) {
  // Memory comes back as the routine unwinds (the stop itself is driven
  // without memory above).
  struct Exhausted {
    Exhausted() { t_exhausted = true; }
    ~Exhausted() { t_exhausted = false; }
  } exhausted;
  std::string grown(200, 'x');
  return static_cast<std::int32_t>(grown.size());
}

TEST_F(MemoryExhausted, thread_whose_allocation_fails_stops_the_program_in_order) {
  exc_test::CapturedLog log;
  PZThread thread(allocatesWithoutMemory, nullptr, 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(thread.start(nullptr), 1);
  thread.waitForThreadToFinish();
  const std::string stopLine = testing::internal::GetCapturedStdout();
  EXPECT_EQ(thread.result(), -1);
  EXPECT_EQ(stopLine, "Fatal Error, Program terminated (PZThread).\n");
  EXPECT_TRUE(handler_->OutOfMemory().Logged());
  EXPECT_TRUE(handler_->IsShutdown());
}

}  // namespace
