// What the prompt shows of a row: columns carry text that others wrote
// (message data, command texts, queue names), and none of it may act on the
// console or break the protocol's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToyTable.h"
#include "vog/harness.h"

namespace {

ToyManager* g_toy = nullptr;

class PromptDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    if (g_toy == nullptr) g_toy = new ToyManager("SHOWN");  // lives to exit, like a real table
    ASSERT_EQ(TableManager::RegisterWithManager(g_toy), 0u);
  }
  void TearDown() override {
    ToyTable::rowsToProduce.clear();
    vog::ResetForTest();
  }
};

TEST_F(PromptDisplayTest, controls_of_any_kind_and_bytes_that_are_no_character_show_as_dots) {
  struct Case {
    const char* what;
    const char* name;  // up to 8 bytes
    const char* shown;
  } cases[] = {
      {"C0 controls", "A\n\r\x1b[2J", "A...[2J"},
      {"C1 control as UTF-8 (CSI)", "A\xC2\x9B" "2J", "A.2J"},
      {"C1 control as one byte (CSI)", "A\x9B" "2J", "A.2J"},
      {"line separator", "A\xE2\x80\xA8" "B", "A.B"},
      {"paragraph separator", "\xE2\x80\xA9" "B", ".B"},
      {"bytes that are no character", "\xFF\xC3" "A\xED\xA0\x80", "..A..."},
      {"whole characters kept", "h\xC3\xA9\xE6\x97\xA5", "h\xC3\xA9\xE6\x97\xA5"},
      {"character cut at the width", "abcdef\xE6\x97", "abcdef.."},
      {"quote and backslash escaped", "a\"b\\c", "a\\\"b\\\\c"},
  };
  for (const Case& c : cases) {
    ToyTable::rowsToProduce = {MakeToyRow(c.name, 1)};
    const std::string reply = vog::ExecuteLine("sample SHOWN");
    EXPECT_NE(reply.find("\n  name=\"" + std::string(c.shown) + "\"\n"), std::string::npos) << c.what << "\n"
                                                                                         << reply;
    // Every line of the answer is one of the protocol's.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = reply.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 7u) << c.what << "\n" << reply;
  }
}

}  // namespace
