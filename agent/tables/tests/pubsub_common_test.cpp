// The filter reading the publish/subscribe agents share: every copy bounded
// by its field whatever the predicate claims, the prefix form, integers only
// from values that hold one, the PARMA filter text and the row limit of its
// MAX line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tables/common/PubSubTableCommon.h"

namespace {

// Builds a predicate as the filter code receives it: fields not set here stay zero, and the value
// is a pointer with a 16-bit length, so a test value has to stay within 32767 bytes. The longest
// one here has 3013.
FLT1_FILTERINFO Predicate(const char* column, const std::string& value, std::int16_t oper = IntfOper_EQ,
                          std::int32_t function = 0) {
  FLT1_FILTERINFO info{};
  info.attributeName = column;
  info.compareCode = oper;
  info.functionCode = function;
  info.value = value.data();
  info.valueLength = static_cast<std::int16_t>(value.size());
  return info;
}
// The predicate points into the value: it must outlive it.
FLT1_FILTERINFO Predicate(const char*, std::string&&, std::int16_t = 0, std::int32_t = 0) = delete;

TEST(PubSubCommon, text_filters_stay_within_their_capacity) {
  const std::string longName(300, 'N');
  PubSubTextFilter<256> name;
  auto p = Predicate("USUBNAME", longName);
  name.Copy(&p);
  EXPECT_EQ(std::string(name.value), std::string(256, 'N'));
  // The asterisk takes one of the 256 places, so a prefix keeps 255 characters of the name where
  // the plain copy above keeps 256.
  name.CopyPrefix(&p);
  EXPECT_EQ(std::string(name.value), std::string(255, 'N') + "*");

  PubSubTextFilter<48> topicName;
  const std::string sixty(60, 'T');
  auto t = Predicate("TPCNAME", sixty, IntfOper_EQ, 7);
  topicName.CopyPrefix(&t);
  EXPECT_EQ(std::string(topicName.value), std::string(47, 'T') + "*");
  const std::string padded = "A  ";
  auto a = Predicate("TPCNAME", padded);
  topicName.CopyPrefix(&a);
  EXPECT_STREQ(topicName.value, "A*") << "trailing blanks are padding";

  // Setting the count by hand stands for two predicates on the column. Finish then has to drop the
  // value, although the filter still holds "A*" from the last copy.
  topicName.count = 2;
  topicName.Finish();
  EXPECT_FALSE(topicName.IsSet()) << "a column named twice does not narrow";
  topicName.Set(std::string(100, 'S').c_str());
  EXPECT_EQ(std::strlen(topicName.value), 48u);
}

TEST(PubSubCommon, integers_come_only_from_whole_values) {
  std::int32_t value = 7;
  const std::int32_t five = 5;
  // The value carries the integer's four bytes in memory order, not its digits.
  const std::string bytes(reinterpret_cast<const char*>(&five), 4);
  FLT1_FILTERINFO info = Predicate("MAXROW", bytes);
  EXPECT_TRUE(FilterInteger(&info, &value));
  EXPECT_EQ(value, 5);
  // Two bytes are no whole integer: the call fails and leaves the 5 from the first read in place.
  info.valueLength = 2;
  EXPECT_FALSE(FilterInteger(&info, &value));
  EXPECT_EQ(value, 5);
}

TEST(PubSubCommon, parma_filter_text) {
  struct Case {
    const char* what;
    std::string value;
    bool taken;
    std::string text;
  } cases[] = {
      {"a filter text", "FILTERSTR:\nGEN:A*\n   ", true, "\nGEN:A*\n"},
      {"the mark alone counts, leaves it empty", "FILTERSTR:", true, ""},
      {"exactly its capacity", "FILTERSTR:" + std::string(2048, 'x') + "  ", true, std::string(2048, 'x')},
      {"longer than its capacity: refused, empty", "FILTERSTR:" + std::string(2049, 'x'), true, ""},
      {"the text ends at a NUL", "FILTERSTR:ab" + std::string(1, '\0') + std::string(3000, 'x'), true, "ab"},
      {"another PARMA value", "FIRSTN:5", false, ""},
      {"shorter than the mark", "FILTER", false, ""},
  };
  for (const Case& c : cases) {
    // A new filter for each case, because Take raises the count of the filter it is called on.
    PubSubFilterText filter;
    auto p = Predicate("PARMA", c.value);
    EXPECT_EQ(filter.Take(&p), c.taken) << c.what;
    EXPECT_EQ(filter.count, c.taken ? 1 : 0) << c.what;
    EXPECT_EQ(std::string(filter.value), c.text) << c.what;
    // Only the text of 2049 characters is refused, 2059 with its mark of 10. The case at exactly
    // capacity is 2060 long, yet passes because its two trailing blanks do not count. A refused
    // text is still taken, with count 1 and an empty value.
    EXPECT_EQ(filter.Refused(), c.value.size() == 10 + 2049) << c.what;
  }
  PubSubFilterText other;
  const std::string marked = "FILTERSTR:x";
  // The mark alone is not enough: the same text under another column is left alone.
  auto q = Predicate("UQUERYSTR", marked);
  EXPECT_FALSE(other.Take(&q));
}

TEST(PubSubCommon, row_limit_from_the_max_line) {
  const std::string head = "\nGEN:A*\nKEY:QMSUBDEF.DEST\nOPE:JMS_OP_EQ\nVAL:Q\n";
  struct Case {
    const char* what;
    std::string text;
    bool isFilter;
    std::int32_t limit;
  } cases[] = {
      {"MAX 5", head + "MAX:5\n", true, 5},
      {"an empty MAX line sets no limit", head + "MAX:\n", true, -1},
      {"no comparison, no MAX", "\nGEN:A*\n", true, -1},
      {"no filter text", "A*", false, 2000},
      {"empty", "", false, 2000},
  };
  for (const Case& c : cases) {
    // Starting from 2000 tells a limit left untouched, when the text is no filter, from the -1
    // written when a filter text sets none.
    std::int32_t limit = 2000;
    EXPECT_EQ(LimitFromFilterText(c.text.c_str(), &limit), c.isFilter) << c.what;
    EXPECT_EQ(limit, c.limit) << c.what;
  }
  RowLimit three(3);
  int taken = 0;
  for (int i = 0; i < 5; ++i) taken += three.Take() ? 1 : 0;
  EXPECT_EQ(taken, 3);
  EXPECT_FALSE(three.HasRoom());
  RowLimit none(-1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(none.Take());
  // Only -1 was shown to lift the limit; -5 is not read that way and gives no row at all.
  RowLimit below(-5);
  EXPECT_FALSE(below.Take());
}

}  // namespace
