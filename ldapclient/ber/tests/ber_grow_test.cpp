// The one growth rule behind every array a peer's data fills item by item.
#include "ber/ber_grow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Filled one item at a time as the decoders do (room for the item and a
// terminator), every reallocation is a capacity change: a million items must
// take about log2 of that, not one per fixed step of slots.
TEST(BerGrow, ItemByItemGrowthReallocatesLogarithmicallyAndKeepsTheItems) {
  constexpr std::size_t kItems = 1'000'000;
  for (std::size_t first : {std::size_t{1}, std::size_t{16}}) {
    SCOPED_TRACE(first);
    std::uint32_t* array = nullptr;
    std::size_t cap = 0, reallocations = 0;
    for (std::size_t i = 0; i < kItems; ++i) {
      const std::size_t before = cap;
      ASSERT_TRUE(ber_grow_array(&array, &cap, i + 2, first));
      if (cap != before) ++reallocations;
      ASSERT_LE(reallocations, 22u) << "at item " << i << "; log2 of a million is 20";
      ASSERT_GE(cap, i + 2);
      array[i] = static_cast<std::uint32_t>(i);
    }
    EXPECT_LT(cap, 4 * kItems) << "doubling overshoots by less than twice";
    bool intact = true;
    for (std::size_t i = 0; i < kItems; ++i) intact = intact && array[i] == i;
    EXPECT_TRUE(intact) << "the items survive every move";
    std::free(array);
  }
}

// A count no memory can hold fails cleanly and leaves the array as it was.
TEST(BerGrow, ASizeThatWouldOverflowFailsAndLeavesTheArray) {
  void** array = nullptr;
  std::size_t cap = 0;
  ASSERT_TRUE(ber_grow_array(&array, &cap, 3));
  void** const kept = array;
  const std::size_t kept_cap = cap;
  // Bytes that wrap to a small block first, then slots that wrap to 0.
  for (std::size_t need : {SIZE_MAX / sizeof(void*) + 1, SIZE_MAX / 2 + 2, SIZE_MAX}) {
    ASSERT_FALSE(ber_grow_array(&array, &cap, need)) << need;
    EXPECT_EQ(array, kept);
    EXPECT_EQ(cap, kept_cap);
  }
  std::free(array);
}

}  // namespace
