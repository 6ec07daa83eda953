// The error-log thread: off with ERRLOGCYCLE 0; otherwise it publishes the
// collector, reports new entries and ends soon after the shutdown flag, also
// when the log has become a FIFO.
// (Its own program: the shutdown flag cannot be cleared again.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "errlog_world.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/ErrLogDaemon.h"

using errlogtest::Entry;
using errlogtest::LocaleScope;
using errlogtest::World;

namespace {

TEST(ErrLogDaemon, cycle_zero_makes_no_collector) {
  World world(0, 100);
  char name[49] = "QM1";
  EXPECT_EQ(ErrLogDaemon(name), 0);
  EXPECT_EQ(g_errLogCollector.load(), nullptr);
}

TEST(ErrLogDaemon, reads_every_cycle_and_ends_after_shutdown_even_over_a_fifo) {
  World world(1, 100);
  LocaleScope plain(nullptr);
  World::Write(world.First(), Entry("OLD1"));
  ErrLogDaemon_SetStartDelay(0);
  char name[49] = "QM1";
  auto done = std::async(std::launch::async, [&] { return ErrLogDaemon(name); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_errLogCollector.load() == nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(g_errLogCollector.load(), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first read has positioned
  World::Append(world.First(), Entry("NEW1"));
  while (world.table.Pushed().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(world.PushedIds(), (std::vector<std::string>{"NEW1"}));
  // A FIFO in the log's place must not hold the thread: it still ends.
  ASSERT_EQ(std::remove(world.First().c_str()), 0);
  ASSERT_EQ(mkfifo(world.First().c_str(), 0600), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // at least one cycle over the FIFO
  g_exceptionHandler->SetShutdown();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
  delete g_errLogCollector.exchange(nullptr);
}

}  // namespace
