// What all agents share: the filter walk, first-n/last-n through the ring,
// pre-filters, time bounds, the requesting user and row set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/PZMemoryManager.h"
#include "juv/egg1.h"
#include "tables/common/CircularBuffer.h"
#include "tables/common/TableAgentCommon.h"
#include "tables/gen/vyd_qmq_sh.h"
#include "vog/RequestDetail.h"
#include "vog/goz.h"
#include "vog/harness.h"

namespace {

// An agent in the usual shape, over QMQ_SH rows: reads QNAME, PARMA,
// JYXUID and the time bounds of "SDATE_TIME" once, then produces `produce`
// rows numbered 1..n in qname, through the ring when first-n/last-n is set.
class DemoAgent : public vyd_qmq_sh_base {
 public:
  // Reads the request's conditions in a single walk: each goes to the first reader that takes it,
  // and what is left is offered to ReadParma. Both Finish calls must follow the walk, because a
  // repeated condition can still cancel a value taken earlier.
  DemoAgent(RequestDetail* r, int produce) : vyd_qmq_sh_base(r, nullptr, nullptr), produce_(produce) {
    bounds.Clear();
    user.Clear();
    const FilterGroups groups(*this);
    SingleNamePrefilter name(groups, "QNAME", qname, sizeof qname);
    FLT1_FILTERINFO* f = nullptr;
    while (GetFilterInfo(&f) == 0) {
      if (name.Take(f)) continue;
      if (bounds.Take(f, "SDATE_TIME", false, groups)) continue;
      if (user.Take(f, "JYXUID")) continue;
      ReadParma(f, _get_sampletype(), &firstN, &lastN);
    }
    name.Finish();
    bounds.Finish();
    historical = IsHistoricalCollection(SituationName());
  }

  // Without a limit, rows go straight to AddData. With one, they pass through the ring and reach
  // the answer only when it is drained, also after an early break.
  void TakeSample() override {
    std::unique_ptr<CircularBuffer> ring;
    if (firstN > 0 || lastN > 0) {
      ring.reset(FirstnLastnBuffer(firstN, lastN, kRowSize));
      // With no memory for the ring the sample stays empty rather than ignoring the limit.
      if (!ring) return;
    }
    for (int i = 1; i <= produce_; ++i) {
      ++fetched;
      vyd_qmq_sh_row row;
      std::memset(&row, 0, sizeof row);
      BlankColumn(row.qname, sizeof row.qname);
      CopyTextColumn(row.qname, sizeof row.qname, std::to_string(i).c_str());
      char* r = reinterpret_cast<char*>(&row);
      if (ring) {
        // OfferRow returns false once no further row is wanted, as when first-n is satisfied, and
        // that ends the fetching.
        if (!OfferRow(*this, *ring, r, firstN)) break;
      } else {
        AddData(r, 1);
      }
    }
    if (ring) DrainRows(*this, *ring);
  }

  // 48 characters and a terminating zero.
  char qname[49];
  TimeBounds bounds;
  RequestingUser user;
  int firstN = 0;
  int lastN = 0;
  bool historical = false;
  // Counts rows produced, including those the filter rejects, so tests can see where fetching
  // stopped.
  int fetched = 0;

 private:
  int produce_;
};

// Cuts each name at its first blank; a name filling the whole column has none and is kept entire.
std::vector<std::string> Qnames(wygoz& o) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < o.NumDataItems(); ++i) {
    const vyd_qmq_sh_row* row = reinterpret_cast<const vyd_qmq_sh_row*>(o.Data(i));
    std::string q(row->qname, sizeof row->qname);
    out.push_back(q.substr(0, q.find(' ')));
  }
  return out;
}

// The constructor already walks the conditions, so tests of limits, names and bounds can pass 0
// for produce and never take a sample.
std::unique_ptr<DemoAgent> Agent(std::vector<RequestCondition> conditions, int produce = 5,
                                 _IntfSampleType type = IntfSample_Situation, const char* situation = "") {
  RequestDetail r;
  r.table = "QMQ_SH";
  r.conditions = std::move(conditions);
  r.sampleType = type;
  r.situationName = situation;
  return std::make_unique<DemoAgent>(&r, produce);
}

using vog::Cond;

