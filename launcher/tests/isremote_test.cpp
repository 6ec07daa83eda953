// Reading the queue manager's kind from a command file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "config/GOZBaseContainer.h"
#include "foundation/ConfigFacts.h"
#include "foundation/Log.h"
#include "juv/ras1.h"
#include "launcher/isRemote.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  bool remote;
};

// Each case's text as a command file, and what the launcher decides for it.
template <std::size_t N>
void ExpectEach(const Case (&cases)[N]) {
  char path[] = "/tmp/vydcmd.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(c.remote, isRemote(path)) << c.name;
  }
  unlink(path);
}

TEST(IsRemote, first_set_manager_statement_decides) {
  const std::string longName(90, 'N');
  const Case cases[] = {
      {"remote yes", "SET MANAGER NAME(QM1) REMOTE(YES)\n", true},
      {"keywords in any case", "set Manager name(QM1) remote(yes)\n", true},
      {"blanks and commas", "SET MANAGER,NAME(QM1),  REMOTE(YES)\n", true},
      {"remote no", "SET MANAGER NAME(QM1) REMOTE(NO)\n", false},
      {"no remote keyword", "SET MANAGER NAME(QM1)\n", false},
      {"continued onto the next line",
       "SET MANAGER NAME(QM1) -\n   REMOTE(YES)\n", true},
      {"continuation mark ends the line's reading",
       "SET MANAGER NAME(QM1) - REMOTE(YES)\n  DEFAULT(X)\n", false},
      {"decision after a continued REMOTE", "SET MANAGER REMOTE -\n(YES)\n", true},
      // A mark glued to the end of a word continues after the word.
      {"mark glued to a keyword", "SET MANAGER-\n  NAME(QM1) REMOTE(YES)\n", true},
      {"mark glued to REMOTE", "SET MANAGER NAME(QM1) REMOTE-\n(YES)\n", true},
      {"mark glued to SET", "SET-\nMANAGER REMOTE(YES)\n", true},
      {"dash inside a word is no mark", "SET MANAGER NAME(QM-)\nREMOTE(YES)\n", false},
      {"statement over at a line without continuation",
       "SET MANAGER NAME(QM1)\n   REMOTE(YES)\n", false},
      {"later statements are not read", "SET MANAGER NAME(QM1)\nSET MANAGER NAME(QM2) REMOTE(YES)\n", false},
      {"set group first does not end the search",
       "SET GROUP NAME(G1) DEFAULT(YES)\nSET MANAGER NAME(QM1) REMOTE(YES)\n", true},
      {"continued set group is passed over",
       "SET GROUP NAME(G1) -\n  REMOTE(YES)\nSET MANAGER NAME(QM1) REMOTE(NO)\n", false},
      {"comments and empty lines are skipped",
       "* SET MANAGER REMOTE(NO)\n\n   \t\nSET MANAGER -\n* note\n\n REMOTE(YES)\n", true},
      {"non-SET lines are skipped", "PERFORM STARTMON SAMPINT(30)\nSET MANAGER REMOTE(YES)\n", true},
      {"carriage returns separate", "SET MANAGER NAME(QM1) REMOTE(YES)\r\n", true},
      {"carriage returns separate on a continued line", "SET MANAGER NAME(QM1) -\r\nREMOTE(YES)\r\n", true},
      // Read in pieces of 79 characters: the piece that ends inside the name
      // ends the statement, and REMOTE(YES) on the next piece is not seen.
      {"79-character pieces end the statement", "SET MANAGER NAME(" + longName + ") REMOTE(YES)\n", false},
      {"a piece starting with SET is a statement",
       "* " + std::string(77, 'c') + "SET MANAGER REMOTE(YES)\n", true},
      {"empty file", "", false},
      {"byte order mark first", "\xEF\xBB\xBFSET MANAGER NAME(QM1) REMOTE(YES)\n", true},
      {"byte order mark later is part of a word",
       "SET GROUP NAME(G1)\n\xEF\xBB\xBFSET MANAGER NAME(QM1) REMOTE(YES)\n", false},
  };
  ExpectEach(cases);
}

// `head`, blanks, then `rest`, so that the first 79-character piece ends
// after `keep` characters of `rest`.
std::string Split(const std::string& head, const std::string& rest, std::size_t keep) {
  return head + std::string(79 - head.size() - keep, ' ') + rest + "\n";
}

