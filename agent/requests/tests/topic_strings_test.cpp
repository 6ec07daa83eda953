// The topic-string cache: ids are SHA-1 digests, entries are found by id,
// the least recently used go first when the cache is full or too large, and
// a lookup never writes past its destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/PZMemoryManager.h"
#include "requests/VYD_TopicString.h"
#include "requests/VYD_TopicStringCollection.h"

namespace {

// A clock the tests set by hand, in seconds, so that ages are exact and no test has to wait.
std::int64_t g_now = 1000000;
// The cache is told this figure instead of the real allocator's, so a test can sit just below or
// exactly at the recycling threshold.
std::uint32_t g_inUse = 0;
std::int64_t TestNow() { return g_now; }
std::uint32_t TestInUse() { return g_inUse; }

// The copy goes to whoever receives the pointer; nothing in these tests frees it.
char* Topic(const std::string& s) { return VYD_TopicString::CopyTopicString(s.data(), s.size()); }

// The buffer holds 40 digits and a terminator. It is filled with '#' first, so bytes that insert
// leaves unwritten show up in the comparisons.
std::string Insert(VYD_TopicStringCollection& c, const std::string& s, int* result = nullptr) {
  char id[41];
  std::memset(id, '#', sizeof id);
  int r = c.insert(Topic(s), id, sizeof id);
  if (result != nullptr) *result = r;
  return std::string(id);
}

std::string Lookup(VYD_TopicStringCollection& c, const std::string& id) {
  char out[64];
  return c.getTopicstrByUUID(id.c_str(), out, sizeof out) ? std::string(out) : std::string("<none>");
}

// The clock and the memory figure are globals that outlive a test, so they are reset before each
// one; the cache itself is new for each test.
class TopicCache : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000000;
    g_inUse = 0;
  }
  VYD_TopicStringCollection cache_{&TestNow, &TestInUse};
};

TEST(TopicString, id_text_is_the_sha1_of_the_characters) {
  const std::string million_a(1000000, 'a');
  struct Case {
    std::string text;
    const char* id;
  };
  // 56 characters plus SHA-1's marker byte and 8-byte length make 65 bytes, one more than a
  // 64-byte block, so the second text needs a second block.
  const Case cases[] = {
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {million_a, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
  };
  for (const Case& c : cases) {
    VYD_TopicString t(Topic(c.text), nullptr, 0);
    char id[41];
    t.getUUID(id, sizeof id);
    EXPECT_STREQ(c.id, id) << c.text.size();
    // Built from the id alone, as a lookup has to do: it must equal and hash like the entry built
    // from the text.
    VYD_TopicString probe(nullptr, id, 0);
    EXPECT_TRUE(t.isEqual(&probe));
    EXPECT_EQ(t.hash(), probe.hash());
  }
  VYD_TopicString t(Topic("abc"), nullptr, 0);
  char shortId[9];
  t.getUUID(shortId, sizeof shortId);
  EXPECT_STREQ("A9993E36", shortId) << "cut to length - 1 and terminated";
  // The hash runs over the 40 id digits, not the topic text, and wraps at 32 bits. The first step
  // is 5381 * 33 + 65 ('A') = 177638.
  std::uint32_t h = 5381;
  for (char ch : std::string("A9993E364706816ABA3E25717850C26C9CD0D89D")) h = h * 33 + static_cast<unsigned char>(ch);
  EXPECT_EQ(h, t.hash());
}

TEST_F(TopicCache, insert_twice_keeps_one_entry_and_lookup_finds_it) {
  int first = -1, second = -1;
  std::string id = Insert(cache_, "sports/football/results", &first);
  EXPECT_EQ(40u, id.size());
  EXPECT_EQ(id, Insert(cache_, "sports/football/results", &second));
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, second);
  EXPECT_EQ(1u, cache_.Size());
  EXPECT_EQ("sports/football/results", Lookup(cache_, id));

  std::string other = id;
  other[39] = other[39] == '0' ? '1' : '0';
  EXPECT_EQ("<none>", Lookup(cache_, other));
  EXPECT_EQ("<none>", Lookup(cache_, ""));
  // Still 40 characters, with a space in place of the first digit.
  EXPECT_EQ("<none>", Lookup(cache_, std::string(" ").append(id, 1)));
  char out[8];
  EXPECT_EQ(0, cache_.getTopicstrByUUID(nullptr, out, sizeof out));
}

