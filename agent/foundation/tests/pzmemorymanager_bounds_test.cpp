// The counted allocator at its edges: request sizes beyond the 32-bit
// counters (a failed request of a size read from outside is still counted)
// and a large block released twice.
#include "foundation/PZMemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

namespace {

class PZMemoryManagerBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    PZMemoryManager::resetCounters();
    RAS1_CaptureStart();
    // Clearing after the start drops text left by an earlier test, so the searches below match
    // only lines this test caused.
    RAS1_CaptureReset();
  }
  void TearDown() override {
    RAS1_CaptureStop();
    RAS1_CaptureReset();
    // A failed counted allocation leaves an exception registered with the process-wide handler; it
    // must go, or a later test would find it.
    TolvaExceptionHandler::Get()->Remove();
    PZMemoryManager::resetCounters();
  }
};

TEST_F(PZMemoryManagerBounds, counters_stop_at_their_top_instead_of_wrapping) {
  struct Case {
    std::size_t before;   // bytes held first
    std::size_t failed;   // request that fails
    const char* traced;   // size in the failure's trace line
  };
  // Cut to 32 bits, 0x100000040 would count as 64; 100 + 4294967280 is 4294967380, which would
  // wrap to 84. The trace must still show the full request.
  const Case cases[] = {
      {0, 0x100000040ull, "for 4294967360 byte request"},  // past 32 bits: not 64
      {100, 0xFFFFFFF0ull, "for 4294967280 byte request"},  // sum past the top: not 84
      {0, SIZE_MAX, "for 18446744073709551615 byte request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traced);
    // A failed request's bytes stay counted with no block to release, so each round needs a fresh
    // start.
    PZMemoryManager::resetCounters();
    RAS1_CaptureReset();
    void* held = c.before != 0 ? PZMemoryManager::operator new(c.before) : nullptr;
    // Armed only after the held block is taken, since that allocation would otherwise use up the
    // one failure.
    PZMemoryManager::failNextAllocations(1);
    EXPECT_EQ(PZMemoryManager::operator new(c.failed), nullptr);
    EXPECT_EQ(PZMemoryManager::inUse(), UINT32_MAX);
    EXPECT_EQ(PZMemoryManager::highWater(), UINT32_MAX);
    EXPECT_NE(RAS1_CaptureText().find(c.traced), std::string::npos) << RAS1_CaptureText();
    PZMemoryManager::operator delete(held, c.before);
  }

  PZMemoryManager::resetCounters();
  PZMemoryManager::failNextAllocations(1);
  // Topic requests count in the general pair as well, which is why the general display below also
  // shows 4294967295.
  EXPECT_EQ(PZMemoryManager_Topic::operator new(0x100000010ull), nullptr);
  EXPECT_EQ(PZMemoryManager_Topic::inUse(), UINT32_MAX);
  EXPECT_EQ(PZMemoryManager_Topic::highWater(), UINT32_MAX);

  RAS1_CaptureReset();
  PZMemoryManager::displayMemoryUse();
  PZMemoryManager_Topic::displayMemoryUse();
  const std::string shown = RAS1_CaptureText();
  EXPECT_NE(shown.find("The current amount of memory in use is 4294967295\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("The high water amount of memory used for topicstr cache is 4294967295\n"),
            std::string::npos);
}

TEST_F(PZMemoryManagerBounds, a_large_block_released_twice_goes_to_one_owner_only) {
  const std::size_t big = 256 * 1024;
  void* block = PZMemoryManager::operator new(big);
  ASSERT_NE(block, nullptr);
  PZMemoryManager::operator delete(block, big);
  PZMemoryManager::operator delete(block, big);  // the caller's fault
  // The second release must not take the count below zero: 0 - 262144 would wrap to 4294705152.
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
  EXPECT_NE(RAS1_CaptureText().find("released twice"), std::string::npos);

  // Freed large blocks are kept for reuse, so a block kept twice would be handed to both of these
  // requests.
  void* first = PZMemoryManager::operator new(big);
  void* second = PZMemoryManager::operator new(big);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  std::memset(first, 'a', big);
  // Were both pointers the same block, this fill would leave 'b' in first[0].
  std::memset(second, 'b', big);
  EXPECT_EQ(static_cast<unsigned char*>(first)[0], 'a');
  PZMemoryManager::operator delete(first, big);
  PZMemoryManager::operator delete(second, big);
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
}

}  // namespace