// A line longer than one read is split where the 79 characters end. A "-"
// that the split leaves at the end of a piece, inside a word that goes on in
// the next piece, is part of that word: the agent ends the statement there,
// so the launcher must not read the next piece as its continuation.
TEST(IsRemote, a_dash_at_a_split_inside_a_word_is_no_continuation) {
  const std::string head = "SET MANAGER NAME(QM1)";
  const Case cases[] = {
      {"lone dash before the rest of its word", Split(head, "-x REMOTE(YES)", 1), false},
      {"word begun with a dash", Split(head, "-admin REMOTE(YES)", 2), false},
      {"dash after a parenthesis", Split("SET MANAGER", "NAME(QM1)-X REMOTE(YES)", 10), false},
      {"dash before a parenthesis", Split(head, "HLQ(-(X) REMOTE(YES)", 6), false},
      // The split falls after the mark, before a line end or a blank: the
      // mark continues the statement as ever.
      {"dash in the last column", Split(head, "-", 1) + "REMOTE(YES)\n", true},
      {"dash before a blank", Split(head, "- ", 1) + "REMOTE(YES)\n", true},
      // The mark is a word of its own; the split cuts the word after it.
      {"dash before the cut word", Split(head, "- (x) REMOTE(YES)", 3), true},
  };
  ExpectEach(cases);
}

// Continuation marks are judged on the agent's words, which parentheses do
// not split; a statement the agent refuses for a zero byte is no statement.
TEST(IsRemote, reads_words_and_statements_as_the_agent_does) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"dash starting a value", "SET MANAGER NAME(QM1) MAXEVENT(-1) REMOTE(YES)\n", true},
      {"dash after a parenthesis inside a word", "SET MANAGER NAME(QM1)-x\nREMOTE(YES)\n", false},
      {"mark glued after a parenthesis", "SET MANAGER NAME(QM1)-\nREMOTE(YES)\n", true},
      {"word beginning with a dash ends the line", "SET MANAGER NAME(QM1) -x\nREMOTE(YES)\n", true},
      {"continued other statement hides a SET MANAGER",
       "PERFORM STARTMON -\nSET MANAGER REMOTE(YES)\nSET MANAGER REMOTE(NO)\n", false},
      {"continued SET GROUP hides a SET MANAGER",
       "SET GROUP NAME(G1) -\nSET MANAGER REMOTE(YES)\nSET MANAGER REMOTE(NO)\n", false},
      {"zero byte drops the statement",
       "SET MANAGER NAME(Q\0M1) REMOTE(YES)\nSET MANAGER REMOTE(NO)\n"s, false},
      {"zero byte in a continued line drops the statement",
       "SET MANAGER -\nREM\0OTE(YES)\nSET MANAGER REMOTE(YES)\n"s, true},
      {"zero byte in a line after REMOTE(YES) drops the statement",
       "SET MANAGER NAME(QM1) REMOTE(YES) -\nMAXEVENT(5) X\0Y\nSET MANAGER NAME(QM2)\n"s, false},
      {"statement the file ends inside", "SET MANAGER NAME(QM1) REMOTE(YES)-", false},
      {"the last REMOTE value counts", "SET MANAGER NAME(QM1) REMOTE(YES) REMOTE(NO)\n", false},
      {"the last REMOTE value counts, on a later line", "SET MANAGER REMOTE(NO) -\nREMOTE(YES)\n", true},
      {"a value spelt REMOTE is no keyword", "SET MANAGER NAME(QM1) REMOTE(YES) NICKNAME(REMOTE) REMOTE(NO)\n", false},
      {"a name spelt REMOTE is no keyword", "SET MANAGER NAME(REMOTE) REMOTE(YES)\n", true},
  };
  ExpectEach(cases);
}

// The launcher picks the executable for the queue manager the agent will
// monitor: the first manager the agent's own reading of the file defines,
// whatever the first SET MANAGER statement looks like.
TEST(IsRemote, the_first_manager_the_agent_defines_decides) {
  const std::string longName(49, 'N');
  const std::string next = "SET MANAGER NAME(QM2) REMOTE(YES)\n";
  std::string overlong = "SET MANAGER NAME(QM1) REMOTE(NO) -\n";
  for (int i = 0; i < 60; ++i) overlong += "  MAXEVENT(1) MAXEVENT(1) MAXEVENT(1) MAXEVENT(1) -\n";
  const Case cases[] = {
      {"statement word and keyword abbreviated", "SET MAN NAME(QM1) REM(YES)\n", true},
      {"SET abbreviated", "SE MANAGER NAME(QM1) REMOTE(YES)\n", true},
      {"value abbreviated", "SET MANAGER NAME(QM1) REMOTE(Y)\n", true},
      {"REMOTE without parentheses is no option", "SET MANAGER NAME(QM1) REMOTE YES\n", false},
      {"LIKE a manager not defined drops the statement", "SET MANAGER NAME(QM1) LIKE(QM0)\n" + next, true},
      {"NAME past 48 characters drops the statement", "SET MANAGER NAME(" + longName + ")\n" + next, true},
      {"NAME holding a blank drops the statement", "SET MANAGER NAME(Q M1)\n" + next, true},
      {"STATUS(DELETE) defines nothing", "SET MANAGER NAME(QM1) STATUS(DELETE)\n" + next, true},
      {"statement past 2,400 characters is refused", overlong + "  MAXEVENT(1)\n" + next, true},
      {"a manager defined again keeps the first", "SET MANAGER NAME(QM1)\nSET MANAGER NAME(QM1) REMOTE(YES)\n", false},
      {"a group named before", "SET GROUP NAME(G1) DEFAULT(YES)\nSET MANAGER GROUP(G1) REMOTE(YES)\n", true},
  };
  ExpectEach(cases);
}

