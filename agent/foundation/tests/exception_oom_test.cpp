// The out-of-memory exception: one instance per process, logged once per run.
// Kept in its own program because that "once" spans the whole run.
#include <gtest/gtest.h>

#include <new>

#include "exc_support.h"
#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"

namespace {

TEST(OutOfMemory, one_instance_logged_once_per_run_and_never_freed) {
  exc_test::CapturedLog log;
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  h->InitSignals();
  ZBNewException& oom = h->OutOfMemory();

  // The allocation-failure handler registers it and gives up.
  EXPECT_EQ(ZBNewHandler(64), 0);
  EXPECT_TRUE(h->Inspect([&](const TolvaException* e) { return e == &oom; }));
  h->HandleAndRemove(kOomSample);
  EXPECT_TRUE(h->NoException());
  EXPECT_EQ(oom.ClassIndex(), kOomSample);
  EXPECT_NE(log.Errors().find("VYDMI103E Error allocating new storage for Sample"), std::string::npos);

  // A later failure names nothing new: the first class index and flag stay.
  ZBNewHandler(64);
  testing::internal::CaptureStdout();
  h->TerminateOnNoMemory("ZBInterface");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fatal Error, Program terminated (ZBInterface).\n");
  EXPECT_TRUE(h->NoException());
  EXPECT_EQ(oom.ClassIndex(), kOomSample);
  EXPECT_EQ(log.Count("VYDMI103E"), 1);
  h->InitSignals();
}

TEST(OutOfMemory, new_handler_registers_and_gives_up) {
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  h->InitSignals();
  InstallZBNewHandler();
  std::new_handler installed = std::get_new_handler();
  ASSERT_NE(installed, nullptr);
  // The handler is what a failed allocation calls; it must not return (C++
  // would retry the allocation for ever), so it ends in bad_alloc.
  EXPECT_THROW(installed(), std::bad_alloc);
  EXPECT_EQ(h->ExceptionType(), kZBNewExceptionType);
  h->Remove();
  std::set_new_handler(nullptr);
}

// Every counted allocation that fails registers the exception itself, so a
// caller that only tests the pointer still leaves it for the stop to log.
TEST(OutOfMemory, failed_counted_allocation_registers_it_once) {
  TolvaExceptionHandler* h = TolvaExceptionHandler::Get();
  h->InitSignals();
  PZMemoryManager::failNextAllocations(2);
  void* first = PZMemoryManager::operator new(32);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(h->ExceptionType(), kZBNewExceptionType);
  const unsigned long long serial = h->Facts().serial;
  void* second = PZMemoryManager::operator new(32);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(h->Facts().serial, serial);  // still the one registration
  PZMemoryManager::operator delete(first, 32);
  PZMemoryManager::operator delete(second, 32);
  h->Remove();
  PZMemoryManager::resetCounters();
}

}  // namespace
