// Checks a table's answer to conditions against the framework's own
// evaluation of the same conditions: the rows the table answers with no
// condition at all, kept where the framework's filter (CheckForException of
// a request holding the conditions) accepts them. A table that narrows its
// inquiry by a condition that not every OR group requires answers fewer rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vog/harness.h"

namespace filtercheck {

// A row as the text of the key columns, "|"-separated: text without trailing
// blanks and zero bytes, integers in decimal.
inline std::string Key(wygoz& table, const std::string& row, const std::vector<std::string>& columns) {
  std::string key;
  for (const std::string& name : columns) {
    ColumnInfo c{};
    EXPECT_EQ(table.GetColumnInfoByName(name.c_str(), &c), 0u) << name;
    if (c.offset + c.length > row.size()) continue;
    if (c.type == 3 || c.type == 4) {
      std::int32_t v = 0;
      std::memcpy(&v, row.data() + c.offset, sizeof v);
      key += (c.type == 3 ? std::to_string(v) : std::to_string(static_cast<std::uint32_t>(v)));
    } else {
      std::string text(row.data() + c.offset, c.length);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
      key += text;
    }
    key += '|';
  }
  return key;
}

struct Comparison {
  std::multiset<std::string> answered;  // the table's answer to the conditions
  std::multiset<std::string> expected;  // unfiltered answer, filtered by the framework
};

// Samples `table` (registered) with the conditions and with only `base`:
// the conditions a table needs to answer at all (its keys), which the
// conditions hold too.
inline Comparison CompareWithin(const std::string& table, std::vector<RequestCondition> base,
                                std::vector<RequestCondition> conditions, const std::vector<std::string>& keyColumns) {
  Comparison out;
  vog::TestRequest::Options filtered;
  filtered.conditions = std::move(conditions);
  vog::TestRequest asked(table, filtered);
  vog::TestRequest::Options keys;
  keys.conditions = std::move(base);
  vog::TestRequest everything(table, keys);
  EXPECT_TRUE(asked.ok() && everything.ok()) << table;
  if (!asked.ok() || !everything.ok()) return out;
  for (const std::string& row : asked.Sample()) out.answered.insert(Key(*asked.object(), row, keyColumns));
  for (std::string row : everything.Sample())
    if (asked.object()->CheckForException(row.data()) != 0)
      out.expected.insert(Key(*asked.object(), row, keyColumns));
  return out;
}

// Samples `table` (registered) with the conditions and without any.
inline Comparison Compare(const std::string& table, std::vector<RequestCondition> conditions,
                          const std::vector<std::string>& keyColumns) {
  return CompareWithin(table, {}, std::move(conditions), keyColumns);
}

// One case of a table of filter cases.
struct Case {
  const char* table;
  std::vector<RequestCondition> conditions;
  std::vector<std::string> keyColumns;
  std::size_t atLeast;  // rows the framework's filter must accept, so the case tests something
};

inline void Check(const Case& c) {
  std::string what = c.table;
  for (const RequestCondition& k : c.conditions)
    what += std::string(k.startsGroup ? " OR " : " ") + k.attribute + " " + std::to_string(k.oper) + " " + k.value;
  SCOPED_TRACE(what);
  const Comparison got = Compare(c.table, c.conditions, c.keyColumns);
  EXPECT_GE(got.expected.size(), c.atLeast);
  EXPECT_EQ(got.answered, got.expected);
}

}  // namespace filtercheck
