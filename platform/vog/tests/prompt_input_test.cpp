// What a careless or hostile user types at the prompt: the request that
// reaches the table must be the one typed, or the line must be refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "ToyTable.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/goz.h"
#include "vog/harness.h"

namespace {

ToyManager* g_toy = nullptr;

// The manager is made once per process, but registered on each call because a reset forgets
// registrations. The result follows the loader convention: 0 for success.
int LoadToy() {
  if (g_toy == nullptr) g_toy = new ToyManager("TOY");  // lives to exit, like a real table
  return TableManager::RegisterWithManager(g_toy) == 0 ? 0 : 1;
}

std::vector<std::string> g_commands;
// Keeps the text before finishing the command, since the capsule is not used after that call.
int RecordCommand(WygozAutomationCapsule* capsule) {
  g_commands.push_back(capsule->Command());
  capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}

// What the table saw of the last request it was opened with.
struct Seen {
  // A value of -1 in both fields means that no sample was taken since the last SetUp.
  int sampleType = -1;
  int interval = -1;
};
Seen g_seen;

class SeeingTable : public ToyTable {
 public:
  using ToyTable::ToyTable;
  // Notes the request's settings when sampled rather than when opened, so a line refused before
  // sampling leaves no trace.
  void TakeSample() override {
    g_seen.sampleType = _get_sampletype();
    g_seen.interval = Interval();
    ToyTable::TakeSample();
  }
};

class SeeingManager : public ToyManager {
 public:
  SeeingManager() : ToyManager("SEEN") {}
  wygoz* CreateInstance(RequestDetail* r, ContextInfo* c) override { return new SeeingTable(r, c, this); }
};

class PromptInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    ToyTable::rowsToProduce = {MakeToyRow("alpha", 1, 10), MakeToyRow("beta", 2, 20)};
    ASSERT_EQ(LoadToy(), 0);
    static SeeingManager* seen = new SeeingManager;
    ASSERT_EQ(TableManager::RegisterWithManager(seen), 0u);
    GOZ_RegisterCommandCallback("ZB", RecordCommand);
    // The recorded commands and g_seen are globals that a framework reset does not touch, so they
    // are cleared here.
    g_commands.clear();
    g_seen = Seen();
  }
  void TearDown() override { vog::ResetForTest(); }
};

// Searching backwards from position 0 can match at the start alone, which makes this a prefix
// test.
bool IsError(const std::string& reply) { return reply.rfind("ERROR ", 0) == 0; }

