/*
 * Checks wildcard matching, from one mask up to the decision under which user id a take-action
 * command runs. Tables of masks and names drive the single mask and the mask list, and further
 * tests look at how a mask is cut into segments and what matching costs with many wildcards. A
 * list accepts a name as soon as one of its masks fits, and the take-action decision adds an
 * account setting to that. The queue name check is a separate function with wildcard rules of its
 * own. The tests share no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "config/VYD_Mask.h"
#include "config/VYD_MaskList.h"

namespace {

struct MaskCase {
  const char* mask;
  const char* name;
  bool matches;
};

// The edges are what matter here: an empty mask matches nothing, not even an empty name, while "*"
// matches both. A "?" takes exactly one character, so "A?" refuses "A" and "ABC". A mask has to
// cover the name to its end, so "A*B*K" fits "ABK" but not "ABKX".
const MaskCase kMaskCases[] = {
    {"*", "ANYTHING", true},
    {"*", "", true},
    {"", "", false},
    {"", "A", false},
    {"a*", "ABC", true},
    {"A?", "AB", true},
    {"A?", "A", false},
    {"A?", "ABC", false},
    {"A*B*K", "AXBYK", true},
    {"A*B*K", "ABK", true},
    {"A*B*K", "ABKX", false},
    {"*A", "AB", false},
    {"*A", "BA", true},
    {"AB", "AB", true},
    {"AB", "ABC", false},
    {"AB", "XAB", false},
    {"A?K", "ABK", true},
    {"A?K", "AK", false},
    {"**", "", true},
    {"**X", "ABX", true},
    {"?*", "", false},
    {"?*", "Z", true},
    {"*?", "", false},
    {"ops*", "OPS1", true},
    {"*ADMIN", "SYSADMIN", true},
    {"*ADMIN", "ADMINX", false},
    {"J?E", "joe", true},
};

TEST(VYD_Mask, matches_by_star_and_question_mark_ignoring_case) {
  for (const MaskCase& c : kMaskCases) {
    VYD_Mask mask(c.mask, VYD_Mask::kIgnoreCase);
    EXPECT_EQ(mask.comparison_2(c.name), c.matches)
        << "mask [" << c.mask << "] name [" << c.name << "]";
  }
}

TEST(VYD_Mask, exact_case_mode_regards_case_and_setText_rebuilds_segments) {
  VYD_Mask mask("ab*", 0);
  EXPECT_TRUE(mask.comparison_2("abX"));
  EXPECT_FALSE(mask.comparison_2("ABX"));
  // New text must also replace the segments built from the old one: "abX" matched "ab*" above and
  // has to fail against "X?Y" below.
  mask.setText("X?Y");
  EXPECT_TRUE(mask.comparison_2("XZY"));
  EXPECT_FALSE(mask.comparison_2("abX"));
  // Copied after setText, so the copy has to hold "X?Y" and not the text given to the constructor.
  VYD_Mask copy(mask);
  EXPECT_TRUE(copy.comparison_2("XqY"));
}

TEST(VYD_Mask, segments_split_stars_questions_and_literals) {
  VYD_Mask mask("A*B?K**", 1);
  mask.buildMaskSegments();
  // Neighbouring stars stay separate segments, so the trailing "**" yields two entries.
  const std::vector<std::string> expected = {"A", "*", "B", "?", "K", "*", "*"};
  EXPECT_EQ(mask.segments(), expected);
  EXPECT_TRUE(mask.matchesSegments("AxxBqK", 0));
  // The second argument is the segment to start from: index 2 is "B", so "BqK" is held against
  // "B?K**", whose last two stars match nothing.
  EXPECT_TRUE(mask.matchesSegments("BqK", 2));
}

// A matcher that goes back to every earlier star would try an astronomical number of ways to place
// 40 "*a" in 200 letters before giving up for want of a "b". With the last letter changed to "b"
// the same mask fits.
TEST(VYD_Mask, many_stars_against_long_name_finish_quickly) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  VYD_Mask mask(pattern.c_str(), 1);
  std::string name(200, 'a');
  EXPECT_FALSE(mask.comparison_2(name.c_str()));
  name.back() = 'b';
  EXPECT_TRUE(mask.comparison_2(name.c_str()));
}

// A requester's id is outside input and may be long; masks may hold many
// "*" and "?". Matching takes no more than the id's length times the mask's
// and no stack in proportion to either.
TEST(VYD_MaskList, long_ids_against_many_wildcards_finish_quickly) {
  const std::size_t longId = 1000000;
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  stars += "*b";
  const std::string questions(200000, '?');
  // Each text of question marks is paired with ids at its exact length or one short, as 200000
  // marks refuse 199999 letters. Between two stars they still fit 200000 letters, both stars
  // matching nothing. The last case needs the second mask of its list: 200000 marks plus "X" fit
  // 200001 letters "x", case being ignored.
  struct Case {
    std::string masks;
    std::string id;
    bool authorized;
  } cases[] = {
      {stars, std::string(longId, 'a'), false},
      {stars, std::string(longId - 1, 'a') + "b", true},
      {questions, std::string(200000, 'x'), true},
      {questions, std::string(199999, 'x'), false},
      {"*" + questions + "*", std::string(200000, 'x'), true},
      {"PAT," + questions + "X", std::string(200001, 'x'), true},
  };
  for (const Case& c : cases) {
    VYD_MaskList list;
    ASSERT_EQ(list.setup(c.masks.c_str()), 1);
    // Processor time, not the wall clock, which other load stretches.
    const std::clock_t t0 = std::clock();
    // The texts run to a million characters, so a failure prints the first 12 of the masks and the
    // length of the id.
    EXPECT_EQ(list.isAuthorized(c.id.c_str()), c.authorized) << c.masks.substr(0, 12) << " / " << c.id.size();
    EXPECT_LT(std::clock() - t0, 5 * CLOCKS_PER_SEC) << c.masks.substr(0, 12) << " / " << c.id.size();
  }
}

struct SplitCase {
  const char* text;
  std::vector<std::string> masks;
};

// A comma at the start of an item belongs to that item: ",PAT" stays one mask, and "PAT,,JOE"
// gives "PAT" and ",JOE". Blanks are not trimmed, so "A, B" gives " B".
TEST(VYD_MaskList, setup_splits_at_commas_keeping_blanks) {
  const SplitCase cases[] = {
      {"PAT,*ADMIN,J?E", {"PAT", "*ADMIN", "J?E"}},
      {",PAT", {",PAT"}},
      {"PAT,,JOE", {"PAT", ",JOE"}},
      {"A, B", {"A", " B"}},
      {"", {}},
      {"ONE", {"ONE"}},
  };
  for (const SplitCase& c : cases) {
    VYD_MaskList list;
    EXPECT_EQ(list.setup(c.text), 1);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < list.size(); ++i) got.push_back(list.at(i).text());
    EXPECT_EQ(got, c.masks) << "list [" << c.text << "]";
  }
  VYD_MaskList list;
  // Null counts as an empty text: setup succeeds, and the empty list authorizes nobody.
  EXPECT_EQ(list.setup(nullptr), 1);
  EXPECT_TRUE(list.isEmpty());
  EXPECT_FALSE(list.isAuthorized("ANY"));
}

TEST(VYD_MaskList, isAuthorized_accepts_a_name_any_mask_matches) {
  VYD_MaskList list;
  list.setup("PAT,*ADMIN,J?E");
  EXPECT_TRUE(list.isAuthorized("pat"));
  EXPECT_TRUE(list.isAuthorized("sysadmin"));
  EXPECT_TRUE(list.isAuthorized("JOE"));
  EXPECT_FALSE(list.isAuthorized("JOEY"));
  EXPECT_FALSE(list.isAuthorized("PATRICK"));
}

// Unlike VYD_Mask, this check stops at the first star, so "P*X" accepts "PAY" although no X
// follows, and an empty mask equals an empty name.
TEST(VYD_QNameMaskCheck, star_ends_comparison_question_mark_is_literal) {
  EXPECT_EQ(VYD_QNameMaskCheck("PAY*", "pay.in"), 1);
  EXPECT_EQ(VYD_QNameMaskCheck("PAY*", "PAY"), 1);
  EXPECT_EQ(VYD_QNameMaskCheck("PAY.IN", "pay.in"), 1);
  EXPECT_EQ(VYD_QNameMaskCheck("PAY.IN", "PAY.IN.X"), 0);
  EXPECT_EQ(VYD_QNameMaskCheck("PAY.IN", "PAY"), 0);
  EXPECT_EQ(VYD_QNameMaskCheck("A?K", "a?k"), 1);
  EXPECT_EQ(VYD_QNameMaskCheck("A?K", "ABK"), 0);
  EXPECT_EQ(VYD_QNameMaskCheck("P*X", "PAY"), 1);
  EXPECT_EQ(VYD_QNameMaskCheck("", ""), 1);
  EXPECT_EQ(VYD_QNameMaskCheck("", "A"), 0);
}

// A refusal leaves userId null; it is not read then, because the buffer is compared with its
// filler instead.
struct TakeActionCase {
  const char* authUsers;
  const char* account;
  const char* client;
  int result;
  const char* userId;  // expected buffer on success
};

// An empty user list admits anyone here, though an empty VYD_MaskList authorizes nobody. The
// account then picks the id: UIUSER the client's own, ZBAGENT an empty one, USER= the name after
// it. These words are case-sensitive, so "uiuser" is refused. A client id of 13 characters is
// refused even under ZBAGENT, where it would not be handed back.
TEST(VYD_MaskList, GetTakeActionUserID_decides_and_chooses_the_user_id) {
  const TakeActionCase cases[] = {
      {"", "", "anyone", 1, "anyone"},
      {"", "UIUSER", "anyone", 1, "anyone"},
      {"ADMIN*", "UIUSER", "admin1", 1, "admin1"},
      {"ADMIN*", "UIUSER", "guest", 0, nullptr},
      {"", "ZBAGENT", "anyone", 1, ""},
      {"", "USER=ops1", "anyone", 1, "ops1"},
      {"", "user=ops1", "anyone", 0, nullptr},
      {"", "uiuser", "anyone", 0, nullptr},
      {"", "OTHER", "anyone", 0, nullptr},
      // Ids of 12 characters fit; 13 never pass as their first 12.
      {"", "UIUSER", "ABCDEFGHIJKL", 1, "ABCDEFGHIJKL"},
      {"", "UIUSER", "ABCDEFGHIJKLM", 0, nullptr},
      {"ABCDEFGHIJKL*", "UIUSER", "ABCDEFGHIJKLM", 0, nullptr},
      {"", "ZBAGENT", "ABCDEFGHIJKLM", 0, nullptr},
      {"", "USER=ABCDEFGHIJKL", "me", 1, "ABCDEFGHIJKL"},
      {"", "USER=ABCDEFGHIJKLM", "me", 0, nullptr},
  };
  for (const TakeActionCase& c : cases) {
    VYD_MaskList list;
    char buf[13];
    // The filler makes an untouched buffer recognizable, and the closing null lets it be compared
    // as a string after a refusal.
    std::memset(buf, 'x', sizeof buf);
    buf[12] = '\0';
    int rc = list.GetTakeActionUserID(c.authUsers, c.account, c.client, buf, sizeof buf);
    EXPECT_EQ(rc, c.result) << c.authUsers << " / " << c.account << " / " << c.client;
    if (rc == 1)
      EXPECT_STREQ(buf, c.userId);
    else
      EXPECT_STREQ(buf, "xxxxxxxxxxxx") << "refusal must leave the buffer alone";
  }
}

}  // namespace