// A manager defined in a file the command file includes is the agent's too.
TEST(IsRemote, included_files_are_read_where_they_are_included) {
  char included[] = "/tmp/vydinc.XXXXXX";
  int fd = mkstemp(included);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string include = std::string("PERFORM INCLUDE LIST(") + included + ")\n";
  std::ofstream(included, std::ios::trunc) << "SET MANAGER NAME(QM1) REMOTE(YES)\n";
  const Case remote[] = {
      {"remote manager in the included file", include + "SET MANAGER NAME(QM2)\n", true},
      {"after a statement the agent drops", "SET MANAGER LIKE(QM0)\n" + include, true},
  };
  ExpectEach(remote);
  std::ofstream(included, std::ios::trunc) << "SET MANAGER NAME(QM1)\n";
  const Case local[] = {{"local manager in the included file", include + "SET MANAGER NAME(QM2) REMOTE(YES)\n", false}};
  ExpectEach(local);
  unlink(included);
}

// The check is the agent's reading done quietly: nothing echoed or logged,
// and the configuration of the process that asks is left as it was.
TEST(IsRemote, the_check_writes_nothing_and_keeps_the_callers_configuration) {
  char path[] = "/tmp/vydcmd.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "SET AGENT NAME(AG1)\nSET MANAGER NAME(QM1) REMOTE(YES) BOGUS(1) HLQ(TOOLONGHLQ)\n";
  std::FILE* logged = std::tmpfile();
  ASSERT_NE(logged, nullptr);
  Log log(logged, logged);
  g_log = &log;
  GOZBaseContainer own;
  pGOZBaseContainer = &own;
  ConfigFacts::Reset();

  testing::internal::CaptureStdout();
  const bool remote = isRemote(path);
  const std::string echoed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(remote);
  EXPECT_EQ("", echoed);
  EXPECT_EQ(0L, std::ftell(logged));
  EXPECT_EQ(&own, pGOZBaseContainer);
  EXPECT_EQ(nullptr, own.FirstManager());
  EXPECT_FALSE(ConfigFacts::FirstManagerRemote());
  EXPECT_EQ("", ConfigFacts::AgentName());

  pGOZBaseContainer = nullptr;
  g_log = nullptr;
  std::fclose(logged);
  unlink(path);
}

// A file of zero bytes (a sparse file, say) is read no further than any
// other: the bound counts every byte, whatever the pieces hold.
TEST(IsRemote, reading_stops_at_4_mib_whatever_the_bytes) {
  const long kBound = 4L * 1024 * 1024;
  struct Content {
    const char* name;
    std::string prefix;
  } contents[] = {
      {"zero bytes", std::string(5 * 1024 * 1024, '\0')},
      {"comment lines", [] {
         std::string s;
         while (s.size() < 5u * 1024 * 1024) s += "* " + std::string(70, 'c') + "\n";
         return s;
       }()},
  };
  for (const Content& c : contents) {
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.prefix.data(), 1, c.prefix.size(), in);
    std::fputs("\nSET MANAGER REMOTE(YES)\n", in);
    std::rewind(in);
    EXPECT_FALSE(launcher::IsRemoteCommandStream(in)) << c.name;
    EXPECT_LE(std::ftell(in), kBound) << c.name;
    std::fclose(in);
  }
}

TEST(IsRemote, unreadable_file_counts_as_local_and_is_traced) {
  RAS1_CaptureStart();
  RAS1_CaptureReset();
  EXPECT_FALSE(isRemote("/nonexistent/vyd.cfg"));
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  EXPECT_NE(std::string::npos, trace.find("Invalid command file: /nonexistent/vyd.cfg")) << trace;
}

}  // namespace