TEST_F(PromptInputTest, zero_bytes_are_refused_wherever_they_stand) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes behind each zero. Built from a plain literal, the strings would
  // end there and the test would send harmless lines.
  const std::string lines[] = {
      "sample TOY name\0X EQ zz"s,          // the check and the filter would read different names
      "sample TOY name EQ \"alpha\0zz\""s,  // the filter would compare only "alpha"
      "sample TOY\0X"s,
      "action DISPLAY\0 QMGR"s,             // the command would end at the zero byte
  };
  for (const std::string& line : lines) {
    std::string reply = vog::ExecuteLine(line);
    EXPECT_TRUE(IsError(reply)) << reply;
  }
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(PromptInputTest, quoted_values_reach_the_filter_as_typed) {
  // The first row holds a, one backslash, b. Typed with one backslash or with two, the value comes
  // to the same three characters, and the reply doubles the backslash again when it shows the row.
  ToyTable::rowsToProduce = {MakeToyRow("a\\b", 1), MakeToyRow("alpha", 2), MakeToyRow("zz\"", 3)};
  struct Case {
    const char* line;
    const char* reply;  // how the reply starts
  } cases[] = {
      // Only \" and \\ are escapes; any other backslash is part of the value.
      {"sample TOY name EQ \"a\\b\"", "TABLE TOY ROWS 1\nROW 1\n  name=\"a\\\\b\""},
      {"sample TOY name EQ \"a\\\\b\"", "TABLE TOY ROWS 1\nROW 1\n  name=\"a\\\\b\""},
      {"sample TOY name EQ \"zz\\\"\"", "TABLE TOY ROWS 1\nROW 1\n  name=\"zz\\\"\""},
      // Text glued to a closing quote would become a word of its own.
      {"sample TOY name EQ \"zz\"OR name EQ alpha", "ERROR "},
      {"sample TOY name EQ \"al\"pha", "ERROR "},
      {"\"sample\"TOY", "ERROR "},
      {"\"action\"x DISPLAY", "ERROR "},
  };
  for (const Case& c : cases) {
    std::string reply = vog::ExecuteLine(c.line);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.line << " -> " << reply;
  }
  // The refused action line must not have reached the callback either.
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(PromptInputTest, option_values_that_are_no_whole_number_are_refused) {
  // The last interval is 2^32 + 10, which a 32-bit conversion would turn into a harmless looking
  // 10.
  const char* const lines[] = {
      "sample SEEN -type abc", "sample SEEN -type 3x", "sample SEEN -type 99999999999", "sample SEEN -type \"\"",
      "sample SEEN -interval 10s", "sample SEEN -interval -5", "sample SEEN -interval 4294967306",
  };
  for (const char* line : lines) {
    std::string reply = vog::ExecuteLine(line);
    EXPECT_TRUE(IsError(reply)) << line << " -> " << reply;
  }
  EXPECT_EQ(g_seen.sampleType, -1) << "a refused line took a sample";
  // A good line afterwards shows that the recorder works, so the -1 above does mean that nothing
  // was sampled.
  EXPECT_NE(vog::ExecuteLine("sample SEEN -type 3 -interval 120").find("OK 2 rows"), std::string::npos);
  EXPECT_EQ(g_seen.sampleType, 3);
  EXPECT_EQ(g_seen.interval, 120);
}

TEST_F(PromptInputTest, action_text_reaches_the_callback_as_typed) {
  struct Case {
    const char* line;
    const char* command;
  } cases[] = {
      {"action SAY \"unclosed", "ZB:SAY \"unclosed"},
      {"\"action\" DISPLAY QMGR", "ZB:DISPLAY QMGR"},
      {"ACTION\tZB:PING \\x", "ZB:PING \\x"},
      {"action say\x1b[2J\x07 now", "ZB:say\x1b[2J\x07 now"},
  };
  for (const Case& c : cases) {
    // Emptied for each line, so the size check below counts the calls of this line alone.
    g_commands.clear();
    std::string reply = vog::ExecuteLine(c.line);
    EXPECT_EQ(reply, "RESULT 0\nOK\n") << c.line;
    ASSERT_EQ(g_commands.size(), 1u) << c.line;
    // A command typed without a product gets "ZB:" in front, while one typed with it, such as
    // "ZB:PING", is not prefixed twice.
    EXPECT_EQ(g_commands[0], c.command) << c.line;
  }
}

TEST_F(PromptInputTest, a_text_value_the_filter_cannot_hand_out_whole_is_refused) {
  std::string reply = vog::ExecuteLine("sample TOY name NE " + std::string(40000, 'x'));
  EXPECT_TRUE(IsError(reply)) << reply.substr(0, 200);
  // 32767, the largest signed 16-bit number, is still accepted. Neither row's name equals that
  // long value, so NE lets both through.
  EXPECT_NE(vog::ExecuteLine("sample TOY name NE " + std::string(32767, 'x')).find("OK 2 rows"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PromptInputTest, a_sampling_interval_that_is_no_whole_number_is_reported) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* out = std::tmpfile();
  setenv("VOG_SAMPLE_TABLES", "TOY", 1);
  setenv("VOG_SAMPLE_INTERVAL", "4294967356", 1);  // would wrap to 60 through a 32-bit int
  // The quit is already in the pipe when Serve starts, so the call returns without a second
  // thread.
  ASSERT_EQ(write(fds[1], "quit\n", 5), 5);
  vog::Serve(fds[0], out);
  unsetenv("VOG_SAMPLE_TABLES");
  unsetenv("VOG_SAMPLE_INTERVAL");
  close(fds[0]);
  close(fds[1]);
  std::rewind(out);
  char first[200] = {0};
  // Just the first line is compared, so the message has to come before any sample output. fgets
  // keeps the newline, which the expected text therefore includes.
  ASSERT_NE(std::fgets(first, sizeof first, out), nullptr);
  std::fclose(out);
  EXPECT_STREQ(first,
               "ERROR VOG_SAMPLE_INTERVAL \"4294967356\" is no whole number of seconds above 0; sampling every 60 "
               "seconds\n");
}

}  // namespace
