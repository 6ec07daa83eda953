// Data-function conventions: fixed-width text, comma lists, the row limit
// of snapshot requests, the origin-node look-up and the release functions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "foundation/PZMemoryManager.h"
#include "requests/FillString.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_FreeData.h"
#include "history/VYD_GetChannelStatistics_Data.h"
#include "history/VYD_GetQueueStatistics_Data.h"

namespace {

// Calls the data functions directly, with no queue manager behind them, and checks exactly which
// bytes they leave in the caller's memory. Output buffers are filled with '#' first where an
// untouched byte has to be told from a written one. The origin-node test clears the shared manager
// before it asks for a name. The release test compares the memory manager's byte counter before
// and after.
TEST(FillString, copies_up_to_width_and_source_length_then_blanks) {
  char out[10];
  std::memset(out, '#', sizeof out);
  // Three characters are taken from the source and five blanks fill the width of 8, so bytes 8 and
  // 9 must still hold '#'.
  FillString(out, "ABCDEF", 8, 3);
  EXPECT_EQ(std::string(out, 10), "ABC     ##") << "no terminator is written";
  FillString(out, "AB\0CD", 5, 5);
  EXPECT_EQ(std::string(out, 5), "AB   ") << "stops at a terminator";
  FillString(out, "ABCDEFGHIJ", 4, 10);
  EXPECT_EQ(std::string(out, 4), "ABCD");
}

TEST(FillStringList, items_without_trailing_blanks_joined_by_commas) {
  char items[3 * 48];
  std::memset(items, ' ', sizeof items);
  std::memcpy(items, "AB", 2);
  // The third item starts at 2 * 48 = 96. The middle slot stays all blank, counts as an empty item
  // and leaves two commas side by side.
  std::memcpy(items + 96, "XY", 2);
  char out[100];
  std::memset(out, '#', sizeof out);
  FillStringList(out, items, sizeof out, 48, 3);
  EXPECT_STREQ(out, "AB,,XY");

  char one[60];
  FillStringList(one, items, sizeof one, 48, 1);
  EXPECT_EQ(std::string(one, 2), "AB");
  EXPECT_EQ(one[48], '\0') << "a single item is terminated after its width";

  // Each item takes only the room left; stripped blanks give it back.
  char small[8];
  std::memset(small, '#', sizeof small);
  // The result needs 6 characters and a terminator, 7 of the 8 bytes, although each item is 48
  // wide in the source.
  FillStringList(small, items, sizeof small, 48, 3);
  EXPECT_STREQ(small, "AB,,XY");
  char tiny[4];
  FillStringList(tiny, items, sizeof tiny, 48, 3);
  // Compared by length, since a string comparison would read past the array.
  EXPECT_EQ(std::string(tiny, 3), "AB,") << "no room for a terminator is left";
}

// A malformed reply may claim 2^31-1 items of width 0: the walk ends once
// nothing more fits, long before the count.
TEST(FillStringList, empty_items_stop_once_the_destination_is_full) {
  char out[8];
  const auto start = std::chrono::steady_clock::now();
  FillStringList(out, "", sizeof out, 0, 0x7fffffff);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(std::string(out, 7), ",,,,,,,");
}

TEST(SetFirstnLastn, reads_the_row_limit) {
  struct Case {
    const char* text;
    int first;
    int last;
  };
  // A row count of zero or less falls back to 200, FIRST wins when both words are given, and an
  // unknown text sets neither limit.
  for (Case c : {Case{"FIRST;ROWS;5", 5, 0}, Case{"FIRST;ROWS;0", 200, 0}, Case{"FIRST;ROWS;-3", 200, 0},
                 Case{"LAST;ROWS;7", 0, 7}, Case{"FIRST;ROWS;5;LAST;ROWS;7", 5, 0}, Case{"OTHER", 0, 0}}) {
    int first = 0, last = 0;
    SetFirstnLastn(c.text, &first, &last);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(last, c.last) << c.text;
  }
  // Distinct non-zero values show that a null text leaves both outputs alone.
  int first = 3, last = 4;
  SetFirstnLastn(nullptr, &first, &last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
}

TEST(OriginNode, blanks_before_there_is_a_record) {
  VYD_SetOriginNode(nullptr);
  EXPECT_EQ(VYD_FindOriginNode("any"), nullptr);
  char node[128];
  VYD_GetOriginnode("QM", "host", 0, node);
  EXPECT_EQ(std::string(node, 128), std::string(128, ' '));
}

TEST(FreeData, lists_and_their_rows_return_every_byte) {
  // A relative baseline, because other objects may already be counted.
  const std::uint32_t before = PZMemoryManager::inUse();
  VYD_GetQueueStatistics_Data* queues = new VYD_GetQueueStatistics_Data;
  queues->next = new VYD_GetQueueStatistics_Data;
  queues->rows = new VYD_QueueStats;
  queues->rows->next = new VYD_QueueStats;
  // The second list node has rows of its own, so the release has to walk both levels.
  queues->next->rows = new VYD_QueueStats;
  VYD_GetChannelStatistics_Data* channels = new VYD_GetChannelStatistics_Data;
  channels->rows = new VYD_ChanStats;
  channels->rows->next = new VYD_ChanStats;
  EXPECT_GT(PZMemoryManager::inUse(), before);
  VYD_FreeData4(queues);
  VYD_FreeData5(channels);
  VYD_FreeData4(nullptr);
  EXPECT_EQ(PZMemoryManager::inUse(), before);
}

TEST(StatsRows, new_rows_start_with_their_markers) {
  // Unknown times are sixteen '0' characters, not NUL bytes, and counters start at 0 where other
  // fields use -1.
  VYD_QueueStats q;
  EXPECT_EQ(std::string(q.lastPutTime, 16), std::string(16, '0'));
  EXPECT_EQ(q.enqueueCount, 0);
  VYD_ChanStats c;
  EXPECT_EQ(c.compressionRate[0], -1);
  EXPECT_EQ(c.messageCompression[1], -1);
  EXPECT_EQ(c.sslKeyResets, -1);
  EXPECT_EQ(c.messages, 0);
  EXPECT_EQ(c.sslKeyResetDate[0], '\0');
}

}  // namespace
