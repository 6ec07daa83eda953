/*
 * Checks the queue access rules in three layers: editing a rule list by key, testing one rule
 * against a request, and MsgAuthorize, which draws a level and a user id from a group list and a
 * manager list. Rule builds the entries for the list tests, while the single-rule test passes the
 * same kind of fields as plain strings. The tests share no state, as each builds its own lists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/GOZCIQAccessQueue.h"
#include "config/GOZCISetQAccess.h"

namespace {

// The texts are copied without a length check, so each literal passed in must fit its field in
// GOZCISetQAccess.
GOZCISetQAccess Rule(const char* qname, const char* users, const char* account,
                     int level) {
  GOZCISetQAccess r;
  std::strcpy(r.strQName, qname);
  std::strcpy(r.strMsgAuthUsers, users);
  std::strcpy(r.strMsgAccount, account);
  r.iMsgAccess = level;
  return r;
}

TEST(GOZCIQAccessQueue, insert_modify_remove_by_mask_and_user_list) {
  GOZCIQAccessQueue q;
  EXPECT_EQ(q.insert(Rule("PAY*", "ops*", "UIUSER", 7)), 1);
  // Queue mask and user list together form the key. Account and level are not part of it, so this
  // is a duplicate: insert returns 0 and the stored level stays 7.
  EXPECT_EQ(q.insert(Rule("PAY*", "ops*", "ZBAGENT", 3)), 0);
  EXPECT_EQ(q.at(0).iMsgAccess, 7);

  // With the key already present, modify replaces account and level in place, so the size stays 1.
  q.modify(Rule("PAY*", "ops*", "ZBAGENT", 3));
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.at(0).iMsgAccess, 3);
  EXPECT_STREQ(q.at(0).strMsgAccount, "ZBAGENT");

  q.modify(Rule("PAY*", "OPS*", "UIUSER", 5));  // user list differs by case
  // No stored key equals this one, so modify added an entry instead of replacing one.
  EXPECT_EQ(q.size(), 2u);

  int found = 0;
  // find returns the index of the entry with this key, here 1. On a miss it returns the size, here
  // 2, so found must be checked before the index is used.
  EXPECT_EQ(q.find(Rule("PAY*", "OPS*", "", 1), found), 1u);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(q.find(Rule("X", "Y", "", 1), found), 2u);
  EXPECT_EQ(found, 0);

  // The account given here is empty and the level differs, yet the rule goes, since only the key
  // counts. The OPS* rule then moves from index 1 to 0.
  EXPECT_EQ(q.remove(Rule("PAY*", "ops*", "", 1)), 1);
  EXPECT_EQ(q.remove(Rule("PAY*", "ops*", "", 1)), 0);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_STREQ(q.at(0).strMsgAuthUsers, "OPS*");

  GOZCIQAccessQueue copy;
  copy.Assignment(q);
  // Assigning a list to itself must keep its entries; clearing the target before copying would
  // lose them.
  copy.Assignment(copy);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_NE(&copy.at(0), &q.at(0));
  EXPECT_STREQ(copy.at(0).strQName, "PAY*");
}

TEST(VYD_MsgManipulateAuthCheckItem, account_forms_choose_the_user_id) {
  char buf[13];
  // The account word matches in any case. UIUSER yields the client's own id, ZBAGENT an empty one,
  // and USER= the id after the sign with its case kept.
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "ops*", "uiuser", "PAY.IN", "ops1", buf, 13), 1);
  EXPECT_STREQ(buf, "ops1");
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "ops*", "zbagent", "PAY.IN", "ops1", buf, 13), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "ops*", "user=Batch1", "PAY.IN", "ops1", buf, 13), 1);
  EXPECT_STREQ(buf, "Batch1");
  // Each refusal has one cause: an unknown account form, a queue outside the mask, a client
  // outside the user list, and an empty user list, which matches nobody.
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "ops*", "BOGUS", "PAY.IN", "ops1", buf, 13), 0);
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "ops*", "UIUSER", "ORDERS", "ops1", buf, 13), 0);
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "ops*", "UIUSER", "PAY.IN", "guest", buf, 13), 0);
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "", "UIUSER", "PAY.IN", "ops1", buf, 13), 0);
  // An id that does not fit is not cut to one that does.
  EXPECT_EQ(VYD_MsgManipulateAuthCheckItem("PAY*", "*", "USER=ABCDEFGHIJKLM", "PAY.IN", "ops1", buf, 13), 0);
}

struct DecisionCase {
  const char* what;
  // In the table, 11 makes the rule lists decide; 1, 3, 5, 7 and 9 are fixed levels that come back
  // unchanged for an id that fits.
  int managerAccess;
  const char* queue;
  const char* client;
  int level;
  const char* userId;
  int result;
};

// Group rules count only when no manager rule applies. PAY.OUT for ops9 gets 7 from the manager's
// PAY* rule, although the group's PAY* rule says 1. Among applying manager rules the lowest level
// wins and brings its account along: PAY.IN for ops1 matches 7 and 5, giving 5 and payops.
TEST(GOZCIQAccessQueue, MsgAuthorize_per_access_level_and_rule_lists) {
  GOZCIQAccessQueue managerRules;
  managerRules.modify(Rule("PAY*", "ops*", "UIUSER", 7));
  managerRules.modify(Rule("PAY.IN", "ops1", "USER=payops", 5));
  managerRules.modify(Rule("AGENT.Q", "*", "ZBAGENT", 9));
  GOZCIQAccessQueue groupRules;
  groupRules.modify(Rule("PAY*", "*", "UIUSER", 1));
  groupRules.modify(Rule("ORDERS", "*", "UIUSER", 9));

  const DecisionCase cases[] = {
      {"level DESC ignores the rules", 3, "PAY.IN", "anyone", 3, "anyone", 1},
      {"level NONE", 1, "PAY.IN", "ops1", 1, "ops1", 1},
      {"level RETRY", 5, "X", "u", 5, "u", 1},
      {"level DATA", 7, "X", "u", 7, "u", 1},
      {"level DELETE", 9, "X", "u", 9, "u", 1},
      {"lowest level of the applying rules wins", 11, "PAY.IN", "ops1", 5, "payops", 1},
      {"only the wider rule applies", 11, "PAY.IN", "ops2", 7, "ops2", 1},
      {"manager rule hides lower group rule", 11, "PAY.OUT", "ops9", 7, "ops9", 1},
      {"group rule when no manager rule applies", 11, "ORDERS", "clerk", 9, "clerk", 1},
      {"group rule applies to others", 11, "PAY.X", "clerk", 1, "clerk", 1},
      {"no rule at all gives NONE", 11, "OTHER", "clerk", 1, "clerk", 1},
      {"ZBAGENT comes back as one blank", 11, "AGENT.Q", "clerk", 9, " ", 1},
      {"trailing blanks removed", 3, "Q", "ABCDEFGHIJKL   ", 3, "ABCDEFGHIJKL", 1},
      {"13 characters refused", 3, "Q", "ABCDEFGHIJKLM", 1, "", 0},
      {"13 characters refused under rules", 11, "PAY.IN", "ops1ABCDEFGHI", 1, "", 0},
  };
  for (const DecisionCase& c : cases) {
    char userId[13];
    // These start values appear in no expected result, so a case passes only if MsgAuthorize
    // writes both outputs, even when it refuses.
    std::strcpy(userId, "unchanged");
    int level = -1;
    int rc = GOZCIQAccessQueue::MsgAuthorize(c.managerAccess, groupRules, managerRules,
                                             c.queue, c.client, userId, level);
    EXPECT_EQ(rc, c.result) << c.what;
    EXPECT_EQ(level, c.level) << c.what;
    EXPECT_STREQ(userId, c.userId) << c.what;
  }
}

// A restricting rule that cannot be carried out (its account names an id
// too long to act under, or is no account form at all) still restricts.
TEST(GOZCIQAccessQueue, unusable_rule_denies_instead_of_being_skipped) {
  for (const char* account : {"USER=PAYROLLCLERK1", "NOBODY"}) {
    GOZCIQAccessQueue rules;
    rules.modify(Rule("PAY*", "ops*", account, 1));
    // This catch-all exposes a skipped rule: PAY.IN would then get 9 instead of 1. ORDERS lies
    // outside PAY*, so it still gets 9.
    rules.modify(Rule("*", "*", "UIUSER", 9));
    char userId[13] = "";
    int level = -1;
    EXPECT_EQ(GOZCIQAccessQueue::MsgAuthorize(11, GOZCIQAccessQueue(), rules, "PAY.IN", "ops1", userId, level), 1);
    EXPECT_EQ(level, 1) << account;
    EXPECT_EQ(GOZCIQAccessQueue::MsgAuthorize(11, GOZCIQAccessQueue(), rules, "ORDERS", "ops1", userId, level), 1);
    EXPECT_EQ(level, 9) << account;
  }
}

// Alone, such a rule grants nothing either, whatever level it names; an
// account that would leave the request without a user is no account.
TEST(GOZCIQAccessQueue, a_lone_unusable_rule_grants_nothing) {
  for (const char* account : {"USER=PAYROLLCLERK1", "NOBODY", "USER=", "USER= ops1"}) {
    GOZCIQAccessQueue rules;
    rules.modify(Rule("PAY*", "ops*", account, 9));
    char userId[13] = "";
    int level = -1;
    // The result is still 1 here, because the denial is expressed by level 1. Result 0 is what the
    // table above expects for a client id that is too long.
    EXPECT_EQ(GOZCIQAccessQueue::MsgAuthorize(11, GOZCIQAccessQueue(), rules, "PAY.IN", "ops1", userId, level), 1);
    EXPECT_EQ(level, 1) << account;
  }
}

TEST(GOZCIQAccessQueue, Authrize_leaves_outputs_alone_when_no_rule_applies) {
  GOZCIQAccessQueue rules;
  rules.modify(Rule("PAY*", "ops*", "UIUSER", 7));
  char userId[13] = "keep";
  int level = 42;
  // A caller must look at the result first, since after 0 both outputs still hold their earlier
  // values.
  EXPECT_EQ(rules.Authrize("ORDERS", "ops1", userId, level), 0);
  EXPECT_STREQ(userId, "keep");
  EXPECT_EQ(level, 42);
  EXPECT_EQ(rules.Authrize("PAY.IN", "ops1", userId, level), 1);
  EXPECT_EQ(level, 7);
}

}  // namespace
