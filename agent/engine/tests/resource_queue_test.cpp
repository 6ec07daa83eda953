// The sorted collection of monitored resources: ordering, lookups and
// capacity, checked against a reference model under random operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/ChannelResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"

namespace {

// Builds the blank-padded form in which the collection holds its keys: "A" at width 48 becomes A
// and 47 blanks. The name must not be longer than width, since the subtraction is unsigned and
// would wrap.
std::string Padded(const std::string& name, std::size_t width) {
  return name + std::string(width - name.size(), ' ');
}

// Reference entry: the key, the subtype and the resource the collection
// holds for it.
struct RefEntry {
  std::string key;
  std::int32_t type;
  // Compared by address to tell equal entries apart; null in a key built only for searching.
  MonitoredResource* resource;
};

// Orders by key, then by subtype, and leaves the resource out, so entries equal in both tie and
// only their insertion order separates them.
bool RefLess(const RefEntry& a, const RefEntry& b) {
  return a.key != b.key ? a.key < b.key : a.type < b.type;
}

void ExpectSameSequence(const MonitoredResourceQueue& queue, const std::vector<RefEntry>& ref) {
  ASSERT_EQ(queue.entries(), static_cast<std::int32_t>(ref.size()));
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // Compares addresses, not contents, so two equal elements in swapped order are noticed.
    ASSERT_EQ(queue.at(static_cast<std::int32_t>(i)), ref[i].resource) << "position " << i;
  }
}