// A zero, negative or absent count becomes 200. When both limits are given, FIRST wins:
// "FIRST;ROWS;5;LAST;ROWS;7" yields 5 and 0. An on-demand request gets no limit at all.
TEST(AgentCommon, parma_first_and_last_rows) {
  struct Case {
    const char* parma;
    _IntfSampleType type;
    int firstN, lastN;
  } cases[] = {
      {"FIRST;ROWS;0", IntfSample_Situation, 200, 0},   {"FIRST;ROWS;-4", IntfSample_Situation, 200, 0},
      {"FIRST;ROWS;", IntfSample_Situation, 200, 0},    {"LAST;ROWS;5", IntfSample_Situation, 0, 5},
      {"FIRST;ROWS;5;LAST;ROWS;7", IntfSample_Situation, 5, 0},
      {"LAST;ROWS;5", IntfSample_OnDemand, 0, 0},       {"SOMETHING ELSE", IntfSample_Situation, 0, 0},
  };
  for (const Case& c : cases) {
    auto a = Agent({Cond("PARMA", IntfOper_EQ, c.parma)}, 0, c.type);
    EXPECT_EQ(a->firstN, c.firstN) << c.parma;
    EXPECT_EQ(a->lastN, c.lastN) << c.parma;
  }
}

TEST(AgentCommon, first_n_keeps_the_first_rows_and_stops_fetching) {
  auto a = Agent({Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;2")});
  a->TakeSample();
  EXPECT_EQ(Qnames(*a), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(a->fetched, 2);
}

TEST(AgentCommon, last_n_keeps_the_last_rows_in_order) {
  auto a = Agent({Cond("PARMA", IntfOper_EQ, "LAST;ROWS;2")});
  a->TakeSample();
  EXPECT_EQ(Qnames(*a), (std::vector<std::string>{"4", "5"}));
  // With fewer rows than the limit, all of them come back.
  auto b = Agent({Cond("PARMA", IntfOper_EQ, "LAST;ROWS;3")}, 2);
  b->TakeSample();
  EXPECT_EQ(Qnames(*b), (std::vector<std::string>{"1", "2"}));
}

// Row 1 is rejected and must not use up one of the two places, so rows 2 and 3 are returned.
TEST(AgentCommon, first_n_counts_only_rows_the_filter_accepts) {
  auto a = Agent({Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;2"), Cond("QNAME", IntfOper_NE, "1")});
  a->TakeSample();
  EXPECT_EQ(Qnames(*a), (std::vector<std::string>{"2", "3"}));
}

// With a single slot, each Put replaces the row before it. After the ring has run empty it must
// accept and return rows again.
TEST(AgentCommon, ring_of_one_keeps_the_newest_and_empties_cleanly) {
  CircularBuffer ring(1, 4);
  ASSERT_EQ(ring.valid(), 1);
  ring.Put("aaaa");
  ring.Put("bbbb");
  char* row = ring.Get();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row, 4), "bbbb");
  EXPECT_EQ(ring.Get(), nullptr);
  ring.Put("cccc");
  EXPECT_EQ(std::string(ring.Get(), 4), "cccc");
}

TEST(AgentCommon, ring_that_cannot_be_allocated_is_invalid) {
  PZMemoryManager::failNextAllocations(1);
  CircularBuffer ring(3, 8);
  EXPECT_EQ(ring.valid(), 0);
  // An invalid ring ignores Put and returns null from Get, so neither touches the block that was
  // never allocated.
  ring.Put("12345678");
  EXPECT_EQ(ring.Get(), nullptr);
  PZMemoryManager::failNextAllocations(1);
  // The factory gives null instead of an invalid ring, which is why TakeSample need only test the
  // pointer.
  EXPECT_EQ(FirstnLastnBuffer(0, 3, 8), nullptr);
}

std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

TEST(AgentCommon, huge_row_limit_holds_memory_only_for_the_rows_that_arrive) {
  auto a = Agent({Cond("PARMA", IntfOper_EQ, "LAST;ROWS;99999999999")}, 40);
  // A count too large for an int is held at the largest int instead of wrapping to a negative or
  // small limit.
  EXPECT_EQ(a->lastN, 0x7FFFFFFF);
  // Resetting after the agent is built makes the high-water mark cover the sampling alone.
  PZMemoryManager::resetCounters();
  a->TakeSample();
  EXPECT_EQ(Qnames(*a), Numbers(1, 40));
  EXPECT_LT(PZMemoryManager::highWater(), 200u * sizeof(vyd_qmq_sh_row)) << "a ring for 40 rows, not for 2^31";
  EXPECT_EQ(PZMemoryManager::inUse(), 0u);
  // Growing past the first block keeps the last rows in order.
  auto b = Agent({Cond("PARMA", IntfOper_EQ, "LAST;ROWS;20")}, 40);
  b->TakeSample();
  // Rows 21 to 40 are the last 20 of 40.
  EXPECT_EQ(Qnames(*b), Numbers(21, 40));
}

// The ring starts with room for 16 rows although 100 are allowed. Rows 0000 to 0014 leave one
// place, 0015 fills it while growth fails, and 0016 then replaces 0000. So the count stays 16 and
// the oldest row is 0001.
TEST(AgentCommon, ring_that_cannot_grow_keeps_the_newest_rows_and_its_count) {
  CircularBuffer ring(100, 4);
  ASSERT_EQ(ring.valid(), 1);
  char row[5];
  for (int i = 0; i < 15; ++i) {
    std::snprintf(row, sizeof row, "%04d", i);
    ring.Put(row);
  }
  std::uint32_t before = PZMemoryManager::inUse();
  PZMemoryManager::failNextAllocations(1);
  ring.Put("0015");  // fills the first block; a larger one cannot be had
  EXPECT_EQ(PZMemoryManager::inUse(), before) << "the failed block is not counted";
  ring.Put("0016");
  EXPECT_EQ(ring.capacity(), 16u);
  EXPECT_EQ(ring.count(), 16u);
  EXPECT_EQ(std::string(ring.Get(), 4), "0001");
  // A first-n walk stops when the ring can take no more.
  auto a = Agent({Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;50")}, 40);
  PZMemoryManager::failNextAllocations(1, 2);  // the ring object and its first block succeed
  a->TakeSample();
  EXPECT_EQ(Qnames(*a), Numbers(1, 16));
  // Fetching ends with the row that fills the 16 places, well short of the 50 asked for, because
  // going on would push out the first rows.
  EXPECT_EQ(a->fetched, 16);
}

// Trailing blanks are trimmed from the value. Two alternatives clear the name, since narrowing to
// either A or B would lose the other's rows.
TEST(AgentCommon, name_prefilter_given_twice_is_cleared) {
  auto one = Agent({Cond("QNAME", IntfOper_EQ, "Q.A   ")}, 0);
  EXPECT_STREQ(one->qname, "Q.A");
  auto two = Agent({Cond("QNAME", IntfOper_EQ, "A"), vog::OrCond("QNAME", IntfOper_EQ, "B")}, 0);
  EXPECT_STREQ(two->qname, "");
  auto ne = Agent({Cond("QNAME", IntfOper_NE, "A")}, 0);
  EXPECT_STREQ(ne->qname, "");  // only equality sets it here
}

TEST(AgentCommon, filter_values_never_overrun_their_field) {
  // A condition that claims more bytes than any field holds.
  std::string big(300, 'Q');
  FLT1_FILTERINFO f{FLT1_AND, IntfOper_EQ, 0, "QNAME", 300, big.c_str()};
  char name[49];
  CopyFilterValue(name, sizeof name, &f);
  // One byte of the target is kept for the terminating zero: 49 bytes hold 48 characters, 10 hold
  // 9.
  EXPECT_EQ(std::strlen(name), 48u);
  char small[10];
  CopyFilterValue(small, sizeof small, &f);
  EXPECT_EQ(std::strlen(small), 9u);
  RequestingUser u;
  FLT1_FILTERINFO uf{FLT1_AND, IntfOper_EQ, 0, "JYXUID", 300, big.c_str()};
  ASSERT_TRUE(u.Take(&uf, "JYXUID"));
  // The length keeps the claimed 300 even though the stored bytes are bounded, so ToText must
  // apply its own limit.
  EXPECT_EQ(u.length, 300);
  char text[17];
  u.ToText(text);  // unscrambles 16 bytes at most
  EXPECT_EQ(std::strlen(text), 16u);
}

TEST(AgentCommon, requesting_user_is_kept_scrambled_and_decoded_on_demand) {
  std::string scrambled = "ops1";
  // Scrambling works in place, so the string now holds the bytes a request would carry.
  EGG1_Scramble(scrambled.data(), 4, EGG1_MODE_TEXT);
  auto a = Agent({Cond("JYXUID", IntfOper_EQ, scrambled)}, 0);
  EXPECT_EQ(a->user.length, 4);
  EXPECT_EQ(std::string(a->user.bytes, 4), scrambled);
  char text[17];
  a->user.ToText(text);
  EXPECT_EQ(std::string(text, 4), "ops1");

  std::string padded = "  ab";
  EGG1_Scramble(padded.data(), 4, EGG1_MODE_TEXT);
  auto b = Agent({Cond("JYXUID", IntfOper_EQ, padded)}, 0);
  b->user.ToText(text);
  // Leading blanks are moved behind the name, keeping the length: "  ab" becomes "ab  ".
  EXPECT_EQ(std::string(text, 4), "ab  ");

  auto none = Agent({}, 0);
  none->user.ToText(text);
  EXPECT_EQ(std::string(text), std::string(16, ' '));  // length 0: used as stored
}

// The word UADVISOR alone is not enough, even for a history sample; an empty situation name is not
// historical either.
TEST(AgentCommon, historical_collection_is_recognised_by_its_prefix) {
  EXPECT_TRUE(Agent({}, 0, IntfSample_History, "UADVISOR_QMQ_SH")->historical);
  EXPECT_FALSE(Agent({}, 0, IntfSample_History, "UADVISOR")->historical);
  EXPECT_FALSE(Agent({}, 0)->historical);
}

// Times are text of 16 digits: a century digit, two digits each for year, month, day, hour, minute
// and second, then three for milliseconds. The clock value 1260812718 is 2009-12-14 17:45:18 UTC,
// hence 1091214174518000 as the default upper bound. The zone is fixed because that text depends
// on local time.
TEST(AgentCommon, time_bounds_default_and_clear) {
  vog::SetClockForTest(1260812718L, 0);
  setenv("TZ", "UTC", 1);
  tzset();
  auto none = Agent({}, 0);
  EXPECT_STREQ(none->bounds.lower, "0000000000000000");
  EXPECT_STREQ(none->bounds.upper, "1091214174518000");
  auto both = Agent({Cond("SDATE_TIME", IntfOper_GE, "1091201000000000"),
                     Cond("SDATE_TIME", IntfOper_LE, "1091202000000000")},
                    0);
  EXPECT_STREQ(both->bounds.lower, "1091201000000000");
  EXPECT_STREQ(both->bounds.upper, "1091202000000000");
  // The third condition opens an alternative group, so the first group's bounds no longer hold for
  // every wanted row and both fall back to their defaults.
  auto three = Agent({Cond("SDATE_TIME", IntfOper_GE, "1091201000000000"),
                      Cond("SDATE_TIME", IntfOper_LE, "1091202000000000"),
                      vog::OrCond("SDATE_TIME", IntfOper_GE, "1091203000000000")},
                     0);
  EXPECT_STREQ(three->bounds.lower, "0000000000000000");
  EXPECT_STREQ(three->bounds.upper, "1091214174518000");
  // A bound in one OR group must not hide the rows another group asks for.
  auto alternative = Agent({Cond("SDATE_TIME", IntfOper_GE, "1091201000000000"),
                            vog::OrCond("QNAME", IntfOper_EQ, "Q.OLD")},
                           0);
  EXPECT_STREQ(alternative->bounds.lower, "0000000000000000");
  EXPECT_STREQ(alternative->bounds.upper, "1091214174518000");
  // The name is dropped for the same reason: it holds in only one of the two groups.
  EXPECT_STREQ(alternative->qname, "");
  vog::SetClockForTest(0, 0);
}

// Six objects still give 5, seven give their own number, and 600 is capped at 500.
TEST(AgentCommon, allocation_default_follows_the_object_count) {
  auto a = Agent({}, 0);
  ApplyAllocationDefault(*a, 6);
  EXPECT_EQ(a->AllocationDefault(), 5u);
  ApplyAllocationDefault(*a, 7);
  EXPECT_EQ(a->AllocationDefault(), 7u);
  ApplyAllocationDefault(*a, 600);
  EXPECT_EQ(a->AllocationDefault(), 500u);
}

// Columns have a fixed width and no terminating zero. Short text leaves blanks behind it, and ten
// digits are cut to the eight that fit. The checks therefore build strings with an explicit
// length.
TEST(AgentCommon, row_setup_helpers_pad_and_bound) {
  char col[8];
  BlankColumn(col, sizeof col);
  CopyTextColumn(col, sizeof col, "ABC");
  EXPECT_EQ(std::string(col, 8), "ABC     ");
  CopyTextColumn(col, sizeof col, "0123456789");
  EXPECT_EQ(std::string(col, 8), "01234567");
  char ts[16];
  ZeroTimestamp(ts);
  EXPECT_EQ(std::string(ts, 16), "0000000000000000");
}

}  // namespace