TEST_F(TopicCache, a_long_topic_string_is_cut_and_terminated) {
  const std::string topic(20000, 't');
  std::string id = Insert(cache_, topic);
  // The 16 bytes beyond the size passed to the lookup are guards that must keep their '#'.
  std::string destination(10241 + 16, '#');
  std::size_t full = 0;
  ASSERT_EQ(1, cache_.getTopicstrByUUID(id.c_str(), destination.data(), 10241, &full));
  EXPECT_EQ(20000u, full);
  EXPECT_EQ(10240u, std::strlen(destination.c_str()));
  EXPECT_EQ(std::string(16, '#'), destination.substr(10241)) << "nothing written past the destination";
}

TEST_F(TopicCache, a_full_cache_drops_the_101_least_recently_used_first) {
  std::string firstId;
  // The last of these inserts finds 7200 entries and drops none; the next new one finds 7201 and
  // trims first.
  for (int i = 0; i < 7201; ++i) {
    std::string id = Insert(cache_, "t/" + std::to_string(i));
    if (i == 0) firstId = id;
  }
  ASSERT_EQ(7201u, cache_.Size());
  // Using the oldest makes it the newest: it survives the trim.
  EXPECT_EQ("t/0", Lookup(cache_, firstId));
  Insert(cache_, "t/new");
  // With t/0 made the newest, the 101 dropped are t/1 to t/101, leaving 7100 before t/new is
  // added.
  EXPECT_EQ(7201u - 101u + 1u, cache_.Size());
  EXPECT_EQ("t/0", Lookup(cache_, firstId));
  int again = -1;
  Insert(cache_, "t/101", &again);
  EXPECT_EQ(0, again) << "t/101 had been dropped";
  Insert(cache_, "t/102", &again);
  EXPECT_EQ(1, again) << "t/102 had not";
  EXPECT_EQ(7102u, cache_.Size());
}

TEST_F(TopicCache, recycler_trims_by_age_then_by_row_only_above_its_threshold) {
  for (int i = 0; i < 1500; ++i) Insert(cache_, "old/" + std::to_string(i));
  g_now += 1800;
  for (int i = 0; i < 10; ++i) Insert(cache_, "new/" + std::to_string(i));

  g_inUse = VYD_TopicStringCollection::kRecycleThreshold - 1;
  EXPECT_EQ(0u, cache_.freeStorage(1000)) << "below the threshold nothing goes, however old";

  g_inUse = VYD_TopicStringCollection::kRecycleThreshold;
  // The argument 1000 does not cap the trim by age: all 1500 old entries go.
  EXPECT_EQ(1500u, cache_.freeStorage(1000)) << "the entries unused for half an hour";
  EXPECT_EQ(10u, cache_.Size());

  for (int i = 0; i < 2000; ++i) Insert(cache_, "more/" + std::to_string(i));
  // The trim by row releases one more than the count it is given.
  EXPECT_EQ(1001u, cache_.freeStorage(1000)) << "none old enough: the least recently used, by row";
  EXPECT_EQ(2010u - 1001u, cache_.Size());
  EXPECT_EQ(2010u - 1001u, cache_.freeStorageByRow(0)) << "count 0 releases all";
  EXPECT_EQ(0u, cache_.Size());
}

TEST(TopicCacheMemory, entries_are_counted_in_the_topic_allocator) {
  std::uint32_t before = PZMemoryManager_Topic::inUse();
  {
    VYD_TopicStringCollection cache;
    char id[41];
    cache.insert(VYD_TopicString::CopyTopicString("a/b", 3), id, sizeof id);
    cache.insert(VYD_TopicString::CopyTopicString("a/b", 3), id, sizeof id);
    // One entry is 3 characters, a terminator and the object; the duplicate's copy must already be
    // released.
    EXPECT_EQ(before + 4 + sizeof(VYD_TopicString), PZMemoryManager_Topic::inUse());
  }
  EXPECT_EQ(before, PZMemoryManager_Topic::inUse());
}

}  // namespace
