#include "foundation/PZMemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

namespace {

class PZMemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PZMemoryManager::resetCounters();
    RAS1_CaptureStart();
    RAS1_CaptureReset();
  }
  void TearDown() override {
    RAS1_CaptureStop();
    RAS1_CaptureReset();
  }
};

struct Counted : PZMemoryManager {
  char payload[24];
};

struct CountedVirtual : PZMemoryManager {
  virtual ~CountedVirtual() = default;
  int x = 0;
};
struct Bigger : CountedVirtual {
  char more[100];
};

TEST_F(PZMemoryManagerTest, counts_in_use_and_high_water) {
  void* a = PZMemoryManager::operator new(100);
  void* b = PZMemoryManager::operator new(50);
  PZMemoryManager::operator delete(a, 100);
  EXPECT_EQ(PZMemoryManager::inUse(), 50u);
  EXPECT_EQ(PZMemoryManager::highWater(), 150u);
  PZMemoryManager::operator delete(b, 50);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
}

TEST_F(PZMemoryManagerTest, oversized_release_clamps_at_zero) {
  void* a = PZMemoryManager::operator new(10);
  PZMemoryManager::operator delete(a, 1000);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
  PZMemoryManager::operator delete(nullptr, 5);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
}

TEST_F(PZMemoryManagerTest, topic_counts_in_both_pairs) {
  void* a = PZMemoryManager_Topic::operator new(40);
  void* b = PZMemoryManager_Topic::operator new(40);
  PZMemoryManager_Topic::operator delete(a, 40);
  void* c = PZMemoryManager_Topic::operator new(10);
  EXPECT_EQ(PZMemoryManager_Topic::inUse(), 50u);
  EXPECT_EQ(PZMemoryManager_Topic::highWater(), 80u);
  EXPECT_EQ(PZMemoryManager::inUse(), 50u);
  EXPECT_EQ(PZMemoryManager::highWater(), 80u);
  PZMemoryManager_Topic::operator delete(b, 40);
  PZMemoryManager_Topic::operator delete(c, 10);
  EXPECT_EQ(PZMemoryManager_Topic::inUse(), 0u);
}

TEST_F(PZMemoryManagerTest, failed_allocation_returns_null_traces_and_counts) {
  PZMemoryManager::failNextAllocations(1);
  void* a = PZMemoryManager::operator new(64);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(PZMemoryManager::inUse(), 64u);
  EXPECT_NE(RAS1_CaptureText().find("Error - Memory not available for 64 byte request"), std::string::npos);
  void* b = PZMemoryManager::operator new(8);
  EXPECT_NE(b, nullptr);
  PZMemoryManager::operator delete(b, 8);
}

TEST_F(PZMemoryManagerTest, new_expression_yields_null_instead_of_throwing) {
  PZMemoryManager::failNextAllocations(1);
  Counted* c = new Counted;
  EXPECT_EQ(c, nullptr);
  PZMemoryManager::resetCounters();
  c = new Counted;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(PZMemoryManager::inUse(), sizeof(Counted));
  delete c;
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
}

TEST_F(PZMemoryManagerTest, deleting_destructor_passes_dynamic_class_size) {
  CountedVirtual* p = new Bigger;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PZMemoryManager::inUse(), sizeof(Bigger));
  delete p;
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
}

TEST_F(PZMemoryManagerTest, display_writes_counts_whatever_the_trace_level) {
  RAS1_Configure("*:0");
  void* a = PZMemoryManager_Topic::operator new(30);
  PZMemoryManager::displayMemoryUse();
  PZMemoryManager_Topic::displayMemoryUse();
  std::string t = RAS1_CaptureText();
  EXPECT_NE(t.find("The current amount of memory in use is 30\n"), std::string::npos) << t;
  EXPECT_NE(t.find("The high water amount of memory used is 30\n"), std::string::npos);
  EXPECT_NE(t.find("The current amount of memory in use for topicstr cache is 30\n"), std::string::npos);
  EXPECT_NE(t.find("The high water amount of memory used for topicstr cache is 30\n"), std::string::npos);
  PZMemoryManager_Topic::operator delete(a, 30);
  RAS1_Configure(nullptr);
}

}  // namespace

namespace {

// Large blocks freed by a thread serve its next fitting request without a
// fresh mapping; the counts follow the sizes asked for, not the blocks kept,
// and a far smaller request does not take a far larger block.
TEST_F(PZMemoryManagerTest, large_block_is_reused_after_a_larger_one) {
  const std::size_t big = 1 << 20;
  void* a = PZMemoryManager::operator new(big);
  ASSERT_NE(a, nullptr);
  std::memset(a, 'x', big);
  PZMemoryManager::operator delete(a, big);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);

  void* small = PZMemoryManager::operator new(big / 8);  // too small for a
  EXPECT_NE(small, a);
  void* again = PZMemoryManager::operator new(big - 100);
  EXPECT_EQ(again, a);
  EXPECT_EQ(PZMemoryManager::inUse(), big / 8 + big - 100);
  std::memset(again, 'y', big - 100);  // the whole request is usable (ASan)
  PZMemoryManager::operator delete(small, big / 8);
  PZMemoryManager::operator delete(again, big - 100);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);

  // An injected failure still fails though a block is kept.
  PZMemoryManager::failNextAllocations(1);
  EXPECT_EQ(PZMemoryManager::operator new(big - 100), nullptr);
  TolvaExceptionHandler::Get()->Remove();
}

// A growing buffer is handed the largest block the thread keeps, whole: the
// count is the block's size and returns to 0 when that size is released.
TEST_F(PZMemoryManagerTest, growing_buffer_takes_the_largest_kept_block) {
  const std::size_t big = 3 << 20;  // larger than what other tests leave kept
  void* a = PZMemoryManager::operator new(big / 2);
  void* b = PZMemoryManager::operator new(big);
  PZMemoryManager::operator delete(a, big / 2);
  PZMemoryManager::operator delete(b, big);
  std::size_t granted = 0;
  void* grown = PZMemoryManager::AllocateGrowing(100 * 1024, &granted);
  EXPECT_EQ(grown, b);
  EXPECT_GE(granted, big);
  EXPECT_EQ(PZMemoryManager::inUse(), granted);
  std::memset(grown, 'g', granted);  // all of it is usable (ASan)
  PZMemoryManager::operator delete(grown, granted);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
  // Nothing kept is large enough: a block of the size asked for.
  void* fresh = PZMemoryManager::AllocateGrowing(2 * big, &granted);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(granted, 2 * big);
  PZMemoryManager::operator delete(fresh, granted);
  PZMemoryManager::failNextAllocations(1);
  EXPECT_EQ(PZMemoryManager::AllocateGrowing(100 * 1024, &granted), nullptr);
  TolvaExceptionHandler::Get()->Remove();
}

}  // namespace
