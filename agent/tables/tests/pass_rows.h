// Reading the definition state of table rows for the tests of what the
// sample passes keep (passes under way, cut short, unreadable).
#ifndef TABLES_TESTS_PASS_ROWS_H
#define TABLES_TESTS_PASS_ROWS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "vog/harness.h"

namespace passrows {

// A fixed-width row field without its trailing blanks.
inline std::string Trimmed(const char* field, std::size_t width) {
  std::string s(field, width);
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// The names of the rows of `table` beginning with `prefix` whose definition
// state is 0 (shown as gone); `rows` counts the rows beginning with it.
template <typename Row, std::size_t N>
std::set<std::string> Gone(const char* table, char (Row::*name)[N], std::int32_t Row::*state, int* rows,
                           const std::string& prefix = "") {
  vog::TestRequest request(table);
  EXPECT_TRUE(request.ok());
  std::set<std::string> names;
  *rows = 0;
  for (const std::string& bytes : request.Sample()) {
    const auto& r = *reinterpret_cast<const Row*>(bytes.data());
    const std::string n = Trimmed(r.*name, N);
    if (n.rfind(prefix, 0) != 0) continue;
    ++*rows;
    if (r.*state == 0) names.insert(n);
  }
  return names;
}

}  // namespace passrows

#endif  // TABLES_TESTS_PASS_ROWS_H