TEST(MonitoredResourceQueue, matches_reference_multiset_under_random_insert_find_remove) {
  // The fixed seed repeats the same operations on each run, so a failure can be replayed up to the
  // step it reports.
  std::mt19937 random(20261214);
  // Several names are prefixes of others, such as A, AB and ABC. Fifteen names with three types
  // give only 45 distinct keys, so duplicates are frequent.
  const std::vector<std::string> names = {"A",     "AB",    "ABC",          "B",         "SYSTEM.ADMIN",
                                          "Q.1",   "Q.10",  "Q.2",          "ZZZ",       "PAYROLL.IN",
                                          "X",     "X.Y",   "LONG.NAME.FOR", "Q.20",     "SYSTEM.DEF"};
  MonitoredResourceQueue queue;
  std::vector<RefEntry> ref;
  // Follows the capacity rule: 64 more when an insert meets a full collection, no change on
  // removal, back to 64 on clearing.
  std::int32_t expectedCapacity = 64;
  std::int32_t largest = 0;
  bool shrank = false;

  for (int step = 0; step < 6000; ++step) {
    // Out of 100 draws about 55 insert, 25 remove, 12 look up by key and type and 8 by key alone.
    // The surplus of inserts adds roughly 750 entries over 2500 steps, enough for several growths.
    int op = static_cast<int>(random() % 100);
    const std::string& name = names[random() % names.size()];
    std::int32_t type = static_cast<std::int32_t>(1 + random() % 3);
    // True at steps 2499 and 4999, whatever op was drawn.
    if (step % 2500 == 2499) {
      queue.clearAndDestroy();
      ref.clear();
      if (expectedCapacity > 64) shrank = true;
      expectedCapacity = 64;
    } else if (op < 55) {
      auto* resource = new QueueResource(name.c_str(), type, 1, "", "", nullptr, 0);
      // Tested before the insert: with 64 entries held, the 65th raises the capacity to 128.
      if (static_cast<std::int32_t>(ref.size()) == expectedCapacity) expectedCapacity += 64;
      queue.insert(resource);
      RefEntry entry{Padded(name, 48), type, resource};
      // upper_bound places the new entry behind its equals, the insertion order expected of the
      // collection.
      ref.insert(std::upper_bound(ref.begin(), ref.end(), entry, RefLess), entry);
    } else if (op < 80) {
      // Also keeps the modulo below from dividing by zero.
      if (ref.empty()) continue;
      std::size_t at = random() % ref.size();
      MonitoredResource* removed = queue.removeAt(static_cast<std::int32_t>(at));
      ASSERT_EQ(removed, ref[at].resource);
      // removeAt hands the element back to its caller, which must delete it; the address is
      // compared before that.
      delete removed;
      ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (op < 92) {
      // A probe of the same key and type finds the first equal element.
      QueueResource probe(name.c_str(), type, 0, "", "", nullptr, 0);
      RefEntry key{Padded(name, 48), type, nullptr};
      // lower_bound gives the first of several equals, which is where find and index must land
      // too.
      auto first = std::lower_bound(ref.begin(), ref.end(), key, RefLess);
      bool present = first != ref.end() && first->key == key.key && first->type == type;
      ASSERT_EQ(queue.find(probe), present ? first->resource : nullptr);
      ASSERT_EQ(queue.index(probe), present ? static_cast<std::int32_t>(first - ref.begin()) : -1);
    } else {
      // A probe without a type finds some element of that key, whatever its type.
      QueueResource probe(name.c_str(), 0, 0, "", "", nullptr, 0);
      // With several types under one key the typeless probe may return whichever it meets, so only
      // presence and name are checked.
      bool present = std::any_of(ref.begin(), ref.end(), [&](const RefEntry& e) { return e.key == Padded(name, 48); });
      MonitoredResource* found = queue.find(probe);
      ASSERT_EQ(found != nullptr, present);
      if (found != nullptr) {
        ASSERT_EQ(std::string(found->Name()), Padded(name, 48));
      }
    }
    largest = std::max(largest, queue.entries());
    ASSERT_EQ(queue.capacity(), expectedCapacity) << "step " << step;
    ExpectSameSequence(queue, ref);
  }
  EXPECT_GT(largest, 128) << "the run should have grown the collection several times";
  // Guards the test itself: without a clear of a grown collection, the return to 64 would go
  // unproved.
  EXPECT_TRUE(shrank);
}

TEST(MonitoredResourceQueue, equal_elements_stay_in_insertion_order) {
  MonitoredResourceQueue queue;
  std::vector<MonitoredResource*> same;
  queue.insert(new QueueResource("Z", 1, 1, "", "", nullptr, 0));
  for (int i = 0; i < 5; ++i) {
    same.push_back(new QueueResource("M", 1, 1, "", "", nullptr, 0));
    queue.insert(same.back());
  }
  // Z went in first and A goes in last, so the five M entries are shifted and end at positions 1
  // to 5.
  queue.insert(new QueueResource("A", 1, 1, "", "", nullptr, 0));
  ASSERT_EQ(queue.entries(), 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.at(1 + i), same[static_cast<std::size_t>(i)]);
  QueueResource probe("M", 1, 0, "", "", nullptr, 0);
  // A search that stopped at just some equal element could return one from the middle of the run.
  EXPECT_EQ(queue.find(probe), same.front());
}

TEST(MonitoredResourceQueue, grows_by_64_when_full_and_clearing_returns_to_64) {
  MonitoredResourceQueue queue;
  EXPECT_EQ(queue.capacity(), 64);
  // Q0 to Q63 fill the collection exactly; a full one does not grow until the next insert.
  for (int i = 0; i < 64; ++i) queue.insert(new QueueResource(std::string("Q").append(std::to_string(i)).c_str(), 1, 1, "", "", nullptr, 0));
  EXPECT_EQ(queue.capacity(), 64);
  queue.insert(new QueueResource("Q64", 1, 1, "", "", nullptr, 0));
  EXPECT_EQ(queue.capacity(), 128);
  queue.clearAndDestroy();
  EXPECT_EQ(queue.entries(), 0);
  EXPECT_EQ(queue.capacity(), 64);
}

TEST(MonitoredResourceQueue, empty_collection_finds_nothing_and_out_of_range_index_is_null) {
  MonitoredResourceQueue queue;
  QueueResource probe("A", 0, 0, "", "", nullptr, 0);
  EXPECT_EQ(queue.find(probe), nullptr);
  EXPECT_EQ(queue.index(probe), -1);
  EXPECT_EQ(queue.at(0), nullptr);
  EXPECT_EQ(queue.removeAt(0), nullptr);
}

TEST(MonitoredResourceQueue, probe_weighs_its_own_type_only) {
  MonitoredResourceQueue queue;
  auto* alias = new QueueResource("ORDERS", 3, 1, "", "", nullptr, 0);
  queue.insert(alias);
  QueueResource anyType("ORDERS", 0, 0, "", "", nullptr, 0);
  QueueResource local("ORDERS", 1, 0, "", "", nullptr, 0);
  EXPECT_EQ(queue.find(anyType), alias);
  EXPECT_EQ(queue.find(local), nullptr);
  // Type 0 on the left side matches whatever type the right side has. The next line has type 3 on
  // the left and 1 on the right, so it is false.
  EXPECT_TRUE(anyType == *alias);
  EXPECT_FALSE(*alias == local);
  EXPECT_TRUE(local < *alias);
}

TEST(MonitoredResourceQueue, cluster_queue_is_its_own_resource_with_a_144_character_key) {
  MonitoredResourceQueue queue;
  auto* local = new QueueResource("SALES", 1, 1, "", "", nullptr, 0);
  // With cluster and manager names the key has three parts of 48 characters.
  auto* cluster = new QueueResource("SALES", 7, 0, "CL1", "QMB", nullptr, 0);
  queue.insert(cluster);
  queue.insert(local);
  EXPECT_EQ(std::string(cluster->Name()), Padded("SALES", 48) + Padded("CL1", 48) + Padded("QMB", 48));
  EXPECT_EQ(queue.at(0), local) << "the 48-character key is a prefix of the cluster key";
  QueueResource byName("SALES", 0, 0, "", "", nullptr, 0);
  EXPECT_EQ(queue.find(byName), local);
  // The returned pointer can be dropped because local still names the element, which is deleted
  // next.
  queue.removeAt(0);
  delete local;
  EXPECT_EQ(queue.find(byName), nullptr) << "a probe from the queue name alone misses the cluster entry";
  QueueResource byClusterKey("SALES", 0, 0, "CL1", "QMB", nullptr, 0);
  EXPECT_EQ(queue.find(byClusterKey), cluster);
}

struct FindCase {
  const char* label;
  std::string name;
  // Number of leading key characters to compare; 0 compares the whole key.
  std::int32_t length;
  // 0 accepts whatever subtype is found.
  std::int32_t subtype;
  int expected;  // index into the fixture's resources, -1 none
};

TEST(MonitoredResourceQueue, Find_matches_key_prefix_and_subtype) {
  MonitoredResourceQueue queue;
  // Insertion order differs from key order on purpose.
  auto* clusEntry = new ChannelResource("TO.QMB", kChannelTypeClusQmgr, "CL1", "QMB", nullptr);
  auto* clntconn = new ChannelResource("APP.CONN", 6, "", "", nullptr);
  auto* svrconn = new ChannelResource("APP.CONN", 7, "", "", nullptr);
  auto* sender = new ChannelResource("TO.QMB", 1, "", "", nullptr);
  auto* clusterQueue = new QueueResource("ORDERS", 7, 0, "CL1", "QMB", nullptr, 0);
  // svrconn goes in before clntconn, yet a search with subtype 0 must return clntconn, as its type
  // 6 sorts before 7.
  for (MonitoredResource* r : std::vector<MonitoredResource*>{clusEntry, svrconn, clntconn, sender}) queue.insert(r);
  MonitoredResourceQueue queues;
  queues.insert(clusterQueue);
  // The expected values in the cases are positions in this list, so its order must not change.
  std::vector<MonitoredResource*> all = {clusEntry, clntconn, svrconn, sender, clusterQueue};

  const FindCase cases[] = {
      {"first of two types with subtype 0", Padded("APP.CONN", 20), 20, 0, 1},
      {"server connection by subtype", Padded("APP.CONN", 20), 20, 7, 2},
      {"client connection by subtype", Padded("APP.CONN", 20), 20, 6, 1},
      {"definition before cluster entry", Padded("TO.QMB", 20), 20, 0, 3},
      {"cluster entry by its type", Padded("TO.QMB", 20), 20, kChannelTypeClusQmgr, 0},
      {"whole key of the definition", Padded("TO.QMB", 20), 0, 0, 3},
      {"unpadded name misses", "TO.QMB", 0, 0, -1},
      {"unknown type", Padded("APP.CONN", 20), 20, 3, -1},
  };
  for (const FindCase& c : cases) {
    MonitoredResource* found = queue.Find(c.name.c_str(), c.length, c.subtype);
    EXPECT_EQ(found, c.expected < 0 ? nullptr : all[static_cast<std::size_t>(c.expected)]) << c.label;
  }
  // The entry's key has 144 characters, so a 48-character name cannot equal it.
  EXPECT_EQ(queues.Find(Padded("ORDERS", 48).c_str(), 0, 0), nullptr) << "whole key never matches a cluster entry";
  EXPECT_EQ(queues.Find(Padded("ORDERS", 48).c_str(), 48, 0), clusterQueue) << "length 48 compares the queue part";
}

TEST(MonitoredResourceQueue, Find_reaches_every_entry_of_a_long_list) {
  // Names that share long prefixes and sort apart from their insertion order.
  MonitoredResourceQueue queue;
  std::vector<MonitoredResource*> made;
  for (int i = 0; i < 300; ++i) {
    // 7919 and 300 have no common factor, so i from 0 to 299 yields each number once in scattered
    // order: 0, 119, 238, 57 and so on.
    std::string name = "CH." + std::to_string((i * 7919) % 300);
    auto* r = new ChannelResource(name.c_str(), i % 2 == 0 ? 1 : 7, "", "", nullptr);
    queue.insert(r);
    made.push_back(r);
  }
  for (int i = 0; i < 300; ++i) {
    std::string name = "CH." + std::to_string((i * 7919) % 300);
    EXPECT_EQ(queue.Find(Padded(name, 20).c_str(), 20, i % 2 == 0 ? 1 : 7), made[static_cast<std::size_t>(i)]) << name;
    // No channel here has type 3, so the name alone must not be enough.
    EXPECT_EQ(queue.Find(Padded(name, 20).c_str(), 20, 3), nullptr) << name;
  }
  EXPECT_EQ(queue.Find(Padded("CH.300", 20).c_str(), 20, 0), nullptr);
  // CG sorts before and CI after the CH. names, so these two probes run off either end of the
  // list.
  EXPECT_EQ(queue.Find(Padded("CG", 20).c_str(), 20, 0), nullptr);
  EXPECT_EQ(queue.Find(Padded("CI", 20).c_str(), 20, 0), nullptr);
}

}  // namespace
