// Statements whose physical line is longer than one read of 79 characters:
// a "-" that the split leaves at the end of a piece is part of a word, not a
// continuation mark.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ConfigTestSupport.h"
#include "config/GOZBaseContainer.h"
#include "config/GOZCIQAccessQueue.h"
#include "config/VYD_MaskList.h"

namespace {

class LineCut : public ConfigFixture {
 protected:
  // Reads `text` from a file, as the agent reads its command file.
  void ParseFile(const std::string& text) {
    char path[] = "/tmp/vyd-line-cut-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    parse_file(path);
    ::unlink(path);
  }
  void Read(const std::string& text, bool fromFile) {
    if (fromFile)
      ParseFile(text);
    else
      Parse(text);
  }
  // Access level the first manager's rules give `client` on PAY.IN.
  int MessageLevel(const char* client) {
    GOZCIQAccessQueue noGroupRules;
    char id[13] = "";
    int level = 0;
    GOZCIQAccessQueue::MsgAuthorize(11, noGroupRules, C().managers.at(0)->qaccess, "PAY.IN", client, id, level);
    return level;
  }
  // Whether `client` may run a take-action command on the first manager.
  bool MayAct(const char* client) {
    const GOZCISettings& s = C().managers.at(0)->settings;
    char id[13] = "";
    VYD_MaskList list;
    return list.GetTakeActionUserID(s.szActionAuthUsers, s.szActionAccount, client, id, sizeof id) == 1;
  }
};

// `head`, blanks, then `rest`, so that the first 79-character piece ends
// after `keep` characters of `rest`.
std::string Split(const std::string& head, const std::string& rest, std::size_t keep) {
  return head + std::string(79 - head.size() - keep, ' ') + rest + "\n";
}

TEST_F(LineCut, user_list_split_after_a_dash_admits_nobody_else) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"dash ends the piece",
       Split("SET QACCESS NAME(PAY*)",
             "MSGAUTHUSERS(ops-admin) MSGACCESS(DATA) MSGACCOUNT(UIUSER) MGRNAME(QM1)", 17)},
      {"the piece ends in a lone dash",
       Split("SET QACCESS NAME(PAY*)",
             "MSGAUTHUSERS(ops -admin) MSGACCESS(DATA) MSGACCOUNT(UIUSER) MGRNAME(QM1)", 18)},
      {"the piece's last word begins with a dash",
       Split("SET QACCESS NAME(PAY*)",
             "MSGAUTHUSERS(ops -admin) MSGACCESS(DATA) MSGACCOUNT(UIUSER) MGRNAME(QM1)", 19)},
  };
  for (const Case& c : cases) {
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fromFile ? ", from a file" : ", from a buffer"));
      TearDown();
      SetUp();
      Read("SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n" + c.text, fromFile);
      ASSERT_EQ(C().managers.size(), 1u);
      EXPECT_EQ(MessageLevel("admin"), kMsgAccessNone);
      EXPECT_EQ(MessageLevel("dmin"), kMsgAccessNone);
      EXPECT_EQ(MessageLevel("ops"), kMsgAccessNone);
    }
  }
}

TEST_F(LineCut, action_users_split_after_a_dash_admit_nobody_else) {
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "from a file" : "from a buffer");
    TearDown();
    SetUp();
    Read("SET MANAGER NAME(QM1) -\n" + Split("  ACTIONACCOUNT(UIUSER)", "ACTIONAUTHUSERS(ops-admin,dev1)", 20),
         fromFile);
    ASSERT_EQ(C().managers.size(), 1u);
    EXPECT_FALSE(MayAct("admin"));
    EXPECT_FALSE(MayAct("ops"));
    EXPECT_FALSE(MayAct("dev1"));
  }
}

TEST_F(LineCut, a_dash_in_the_last_column_still_continues) {
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "from a file" : "from a buffer");
    TearDown();
    SetUp();
    // The split falls after the "-", before the line end or a blank.
    Read(Split("SET MANAGER NAME(QM1)", "REMOTE(YES)-", 12) + "ACTIVE(NO)\n" +
             Split("SET MANAGER NAME(QM2)", "- ", 1) + "REMOTE(YES)\n",
         fromFile);
    ASSERT_EQ(C().managers.size(), 2u);
    EXPECT_EQ(C().managers[0]->iRemote, 1);
    EXPECT_EQ(C().managers[0]->iActive, 0);
    EXPECT_EQ(C().managers[1]->iRemote, 1);
    EXPECT_TRUE(Messages().empty());
  }
}

}  // namespace
