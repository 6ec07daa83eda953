// Reading the queue manager's kind from a command file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "juv/ras1.h"
#include "launcher/isRemote.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  bool remote;
};

TEST(IsRemote, first_set_manager_statement_decides) {
  const std::string longName(90, 'N');
  const Case cases[] = {
      {"remote yes", "SET MANAGER NAME(QM1) REMOTE(YES)\n", true},
      {"keywords in any case", "set Manager name(QM1) remote(yes)\n", true},
      {"blanks and commas", "SET MANAGER,NAME=QM1, REMOTE YES\n", true},
      {"remote no", "SET MANAGER NAME(QM1) REMOTE(NO)\n", false},
      {"no remote keyword", "SET MANAGER NAME(QM1)\n", false},
      {"continued onto the next line",
       "SET MANAGER NAME(QM1) -\n   REMOTE(YES)\n", true},
      {"continuation mark ends the line's reading",
       "SET MANAGER NAME(QM1) - REMOTE(YES)\n  DEFAULT(X)\n", false},
      {"decision after a continued REMOTE", "SET MANAGER REMOTE -\n(YES)\n", true},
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
  };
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

TEST(IsRemote, unreadable_file_counts_as_local_and_is_traced) {
  RAS1_CaptureStart();
  RAS1_CaptureReset();
  EXPECT_FALSE(isRemote("/nonexistent/vyd.cfg"));
  std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  EXPECT_NE(std::string::npos, trace.find("Invalid command file: /nonexistent/vyd.cfg")) << trace;
}

}  // namespace
