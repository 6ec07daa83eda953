// Command-file text in, container state and logged messages out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/CommandFile.h"
#include "config/ConfigStatements.h"
#include "config/GOZBaseContainer.h"
#include "foundation/TolvaExceptionHandler.h"

namespace {

// Finds a manager by walking the container's list and comparing names byte for byte, so "qm1" and
// "QM1" are different names here even though keywords in a command file ignore case. The result is
// null when the name was not stored, which is why most checks assert on it before reading a field.
const GOZCISetManager* Mgr(const GOZBaseContainer& c, const char* name) {
  for (const GOZCISetManager* m : c.managers)
    if (std::strcmp(m->szName, name) == 0) return m;
  return nullptr;
}

// Same exact, case-sensitive search over the groups. A null result is also how the cases show that
// a refused SET GROUP left no record behind.
const GOZCISetGroup* Grp(const GOZBaseContainer& c, const char* name) {
  for (const GOZCISetGroup* g : c.groups)
    if (std::strcmp(g->szName, name) == 0) return g;
  return nullptr;
}

// Takes the list as an argument because a queue definition sits both in its owner's list and in
// the container's own. The mask is compared as plain text: "PAY*" would match an entry stored as
// "PAY*", not the queues it covers.
const GOZCISetQueue* Queue(const std::vector<GOZCISetQueue*>& list, const char* mask) {
  for (const GOZCISetQueue* q : list)
    if (std::strcmp(q->szQueueMask, mask) == 0) return q;
  return nullptr;
}

// One row of the table: `text` is parsed by a fresh container, the logged messages must then equal
// `messages`, and `check` looks at the resulting state. To add a case, append a row; no row may
// count on what an earlier one defined.
struct FileCase {
  const char* name;
  std::string text;
  // The whole vector is compared, so an empty list asserts that nothing was logged, and one extra,
  // missing or reordered message fails the case. Double blanks and trailing blanks inside the
  // texts count too.
  std::vector<std::string> messages;  // exact, in order
  // May be null when the messages say everything, as in "unknown_statements"; the test loop looks
  // before calling it.
  std::function<void(const GOZBaseContainer&)> check;
};

// One character past the 48 that queue, manager and model queue names may have. Paired with
// 48-character names elsewhere in the table, it shows both sides of the limit.
const std::string k49(49, 'Q');

// One line of `head`, blanks and `option`, so long that the reader's first
// 79-character piece ends after `keep` characters of `option`.
std::string CutLine(const std::string& head, const std::string& option, std::size_t keep) {
  // With the 23-character head "SET MANAGER REMOTE(YES)" and keep 12 this pads 79 - 23 - 12 = 44
  // blanks, so the first piece ends in "NAME(QM.PROD" and "UCTION)" starts the next. head.size() +
  // keep must not exceed 79: the subtraction is unsigned and would wrap to a huge blank count.
  return head + std::string(79 - head.size() - keep, ' ') + option + "\n";
}

// Builds the whole table anew at each call. The lambdas capture nothing and get the container as
// an argument, because the fixture replaces its state between cases and a kept reference could go
// stale.
std::vector<FileCase> Cases() {
  return {
      {"empty_file_keeps_defaults", "", {}, [](const GOZBaseContainer& c) {
         // A container starts with one group, DEFAULT, at index 0, and later cases rely on that
         // index. A failing ASSERT leaves just this lambda, so the loop in the test still goes on
         // to the next case.
         ASSERT_EQ(c.groups.size(), 1u);
         EXPECT_STREQ(c.groups[0]->szName, "DEFAULT");
         EXPECT_TRUE(c.managers.empty());
         // -1 stands for "no sampling interval given"; it is also what remains after a SAMPINT
         // value that cannot be used, when the message says that monitoring is not initiated.
         EXPECT_EQ(c.iSampInt, -1);
         EXPECT_EQ(c.iSvrConn, 1);
         EXPECT_EQ(c.iHistory, 0);
         EXPECT_EQ(c.iEventLogSize, 10);
         EXPECT_EQ(c.EventLogDir(), nullptr);
       }},
      {"lone_minus_joins_next_line",
       "SET MANAGER NAME(QM1) -\n   REMOTE(YES)\n", {},
       [](const GOZBaseContainer& c) {
         // The pointer must be checked with ASSERT, not EXPECT: the next line reads through it and
         // would crash the whole run instead of failing one case.
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 1);
       }},
      {"minus_mid_line_ignores_rest_of_line",
       "SET MANAGER NAME(QM1) - REMOTE(YES)\nACTIVE(NO)\n", {},
       [](const GOZBaseContainer& c) {
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         // A minus standing alone ends the reading of its line, so REMOTE(YES) behind it never
         // becomes an option and the flag stays 0. The statement still continues, which the
         // ACTIVE(NO) from the next line shows.
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 0);
         EXPECT_EQ(Mgr(c, "QM1")->iActive, 0);
       }},
      {"word_ending_in_minus_continues_and_counts",
       "SET MANAGER NAME(QM1) REMOTE(YES)-\nACTIVE(NO)\n", {},
       [](const GOZBaseContainer& c) {
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         // Here the minus is glued to the word. It is taken off and the word still counts, so
         // REMOTE(YES) is in force, unlike text that follows a lone minus.
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 1);
         EXPECT_EQ(Mgr(c, "QM1")->iActive, 0);
       }},
      {"comment_inside_continuation_does_not_end_statement",
       "SET MANAGER NAME(QM1) -\n* a comment\n\nREMOTE(YES)\n", {},
       [](const GOZBaseContainer& c) {
         // Neither the comment line nor the empty line ends or adds to the statement. If either
         // ended it, REMOTE(YES) would be read as a statement of its own and logged as an invalid
         // command.
         ASSERT_EQ(c.managers.size(), 1u);
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 1);
       }},
      {"long_line_is_read_in_79_character_pieces",
       "SET MANAGER NAME(QM1)" + std::string(79 - 21, ' ') + "REMOTE(YES)\n",
       {"VYDMI141E Invalid command: REMOTE(YES) "},
       [](const GOZBaseContainer& c) {
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         // The head has 21 characters and 58 blanks follow, 79 together, so REMOTE(YES) begins the
         // second piece. No minus joins the pieces, so it is taken as a separate statement and
         // refused, while the manager from the first piece stands with its default.
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 0);
       }},
      {"parentheses_glue_keyword_and_value",
       "SET MANAGER NAME (QM1) REMOTE( YES ) NICKNAME ( NICK )\n", {},
       [](const GOZBaseContainer& c) {
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 1);
         // Blanks before "(", after it and before ")" all vanish, so "NICKNAME ( NICK )" is read
         // as NICKNAME(NICK) and the stored value carries no blanks.
         EXPECT_STREQ(Mgr(c, "QM1")->szNickname, "NICK");
       }},
      {"carriage_returns_separate_words",
       "SET MANAGER NAME(QM1) -\r\nREMOTE(YES)\r\nPERFORM STARTMON SAMPINT(30)\r\n", {},
       [](const GOZBaseContainer& c) {
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         // The carriage return after the minus must count as a separator. Were it part of the
         // word, the minus would no longer stand last and REMOTE(YES) would not join the
         // statement.
         EXPECT_EQ(Mgr(c, "QM1")->iRemote, 1);
         EXPECT_EQ(c.iSampInt, 30);
       }},
      {"byte_order_mark_before_the_first_statement_is_skipped",
       "\xEF\xBB\xBFSET MANAGER NAME(QM1)\r\nPERFORM STARTMON SAMPINT(30)\r\n", {},
       [](const GOZBaseContainer& c) {
         // The three bytes before SET must go before the first word is compared; left in place
         // they would make it an unknown command and the manager would be missing, with a message
         // where none is expected.
         ASSERT_EQ(c.managers.size(), 1u);
         EXPECT_STREQ(c.managers[0]->szName, "QM1");
       }},
      {"keywords_match_by_prefix_and_ignore_case",
       "set man name(qm1) rem(yes) maxe(77)\nset gr name(g1) aggr(3)\n"
       "perform startm samp(15)\n", {},
       [](const GOZBaseContainer& c) {
         // Only the keywords are matched loosely: "man", "rem" and "maxe" are enough for MANAGER,
         // REMOTE and MAXEVENT. The value keeps its case, so the manager has to be looked up as
         // "qm1".
         ASSERT_NE(Mgr(c, "qm1"), nullptr);
         EXPECT_EQ(Mgr(c, "qm1")->iRemote, 1);
         EXPECT_EQ(Mgr(c, "qm1")->settings.iMaxEvent, 77);
         ASSERT_NE(Grp(c, "g1"), nullptr);
         EXPECT_EQ(Grp(c, "g1")->settings.iAggrHist, 3);
         EXPECT_EQ(c.iSampInt, 15);
       }},
      {"prepare_comma_and_space_keep_multi_word_values",
       "SET MANAGER NAME(QM1) ACTIONAUTHUSERS(ADMIN1, ADMIN2) -\n"
       "  ACTIONACCOUNT(USER= ops1)\n"
       "SET MANAGER NAME(QM2) actionauthusers(admin1, admin2) -\n"
       "  ACTIONACCOUNT(user=Ops2)\n",
       {"VYDMI132E SET MANAGER option admin2) is invalid:  unknown"},
       [](const GOZBaseContainer& c) {
         ASSERT_NE(Mgr(c, "QM1"), nullptr);
         // The separator between the two users is put back as a comma before the statement is
         // split into options. That is needed because commas and blanks both separate words, and
         // the list would otherwise fall apart into "ADMIN1" and an unknown word.
         EXPECT_STREQ(Mgr(c, "QM1")->settings.szActionAuthUsers, "ADMIN1,ADMIN2");
         EXPECT_STREQ(Mgr(c, "QM1")->settings.szActionAccount, "USER=ops1");
         ASSERT_NE(Mgr(c, "QM2"), nullptr);
         // The repair of multi-word values looks for the keyword in capitals. In small letters
         // ACTIONAUTHUSERS is still recognised as an option, but its value stops at the first
         // word, and "admin2)" is left over and reported as unknown.
         EXPECT_STREQ(Mgr(c, "QM2")->settings.szActionAuthUsers, "admin1");
         // This account has no blank after "user=", so it is one word already and needs no repair;
         // its case is kept as written.
         EXPECT_STREQ(Mgr(c, "QM2")->settings.szActionAccount, "user=Ops2");
       }},
      {"qdeftype_pairs_and_single_values",
       "SET MANAGER NAME(QM1)\n"
       "SET QUEUE NAME(A) MGRNAME(QM1) QDEFTYPE(PERMDYN,TEMPDYN)\n"
       "SET QUEUE NAME(B) MGRNAME(QM1) QDEFTYPE(TEMPDYN PERMDYN)\n"
       "SET QUEUE NAME(C) MGRNAME(QM1) QDEFTYPE(PREDEFINED,PERMDYN,TEMPDYN)\n"
       "SET QUEUE NAME(D) MGRNAME(QM1) QDEFTYPE(ALL)\n"
       "SET QUEUE NAME(E) MGRNAME(QM1) QDEFTYPE(TEMPDYN,TEMPDYN)\n"
       "SET QUEUE NAME(F) MGRNAME(QM1) QDEFTYPE(PERMDYN) STATISTICS(YES)\n"
       "SET QUEUE NAME(G) MGRNAME(QM1)\n"
       "SET QUEUE NAME(H) MGRNAME(QM1) QDEFTYPE(TEMPDYN,PREDEFINED)\n"
       "SET QUEUE NAME(I) MGRNAME(QM1) QDEFTYPE(ALL,PERMDYN)\n"
       "SET QUEUE NAME(J) MGRNAME(QM1) QDEFTYPE(BOGUS)\n",
       {"VYDMI144E SET QUEUE option TEMPDYN) is invalid. Reason: unknown or not specified",
        "VYDMI144E SET QUEUE option TEMPDYN) is invalid. Reason: unknown or not specified",
        "VYDMI144E SET QUEUE option ALL is invalid. Reason: QDEFTYPE ERROR ON MULTIPLE "
        "SELECTIONS. Not a valid combination of parameters",
        "VYDMI144E SET QUEUE option BOGUS is invalid. Reason: for QDEFTYPE. Specify "
        "PREDEFINED|PERMDYN|TEMPDYN|ALL"},
       [](const GOZBaseContainer& c) {
         const auto& l = Mgr(c, "QM1")->queueDefs;
         // Every statement of the ten creates its queue, including those whose QDEFTYPE was
         // reported. A bad option costs the option, not the definition.
         ASSERT_EQ(l.size(), 10u);
         const struct { const char* mask; int types; int stats; } want[] = {
             {"A", 3, 0}, {"B", 3, 0}, {"C", 6, 0}, {"D", 7, 0}, {"E", 1, 0},
             {"F", 2, 1}, {"G", 4, 0}, {"H", 5, 0}, {"I", 4, 0}, {"J", 4, 0}};
         for (const auto& w : want) {
           ASSERT_NE(Queue(l, w.mask), nullptr) << w.mask;
           EXPECT_EQ(Queue(l, w.mask)->iDefTypes, w.types) << w.mask;
           // F sets STATISTICS right after a single QDEFTYPE value. Looking at the next word for a
           // second type must not swallow that word when it turns out to be another option.
           EXPECT_EQ(Queue(l, w.mask)->iStatistics, w.stats) << w.mask;
         }
         // The container's own list holds the queues of its managers and groups as well, so it has
         // to grow together with the owner's list.
         EXPECT_EQ(c.queueDefs.size(), 10u);
       }},
      {"group_reapplies_earlier_options_and_like_copies",
       "SET GROUP NAME(G1) AGGRHIST(30) MAXEVENT(50)\n"
       "SET MANAGER NAME(QM1) AGGRHIST(99) GROUP(G1)\n"
       "SET MANAGER NAME(QM2) LIKE(QM1) MAXEVENT(7)\n"
       "SET MANAGER NAME(QM3) GROUP(NOPE)\n"
       "SET GROUP NAME(G2) LIKE(G1) RETAINHIST(5)\n"
       "SET GROUP NAME(G3) LIKE(NOPE)\n"
       "SET MANAGER NAME(QM4) LIKE(NOPE)\n",
       {"VYDMI132E SET MANAGER option NOPE is invalid: GROUP names no group defined before "
        "it; the default group's values are used",
        "VYDMI131E LIKE GROUP NOPE was not defined. Command ignored",
        "VYDMI134E LIKE MANAGER NOPE was not defined. Command ignored"},
       [](const GOZBaseContainer& c) {
         const GOZCISetManager* qm1 = Mgr(c, "QM1");
         ASSERT_NE(qm1, nullptr);
         // GROUP(G1) comes after AGGRHIST(99) and copies the group's values over the manager's, 30
         // included. The options read earlier in the statement are then applied again, so 99 wins
         // whatever the order in which they are written.
         EXPECT_EQ(qm1->settings.iAggrHist, 99);
         // MAXEVENT is not in the manager's statement, so the group's 50 stays.
         EXPECT_EQ(qm1->settings.iMaxEvent, 50);
         // The group's own value is kept beside the effective one: inherited has 30 while settings
         // has 99.
         EXPECT_EQ(qm1->inherited.iAggrHist, 30);
         EXPECT_STREQ(qm1->szGroupName, "G1");
         const GOZCISetManager* qm2 = Mgr(c, "QM2");
         ASSERT_NE(qm2, nullptr);
         // LIKE copies the effective settings of QM1, so QM2 gets 99 and not the 30 of their
         // group. MAXEVENT(7) follows LIKE and replaces the copied 50.
         EXPECT_EQ(qm2->settings.iAggrHist, 99);
         EXPECT_EQ(qm2->settings.iMaxEvent, 7);
         EXPECT_STREQ(qm2->szGroupName, "G1");
         const GOZCISetManager* qm3 = Mgr(c, "QM3");
         ASSERT_NE(qm3, nullptr);
         // An unknown GROUP is reported, yet the manager is still created, with the default
         // group's values and name. An unknown LIKE is stricter: the whole command is dropped, as
         // QM4 and G3 show.
         EXPECT_EQ(qm3->settings.iAggrHist, 15);
         EXPECT_STREQ(qm3->szGroupName, "DEFAULT");
         EXPECT_EQ(Mgr(c, "QM4"), nullptr);
         const GOZCISetGroup* g2 = Grp(c, "G2");
         ASSERT_NE(g2, nullptr);
         EXPECT_EQ(g2->settings.iAggrHist, 30);
         EXPECT_EQ(g2->settings.iRetainHist, 5);
         EXPECT_EQ(Grp(c, "G3"), nullptr);
       }},
      {"default_group_takes_new_values_and_name",
       "SET GROUP NAME(G1) DEFAULT(YES) AGGRHIST(30)\n"
       "SET MANAGER NAME(QM1)\n"
       "SET QUEUE NAME(PAY*) GROUP(G1)\n",
       {},
       [](const GOZBaseContainer& c) {
         // DEFAULT(YES) with a new name does not add a second default group; the record at index 0
         // takes over the name and the values. Later managers without a GROUP therefore get
         // AGGRHIST 30, and GROUP(G1) finds this same record.
         EXPECT_STREQ(c.groups[0]->szName, "G1");
         EXPECT_EQ(c.groups[0]->iDefault, 1);
         EXPECT_EQ(Mgr(c, "QM1")->settings.iAggrHist, 30);
         EXPECT_STREQ(Mgr(c, "QM1")->szGroupName, "G1");
         ASSERT_EQ(c.groups[0]->queueDefs.size(), 1u);
         EXPECT_STREQ(c.groups[0]->queueDefs[0]->szQueueMask, "PAY*");
       }},
      {"eventq_resets_unnamed_queues_to_defaults",
       "SET MANAGER NAME(QM1)\n"
       "SET EVENTQIN MGRNAME(QM1) QMGRQ(MY.QMGR) CHANNELQ(MY.CHL)\n"
       "SET EVENTQIN MGRNAME(QM1) QMGRQ(MY.Q2)\n"
       "SET EVENTQOUT MGRNAME(QM1) QMGRQ(COPY.Q) PERFMQ(COPY.P)\n"
       "SET EVENTQOUT MGRNAME(QM1) QMGRQ(COPY.Q2)\n"
       "SET EVENTQIN GROUP(DEFAULT) MGRNAME(QM1) LOGGERQ(G.LOG)\n"
       "SET EVENTQIN GROUP() QMGRQ(X)\n"
       "SET EVENTQOUT QMGRQ(X)\n"
       "SET EVENTQIN MGRNAME(NOPE)\n"
       "SET EVENTQIN MGRNAME(QM1) BOGUS(1) CONFIGQ() junk\n",
       {"VYDMI180E SET EVENTQIN option MGRNAME or GROUP have been defined before. is "
        "invalid: this MGRNAME is ignored",
        "VYDMI180E SET EVENTQIN option GROUP is invalid:  value not specified",
        "VYDMI158E No MGRNAME or GROUP defined for for SET EVENTQ, OUT is ignored",
        "VYDMI186E SET EVENTQIN refers to a MGRNAME  NOPE that does not exist. SET "
        "EVENTQIN ignored",
        "VYDMI181E SET EVENTQIN BOGUS is not supported",
        "VYDMI180E SET EVENTQIN option CONFIGQ is invalid:  value not specified",
        "VYDMI180E SET EVENTQIN option junk is invalid: unknown or not spcified"},
       [](const GOZBaseContainer& c) {
         const GOZCISettings& s = Mgr(c, "QM1")->settings;
         // The value went from MY.QMGR to MY.Q2 and ends at the default. Each SET EVENTQIN sets
         // every queue it does not name back to its default, and the final statement for QM1 names
         // no QMGRQ, only an unknown option and an empty one.
         EXPECT_STREQ(s.szEventQ[kEvtQmgr], "SYSTEM.ADMIN.QMGR.EVENT");  // last one
         // MY.CHL was lost already at the second statement, which named QMGRQ alone.
         EXPECT_STREQ(s.szEventQ[kEvtChannel], "SYSTEM.ADMIN.CHANNEL.EVENT");
         EXPECT_STREQ(s.szEventCopyQ[kEvtQmgr], "COPY.Q2");
         // For SET EVENTQOUT the default is an empty name, so COPY.P disappears when the second
         // statement leaves PERFMQ out.
         EXPECT_STREQ(s.szEventCopyQ[kEvtPerfm], "");
         // The statement names GROUP first and MGRNAME second. The first owner is kept and the
         // second one reported, so the logger queue lands in the group and leaves QM1 alone.
         EXPECT_STREQ(c.groups[0]->settings.szEventQ[kEvtLogger], "G.LOG");
       }},
      {"qaccess_replace_add_delete_and_mandatory_fields",
       "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops1, ops2) MSGACCOUNT(USER= batch) -\n"
       "  MSGACCESS(DATA) MGRNAME(QM1)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops1,ops2) MSGACCOUNT(UIUSER) -\n"
       "  MSGACCESS(DESC) MGRNAME(QM1) COMMENT(replaces)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops1,ops2) MSGACCOUNT(UIUSER) -\n"
       "  MSGACCESS(DELETE) MGRNAME(QM1) STATUS(ADD)\n"
       "SET QACCESS NAME(ORD) MSGAUTHUSERS(x) MSGACCESS(DATA) MGRNAME(QM1)\n"
       "SET QACCESS NAME(ORD) MSGAUTHUSERS(x) MSGACCOUNT(UIUSER) -\n"
       "  MSGACCESS(USEQACCESS) MGRNAME(QM1)\n"
       "SET QACCESS NAME(ORD) MSGACCOUNT(UIUSER) MSGACCESS(DATA) GROUP(DEFAULT) junk\n"
       "SET QACCESS NAME(A) MSGAUTHUSERS(x) MSGACCOUNT(UIUSER) MSGACCESS(DATA)\n"
       "SET QACCESS NAME(G*) MSGAUTHUSERS(x) MSGACCOUNT(ZBAGENT) MSGACCESS(NONE) -\n"
       "  GROUP(DEFAULT) FLAVOR(1)\n"
       "SET QACCESS NAME(Z*) MSGAUTHUSERS(x) MSGACCOUNT(ZBAGENT) MSGACCESS(NONE) -\n"
       "  GROUP(DEFAULT) STATUS(DELETE)\n",
       {"VYDMI215E Queue PAY* exists, STATUS(ADD) is invalid. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option SET QACCESS NAME(ORD) MSGAUTHUSERS(x) "
        "MSGACCESS(DATA) MGRNAME(QM1)  is invalid. Reason: MSGACCOUNT must specify "
        "like ZBAGENT|UIUSER|USER=userid. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option SET QACCESS NAME(ORD) MSGAUTHUSERS(x) "
        "MSGACCOUNT(UIUSER) MSGACCESS(USEQACCESS) MGRNAME(QM1)  is invalid. Reason: "
        "MSGACCESS Must specify NONE|DESC|RETRY|DATA|DELETE. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option junk is invalid. Reason: unknown or not "
        "specified. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option SET QACCESS NAME(ORD) MSGACCOUNT(UIUSER) "
        "MSGACCESS(DATA) GROUP(DEFAULT) junk  is invalid. Reason: MSGAUTHUSERS Must "
        "specify MSGAUTHUSERS parameter. SET QACCESS ignored",
        "VYDMI158E No MGRNAME or GROUP defined for A, SET QACCESS is ignored",
        "VYDMI214E SET QACCESS setting FLAVOR is not supported",
        "VYDMI216E Queue Z* dose not exist, STATUS(DELETE) is invalid. SET QACCESS "
        "ignored"},
       [](const GOZBaseContainer& c) {
         const GOZCIQAccessQueue& q = Mgr(c, "QM1")->qaccess;
         // Two rules remain: PAY*, replaced once, and ORD. Replacing works because "ops1, ops2"
         // and "ops1,ops2" are brought to the same text; if they were not, the second statement
         // would add a rule beside the first.
         ASSERT_EQ(q.size(), 2u);
         EXPECT_STREQ(q.at(0).strMsgAuthUsers, "ops1,ops2");
         EXPECT_STREQ(q.at(0).strMsgAccount, "UIUSER");
         // 3 is the DESC of the second statement. The third asks for DELETE with STATUS(ADD),
         // which is refused because the rule exists, and must leave the earlier access as it was.
         EXPECT_EQ(q.at(0).iMsgAccess, 3);
         // The owner's name and type are stored in the rule itself; type 1 goes with a manager.
         EXPECT_STREQ(q.at(0).strOwner, "QM1");
         EXPECT_EQ(q.at(0).iOwnerType, 1);
         // The two ORD statements that cannot be used are kept, the second
         // replacing the first, as one rule that grants nothing.
         EXPECT_STREQ(q.at(1).strQName, "ORD");
         EXPECT_STREQ(q.at(1).strMsgAuthUsers, "x");
         EXPECT_STREQ(q.at(1).strMsgAccount, "");
         // 1 is the same value that MSGACCESS(NONE) gives the G* rule below.
         EXPECT_EQ(q.at(1).iMsgAccess, 1);
         const GOZCIQAccessQueue& g = c.groups[0]->qaccess;
         // Only G* reaches the group. The ORD statement for it has no MSGAUTHUSERS, and the
         // deletion of Z* finds nothing to delete. FLAVOR is reported as well, but an unknown
         // setting does not cost the statement its rule.
         ASSERT_EQ(g.size(), 1u);
         EXPECT_STREQ(g.at(0).strQName, "G*");
         EXPECT_EQ(g.at(0).iMsgAccess, 1);
       }},
      {"qaccess_unusable_account_grants_nothing_and_a_long_name_is_refused_never_cut",
       "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops*) -\n"
       "  MSGACCOUNT(USER=PAYROLLCLERK1) MSGACCESS(NONE) MGRNAME(QM1)\n"
       "SET QACCESS NAME(QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ) -\n"
       "  MSGAUTHUSERS(x) MSGACCOUNT(UIUSER) MSGACCESS(DATA) MGRNAME(QM1)\n",
       {"VYDMI213E SET QACCESS option USER=PAYROLLCLERK1 is invalid. Reason: MSGACCOUNT "
        "user id must have at most 12 characters. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ is invalid. "
        "Reason: Queue mask must have 1 to 48 characters. SET QACCESS ignored"},
       [](const GOZBaseContainer& c) {
         const GOZCIQAccessQueue& q = Mgr(c, "QM1")->qaccess;
         // The first rule stays although its account is refused: PAYROLLCLERK1 has 13 characters
         // and 12 are allowed. The second is dropped entirely, since a name cut to 48 characters
         // would be a rule for some other queue.
         ASSERT_EQ(q.size(), 1u);
         EXPECT_STREQ(q.at(0).strQName, "PAY*");
         // Keeping the rule with an empty account and access 1 means PAY* still has an entry that
         // denies, where dropping it would leave no trace of the restriction.
         EXPECT_STREQ(q.at(0).strMsgAccount, "");
         EXPECT_EQ(q.at(0).iMsgAccess, 1);
       }},
      {"qaccess_delete_removes_the_rule",
       "SET MANAGER NAME(QM1) NICKNAME(N1)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops1) MSGACCOUNT(UIUSER) MSGACCESS(DATA) -\n"
       "  MGRNAME(N1)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops1) MSGACCOUNT(UIUSER) MSGACCESS(DATA) -\n"
       "  MGRNAME(QM1) STATUS(DELETE)\n",
       {},
       [](const GOZBaseContainer& c) { EXPECT_EQ(Mgr(c, "QM1")->qaccess.size(), 0u); }},
      // A rule whose owner is not defined reaches no list; a restricting
      // one lost without a word leaves the wider rule to grant.
      {"qaccess_for_an_owner_not_defined_is_reported",
       "SET QACCESS NAME(PAY.SECRET) MSGAUTHUSERS(*) MSGACCOUNT(UIUSER) -\n"
       "  MSGACCESS(NONE) MGRNAME(QM1)\n"
       "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
       "SET QACCESS NAME(PAY*) MSGAUTHUSERS(*) MSGACCOUNT(UIUSER) -\n"
       "  MSGACCESS(DATA) MGRNAME(QM1)\n"
       "SET QACCESS NAME(PAY.X) MSGAUTHUSERS(*) MSGACCOUNT(UIUSER) MSGACCESS(NONE) -\n"
       "  MGRNAME(QMI) STATUS(ADD)\n"
       "SET QACCESS NAME(PAY.Y) MSGAUTHUSERS(*) MSGACCESS(NONE) GROUP(G1)\n",
       {"VYDMI213E SET QACCESS option QM1 is invalid. Reason: MGRNAME names no manager defined "
        "before it. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option QMI is invalid. Reason: MGRNAME names no manager defined "
        "before it. SET QACCESS ignored",
        "VYDMI213E SET QACCESS option SET QACCESS NAME(PAY.Y) MSGAUTHUSERS(*) MSGACCESS(NONE) "
        "GROUP(G1)  is invalid. Reason: MSGACCOUNT must specify like ZBAGENT|UIUSER|USER=userid. "
        "SET QACCESS ignored",
        "VYDMI213E SET QACCESS option G1 is invalid. Reason: GROUP names no group defined "
        "before it. SET QACCESS ignored"},
       [](const GOZBaseContainer& c) {
         // Of the four statements one is kept. PAY.SECRET comes before its manager is defined,
         // PAY.X names QMI instead of QM1, and PAY.Y names a group that does not exist. Owners are
         // looked up while the statement is read, so a later definition does not help an earlier
         // rule.
         ASSERT_EQ(Mgr(c, "QM1")->qaccess.size(), 1u);
         EXPECT_STREQ(Mgr(c, "QM1")->qaccess.at(0).strQName, "PAY*");
       }},
      {"include_of_missing_file_goes_on_reading",
       "PERFORM INCLUDE LIST(/nonexistent/x.cfg)\nPERFORM STARTMON SAMPINT(30)\n",
       {"VYDMI142E Cannot open command file /nonexistent/x.cfg."},
       [](const GOZBaseContainer& c) { EXPECT_EQ(c.iSampInt, 30); }},
      {"include_of_a_device_or_directory_is_refused",
       "PERFORM INCLUDE LIST(/dev/zero)\nPERFORM INCLUDE LIST(/)\nPERFORM STARTMON SAMPINT(30)\n",
       {"VYDMI142E Cannot open command file /dev/zero.", "VYDMI142E Cannot open command file /."},
       [](const GOZBaseContainer& c) { EXPECT_EQ(c.iSampInt, 30); }},
      {"file_ending_in_continuation_drops_statement",
       "PERFORM STARTMON SAMPINT(30)\nSET MANAGER NAME(QM1) -\n",
       {"VYDMI143E Command file ended with a \"-\", continuation is expected."},
       [](const GOZBaseContainer& c) {
         // The statement still waiting for its continuation is thrown away whole, even though its
         // NAME was complete. What earlier statements did stays in force.
         EXPECT_TRUE(c.managers.empty());
         EXPECT_EQ(c.iSampInt, 30);
       }},
      {"unknown_statements",
       "FOO BAR\nSET\nSET WHATEVER X(1)\nPERFORM\nPERFORM NOTHING\n",
       {"VYDMI141E Invalid command: FOO BAR ", "VYDMI141E Invalid command: SET ",
        "VYDMI141E Invalid command: SET WHATEVER X(1) ",
        "VYDMI141E Invalid command: PERFORM ",
        "VYDMI141E Invalid command: PERFORM NOTHING "},
       nullptr},
      {"perform_statements",
       "PERFORM STARTUP\nPERFORM SHUTDOWN\nPERFORM INCLUDE FILE(x) junk\n"
       "PERFORM STARTMON SAMPINT(45) HISTORY(YES) SVRCONN(NO) ROWLIM(000) -\n"
       "  BOGUS(1) junk HISTORY(MAYBE) SVRCONN()\n",
       {"VYDMI139I PERFORM STARTUP is not supported",
        "VYDMI140I PERFORM SHUTDOWN is not supported",
        "VYDMI137E PERFORM INCLUDE option FILE is invalid. Reason:  not supported",
        "VYDMI137E PERFORM INCLUDE option junk is invalid. Reason:  unknown",
        "VYDMI138E PERFORM STARTMON option BOGUS is invalid. Reason:  not supported",
        "VYDMI138E PERFORM STARTMON option junk is invalid. Reason:  unknown",
        "VYDMI138E PERFORM STARTMON option MAYBE is invalid. Reason:  for HISTORY. "
        "Specify YES|NO",
        "VYDMI138E PERFORM STARTMON option  is invalid. Reason:  for SVRCONN. Specify "
        "YES|NO"},
       [](const GOZBaseContainer& c) {
         EXPECT_EQ(c.iSampInt, 45);
         // YES is followed by a refused MAYBE in the same statement. A value that cannot be read
         // leaves the one already set, here 1, and so does the empty SVRCONN() after NO.
         EXPECT_EQ(c.iHistory, 1);
         EXPECT_EQ(c.iSvrConn, 0);
         // "000" is a number like any other, so it gives 0 without a message.
         EXPECT_EQ(c.iRowLim, 0);
       }},
      {"rowlim_values",
       "PERFORM STARTMON ROWLIM(250)\nPERFORM STARTMON ROWLIM(abc)\n"
       "PERFORM STARTMON ROWLIM(-5)\nPERFORM STARTMON SAMPINT(x)\n",
       {"VYDMI138E PERFORM STARTMON option abc is invalid. Reason: for ROWLIM. Specify "
        "non-negative number",
        "VYDMI138E PERFORM STARTMON option -5 is invalid. Reason: for ROWLIM. Specify "
        "non-negative number",
        "VYDMI138E PERFORM STARTMON option x is invalid. Reason: for SAMPINT. Specify a whole "
        "number from 1 to 2147483647; monitoring is not initiated"},
       [](const GOZBaseContainer& c) {
         // The 250 of the first statement is gone at the end. ROWLIM takes neither letters nor a
         // negative number, and after the refused values the limit is 0.
         EXPECT_EQ(c.iRowLim, 0);
         EXPECT_EQ(c.iSampInt, -1);
       }},
      // Each numeric setting at its extremes: a value with something after
      // its digits (hex, a unit) is no number, a number out of range is
      // brought to the nearer bound, and the user is told what is used.
      {"numeric_settings_at_their_extremes",
       "SET GROUP NAME(G1) AGGRHIST(-1) RETAINHIST(-5) ERRLOGMAX(2147483648) -\n"
       "  ERRLOGCYCLE(0x10) RECENTACCOUNTINGSAMPLES(99999999999999999999) -\n"
       "  RECENTSTATISTICSSAMPLES() MAXEVENT(30s)\n"
       "SET MANAGER NAME(QM1) GROUP(G1) AGGRHIST(+1000) RETAINHIST(10081) -\n"
       "  ERRLOGMAX(0) ERRLOGCYCLE(-1)\n"
       "PERFORM STARTMON SAMPINT(0x3C)\nPERFORM STARTMON SAMPINT(30) SAMPINT(1e3)\n"
       "PERFORM STARTMON SAMPINT(9223372036854775807) ROWLIM(12abc)\n"
       "PERFORM STARTMON ROWLIM(4294967296)\n"
       "SET EVENTLOG SIZE(5MB)\nSET EVENTLOG SIZE(18446744073709551616)\n"
       // Read 79 characters at a time, the line ends its first piece in
       // "AGGRHIST(25", which must not count as 25.
       "SET MANAGER NAME(QM2ABCDE) GROUP(G1) RETAINHIST(6000) ERRLOGMAX(20) AGGRHIST(250)\n",
       {"VYDMI129E SET GROUP option -1 is invalid. Reason: for AGGRHIST. Specify a whole number "
        "from 0 to 2147483647; 0 is used",
        "VYDMI129E SET GROUP option -5 is invalid. Reason: for RETAINHIST. Specify a whole number "
        "from 0 to 2147483647; 0 is used",
        "VYDMI129E SET GROUP option 2147483648 is invalid. Reason: for ERRLOGMAX. Specify a whole "
        "number from 0 to 2147483647; 2147483647 is used",
        "VYDMI129E SET GROUP option 0x10 is invalid. Reason: for ERRLOGCYCLE. Specify a whole "
        "number from 0 to 2147483647; 10 is used",
        "VYDMI129E SET GROUP option 99999999999999999999 is invalid. Reason: for "
        "RECENTACCOUNTINGSAMPLES. Specify a whole number from 0 to 2147483647; 2147483647 is used",
        "VYDMI129E SET GROUP option  is invalid. Reason: for RECENTSTATISTICSSAMPLES. Specify a "
        "whole number from 0 to 2147483647; 5 is used",
        "VYDMI129E SET GROUP option 30s is invalid. Reason: for MAXEVENT. Specify a whole number "
        "from 0 to 2147483647; 1000 is used",
        "VYDMI132E SET MANAGER option -1 is invalid: for ERRLOGCYCLE. Specify a whole number "
        "from 0 to 2147483647; 0 is used",
        "VYDMI138E PERFORM STARTMON option 0x3C is invalid. Reason: for SAMPINT. Specify a whole "
        "number from 1 to 2147483647; monitoring is not initiated",
        "VYDMI138E PERFORM STARTMON option 1e3 is invalid. Reason: for SAMPINT. Specify a whole "
        "number from 1 to 2147483647; 30 is used",
        "VYDMI138E PERFORM STARTMON option 9223372036854775807 is invalid. Reason: for SAMPINT. "
        "Specify a whole number from 1 to 2147483647; 2147483647 is used",
        "VYDMI138E PERFORM STARTMON option 12abc is invalid. Reason: for ROWLIM. Specify "
        "non-negative number",
        "VYDMI138E PERFORM STARTMON option 4294967296 is invalid. Reason: for ROWLIM. Specify "
        "non-negative number",
        "VYDMI205E SET EVENTLOG option 5MB is invalid. Reason: for SIZE. Default is taken.",
        "VYDMI205E SET EVENTLOG option 18446744073709551616 is invalid. Reason: for SIZE. Default is taken.",
        "VYDMI132E SET MANAGER option 25 is invalid: for AGGRHIST. The value must end with ')'; 0 "
        "is used",
        "VYDMI141E Invalid command: 0) "},
       [](const GOZBaseContainer& c) {
         const GOZCISettings& g = Grp(c, "G1")->settings;
         // -1 is a number but below the range, so it is raised to the lower bound 0 and reported.
         EXPECT_EQ(g.iAggrHist, 0);
         EXPECT_EQ(g.iRetainHist, 0);
         // 2147483648 is one more than a signed 32-bit value can hold. It is brought down to
         // 2147483647; converted without a check it could turn negative.
         EXPECT_EQ(g.iErrLogMax, 2147483647);
         // "0x10" is neither 16 nor the 0 before the x. Text after the digits makes the whole
         // value unusable, so the setting keeps what it had, as it does for the empty value and
         // for "30s" below.
         EXPECT_EQ(g.iErrLogCycle, 10);
         EXPECT_EQ(g.iRecentAccountingSamples, 2147483647);
         EXPECT_EQ(g.iRecentStatisticsSamples, 5);
         EXPECT_EQ(g.iMaxEvent, 1000);
         const GOZCISettings& m = Mgr(c, "QM1")->settings;
         // A leading plus sign is accepted, so no message is expected for this option.
         EXPECT_EQ(m.iAggrHist, 1000);
         EXPECT_EQ(m.iRetainHist, 10081);
         EXPECT_EQ(m.iErrLogMax, 0);
         EXPECT_EQ(m.iErrLogCycle, 0);
         // QM1 does not name this option; the value is the group's, already brought into range
         // when G1 was read.
         EXPECT_EQ(m.iRecentAccountingSamples, 2147483647);
         // The 0 is what the manager got from G1, not a reading of the cut digits. A value without
         // its closing parenthesis is refused, because 25 looks like a perfectly good number but
         // is not the 250 that was written.
         EXPECT_EQ(Mgr(c, "QM2ABCDE")->settings.iAggrHist, 0);
         // Options that ended before the cut are complete and stay in force.
         EXPECT_EQ(Mgr(c, "QM2ABCDE")->settings.iErrLogMax, 20);
         // From -1 the interval goes to 30, is kept at 30 when "1e3" is refused, and ends at the
         // upper bound. The statement that asked for 0x3C changed nothing, as there was no earlier
         // value to keep.
         EXPECT_EQ(c.iSampInt, 2147483647);
         // ROWLIM refuses a number out of range instead of moving it to the bound. 4294967296 is 2
         // to the power of 32 and would also become 0 if cut to 32 bits, so it is the message that
         // tells the two apart.
         EXPECT_EQ(c.iRowLim, 0);
         // Neither "5MB" nor 2 to the power of 64 is taken, and the default size of 10 stays.
         EXPECT_EQ(c.iEventLogSize, 10);
       }},
      {"set_eventlog_options",
       "SET EVENTLOG SIZE(-1) DIR(/var/log/vyd) ARCHIVEFILE() ARCHIVEOPTS(-a  -b x) -\n"
       "  COLOR(red) junk\nSET EVENTLOG SIZE(25) ARCHIVEOPTS -\n",
       {"VYDMI205E SET EVENTLOG option -1 is invalid. Reason: for SIZE. Default is taken.",
        "VYDMI205E SET EVENTLOG option ARCHIVEFILE is invalid. Reason:  value not "
        "specified. Default is taken.",
        "VYDMI205E SET EVENTLOG option COLOR is invalid. Reason:  is not supported.",
        "VYDMI205E SET EVENTLOG option junk is invalid. Reason: unknown or not specified",
        "VYDMI143E Command file ended with a \"-\", continuation is expected."},
       [](const GOZBaseContainer& c) {
         // The size is 10 and not 25: -1 is refused, and the second SET EVENTLOG is never carried
         // out because the file ends in its continuation.
         EXPECT_EQ(c.iEventLogSize, 10);
         ASSERT_NE(c.EventLogDir(), nullptr);
         EXPECT_STREQ(c.EventLogDir(), "/var/log/vyd");
         // An option with empty parentheses counts as not given, so the getter returns null rather
         // than an empty string.
         EXPECT_EQ(c.EventLogArchiveFile(), nullptr);
         ASSERT_NE(c.EventLogArchiveOpts(), nullptr);
         // The two blanks after "-a" shrink to one because a statement is joined from its words
         // with single blanks. The words "(-a" and "-b" contain a minus but do not end in one, so
         // they do not act as a continuation.
         EXPECT_STREQ(c.EventLogArchiveOpts(), "-a -b x");
       }},
      {"set_agent_name_is_cut_to_32",
       "SET AGENT NAME(" + std::string(40, 'N') + ") junk NAME() OTHER(1)\n",
       {"VYDMI178E SET AGENT command option junk is invalid:  unknown",
        "VYDMI178E SET AGENT command option NAME is invalid:  not supported"},
       [](const GOZBaseContainer& c) {
         // The agent's name is the exception among the names here: 40 characters are shortened to
         // 32 without a message. The later NAME() is reported and does not clear the value.
         EXPECT_EQ(std::string(c.szAgentName), std::string(32, 'N'));
       }},
      {"set_group_option_errors",
       "SET GROUP NAME(G1) DEFAULT(MAYBE) COMMAND(X) EVENTS(X) -\n"
       "  HLQ(TOOLONGHLQ) HLQ() HLQ(ABCDEFGH) MSGACCESS(X) -\n"
       "  RQMODEL(" + k49 + ") -\n"
       "  ACTIONACCOUNT(BAD) ACCOUNTINGINFO(X) ICYCLE(5) WEIRD(1) junk -\n"
       "  STATISTICSINFO(BROWSE) RECENTSTATISTICSSAMPLES(9)\n"
       "SET GROUP NAME()\n",
       {"VYDMI129E SET GROUP option MAYBE is invalid. Reason:  for DEFAULT. Specify YES|NO",
        "VYDMI129E SET GROUP option X is invalid. Reason:  for COMMAND. Specify YES|NO",
        "VYDMI129E SET GROUP option X is invalid. Reason: for EVENTS. Specify "
        "REMOVE|BROWSE|NO",
        "VYDMI129E SET GROUP option TOOLONGHLQ is invalid. Reason: for HLQ. HLQ must "
        "have 1 to 8 characters",
        "VYDMI129E SET GROUP option  is invalid. Reason: for HLQ. HLQ must have 1 to 8 "
        "characters",
        "VYDMI129E SET GROUP option X is invalid. Reason:  for MSGACCESS. Specify "
        "NONE|DESC|RETRY|DATA|DELETE|USEQACCESS",
        "VYDMI129E SET GROUP option " + k49 + " is invalid. Reason: for RQMODEL. "
        "RQMODEL must have 1 to ZB_Q_NAME_LENGTH characters",
        "VYDMI129E SET GROUP option BAD is invalid. Reason: for ACTIONACCOUNT. "
        "ACTIONACCOUNT must specify ZBAGENT/UIUSER/USER=userid",
        "VYDMI130E SET GROUP setting X is not supported",
        "VYDMI130E SET GROUP setting ICYCLE is not supported",
        "VYDMI130E SET GROUP setting WEIRD is not supported",
        "VYDMI129E SET GROUP option junk is invalid. Reason: unknown or not spcified",
        "VYDMI129E SET GROUP option  is invalid. Reason: No group name was specified"},
       [](const GOZBaseContainer& c) {
         // DEFAULT and G1; the statement with an empty NAME() adds no group.
         ASSERT_EQ(c.groups.size(), 2u);
         const GOZCISetGroup* g = Grp(c, "G1");
         ASSERT_NE(g, nullptr);
         // Three HLQ options in a row: ten characters and none at all are refused, then eight, the
         // longest allowed, is stored. An option may be repeated, and a refused one does not block
         // the next.
         EXPECT_STREQ(g->settings.szHLQ, "ABCDEFGH");
         // The 49-character model queue is refused and not shortened, so the default stays. The
         // manager case below accepts one of 48.
         EXPECT_STREQ(g->settings.szRQModel, "SYSTEM.DEFAULT.MODEL.QUEUE");
         EXPECT_EQ(g->settings.iStatisticsInfo, 2);
         EXPECT_EQ(g->settings.iRecentStatisticsSamples, 9);
         EXPECT_EQ(g->settings.iCommand, 1);
       }},
      {"set_manager_option_errors",
       "SET MANAGER NAME(QM*) REMOTE(X) ACTIVE(X) STATUS(X) HLQ(123456789) -\n"
       "  SYSNAME(A) STATISTICSINFO(X) ZZZ(1) junk COMMAND(NO) MSGACCESS(X) -\n"
       "  ACTIONACCOUNT(NOPE) RQMODEL(" + std::string(48, 'R') + ")\n"
       "SET MANAGER NAME(*) NAME(" + k49 + ")\n",
       {"VYDMI135I Multiple manager is not supported",
        "VYDMI132E SET MANAGER option X is invalid: for REMOTE. Specify YES|NO",
        "VYDMI132E SET MANAGER option X is invalid: for ACTIVE. Specify YES|NO",
        "VYDMI132E SET MANAGER option X is invalid:  for STATUS. Specify ADD|DELETE|RESET",
        "VYDMI132E SET MANAGER option 123456789 is invalid:  for HLQ. HLQ must have 1 "
        "to 8 characters",
        "VYDMI133E SET MANAGER setting SYSNAME is not supported",
        "VYDMI133E SET MANAGER setting X is not supported",
        "VYDMI133E SET MANAGER setting ZZZ is not supported",
        "VYDMI132E SET MANAGER option junk is invalid:  unknown",
        "VYDMI132E SET MANAGER option X is invalid:  for MSGACCESS. Specify "
        "NONE|DESC|RETRY|DATA|DELETE|USEQACCESS",
        "VYDMI132E SET MANAGER option NOPE is invalid: for ACTIONACCOUNT. "
        "ACCTIONACCOUNT must specify ZBAGENT/UIUSER/USER=userid",
        "VYDMI132E SET MANAGER option " + k49 + " is invalid:  for NAME. NAME must "
        "have 1 to 48 characters"},
       [](const GOZBaseContainer& c) {
         // The NAME too long for any queue manager drops its statement, even
         // after a NAME that could be taken.
         ASSERT_EQ(c.managers.size(), 1u);
         // "QM*" stands for several managers, which is not supported, so no name is stored. The
         // record is still created, and the other valid options of the statement, such as
         // COMMAND(NO), are applied to it.
         EXPECT_STREQ(c.managers[0]->szName, "");
         EXPECT_EQ(c.managers[0]->settings.iCommand, 0);
         EXPECT_STREQ(c.managers[0]->settings.szRQModel, std::string(48, 'R').c_str());
       }},
      // Statements that would reach no record, or another one than they
      // name, say so: what they meant to restrict is not in force.
      {"statements_reaching_no_record_are_reported",
       "SET GROUP COMMAND(NO) MSGACCESS(NONE)\n"
       "SET GROUP NAME(G1) COMMAND(NO)\n"
       "SET GROUP LIKE(G1) MSGACCESS(NONE)\n"
       "SET MANAGER NAME(" + k49 + ") -\n MSGACCESS(DELETE) COMMAND(YES)\n"
       "SET MANAGER NAME(QM1) GROUP(G2)\n"
       "SET GROUP NAME(G2) COMMAND(NO)\n",
       {"VYDMI129E SET GROUP option DEFAULT is invalid. Reason: The group is defined before; "
        "only DEFAULT(YES) would apply this statement",
        "VYDMI129E SET GROUP option G1 is invalid. Reason: The group is defined before; "
        "only DEFAULT(YES) would apply this statement",
        "VYDMI132E SET MANAGER option " + k49 + " is invalid:  for NAME. NAME must "
        "have 1 to 48 characters",
        "VYDMI132E SET MANAGER option G2 is invalid: GROUP names no group defined before "
        "it; the default group's values are used"},
       [](const GOZBaseContainer& c) {
         ASSERT_EQ(c.managers.size(), 1u);
         EXPECT_STREQ(c.managers[0]->szName, "QM1");
         // G2 is defined one statement too late. The file is read once from top to bottom, so the
         // manager falls back to the default group and does not gain COMMAND(NO) afterwards.
         EXPECT_STREQ(c.managers[0]->szGroupName, "DEFAULT");
         EXPECT_EQ(c.managers[0]->settings.iMsgAccess, 3);
         // SET GROUP without a NAME means the group DEFAULT, which exists, and without
         // DEFAULT(YES) the statement is refused. COMMAND therefore stays 1 in spite of
         // COMMAND(NO).
         EXPECT_EQ(c.groups[0]->settings.iCommand, 1);
       }},
      {"qaccess_owner_past_48_reaches_no_other_manager",
       "SET MANAGER NAME(" + std::string(48, 'Q') + ")\n"
       "SET QACCESS NAME(Q) MSGACCESS(DELETE) -\n MSGAUTHUSERS(*) MSGACCOUNT(ZBAGENT) -\n"
       " MGRNAME(" + k49 + ")\n",
       {"VYDMI213E SET QACCESS option " + k49 + " is invalid. Reason: The owner name must "
        "have 1 to 48 characters. SET QACCESS ignored"},
       [](const GOZBaseContainer& c) {
         ASSERT_EQ(c.managers.size(), 1u);
         // The manager's name is 48 times Q and the owner in the rule is 49 times Q. Cut to 48
         // characters the owner would match this manager and hand it a rule with DELETE access, so
         // an overlong owner is refused instead.
         EXPECT_EQ(c.managers[0]->qaccess.size(), 0u);
       }},
      // A statement that changes nothing says so, so that a restriction it
      // carries is not believed in force.
      {"manager_and_group_duplicates_and_status",
       "SET MANAGER NAME(QM1)\nSET MANAGER NAME(QM1) ACTIONAUTHUSERS(admin*)\n"
       "SET MANAGER NAME(QM1) STATUS(ADD)\nSET MANAGER NAME(QM2) STATUS(DELETE)\n"
       "SET MANAGER NAME(QM1) STATUS(RESET)\n"
       "SET MANAGER NAME(QM3) STATUS(ADD) ACTIONACCOUNT(USER=ABCDEFGHIJKLM)\n"
       "SET GROUP NAME(DEFAULT) MSGACCESS(NONE)\n"
       "SET GROUP NAME(DEFAULT) DEFAULT(YES) COMMAND(NO)\n",
       {"VYDMI132E SET MANAGER option QM1 is invalid: The manager is defined before; SET "
        "MANAGER ignored",
        "VYDMI136E Manager QM1 exists, STATUS(ADD) is invalid. SET MANAGER ignored",
        "VYDMI133E SET MANAGER setting STATUS(DELETE) is not supported",
        "VYDMI133E SET MANAGER setting STATUS(RESET) is not supported",
        "VYDMI132E SET MANAGER option USER=ABCDEFGHIJKLM is invalid: for ACTIONACCOUNT. "
        "ACCTIONACCOUNT must specify ZBAGENT/UIUSER/USER=userid",
        "VYDMI129E SET GROUP option DEFAULT is invalid. Reason: The group is defined before; "
        "only DEFAULT(YES) would apply this statement"},
       [](const GOZBaseContainer& c) {
         // QM1 and QM3. Neither a repeated definition nor STATUS(DELETE) or STATUS(RESET) changes
         // the number of managers.
         ASSERT_EQ(c.managers.size(), 2u);
         // The second SET MANAGER for QM1 is ignored as a whole. It does not update the manager
         // the way a second SET QUEUE updates a queue.
         EXPECT_STREQ(Mgr(c, "QM1")->settings.szActionAuthUsers, "");
         EXPECT_EQ(Mgr(c, "QM2"), nullptr);
         // A user id of 13 characters is one too many. The account stays empty, but the manager
         // itself is created.
         EXPECT_STREQ(Mgr(c, "QM3")->settings.szActionAccount, "");
         // The first statement for DEFAULT lacks DEFAULT(YES) and changes nothing, so the access
         // keeps its default 3. The second one has it, and its COMMAND(NO) gives the 0 checked
         // next.
         EXPECT_EQ(c.groups[0]->settings.iMsgAccess, 3);
         EXPECT_EQ(c.groups[0]->settings.iCommand, 0);
       }},
      {"queue_statement_errors_and_updates",
       "SET MANAGER NAME(QM1)\n"
       "SET QUEUE NAME() MGRNAME(QM1)\n"
       "SET QUEUE NAME(" + k49 + ") MGRNAME(QM1)\n"
       "SET QUEUE NAME(A) MGRNAME(QM1) STATUS(X) STATISTICS(X) FOO(1) junk\n"
       "SET QUEUE NAME(A)\n"
       "SET QUEUE NAME(A) MGRNAME(QM1) STATUS(ADD)\n"
       "SET QUEUE NAME(Z) MGRNAME(QM1) STATUS(DELETE)\n"
       "SET QUEUE NAME(A) MGRNAME(NOPE)\n"
       "SET QUEUE NAME(A) GROUP(NOPE)\n"
       "SET QUEUE NAME(A) MGRNAME(QM1) GROUP(DEFAULT) QDEFTYPE(ALL)\n"
       "SET QUEUE NAME(A) GROUP(DEFAULT) STATUS(DELETE)\n"
       "SET QUEUE NAME(B) MGRNAME(QM1) STATUS(ADD)\n"
       "SET QUEUE NAME(B) MGRNAME(QM1) STATUS(DELETE)\n",
       {"VYDMI144E SET QUEUE option  is invalid. Reason: No queue mask was specified",
        "VYDMI144E SET QUEUE option " + k49 + " is invalid. Reason: for NAME. Queue "
        "mask must have 1 to 48 characters",
        "VYDMI144E SET QUEUE option X is invalid. Reason:  for STATUS. Specify ADD|DELETE",
        "VYDMI144E SET QUEUE option X is invalid. Reason:  for STATISTICS. Specify YES|NO",
        "VYDMI150E SET QUEUE setting FOO is not supported",
        "VYDMI144E SET QUEUE option junk is invalid. Reason: unknown or not specified",
        "VYDMI158E No MGRNAME or GROUP defined for A, SET QUEUE is ignored",
        "VYDMI146E Queue A exists, STATUS(ADD) is invalid. SET QUEUE ignored",
        "VYDMI148E Queue Z does not exist, STATUS(DELETE) is invalid. SET QUEUE ignored",
        "VYDMI152E SET QUEUE refers to a MGRNAME NOPE that does not exist. SET QUEUE "
        "ignored",
        "VYDMI153E SET QUEUE refers to a GROUP NOPE that does not exist. SET QUEUE "
        "ignored",
        "VYDMI148E Queue A does not exist, STATUS(DELETE) is invalid. SET QUEUE ignored"},
       [](const GOZBaseContainer& c) {
         const auto& l = Mgr(c, "QM1")->queueDefs;
         // B was added and deleted again, and the empty and overlong masks created nothing, so A
         // is the one queue left.
         ASSERT_EQ(l.size(), 1u);
         EXPECT_STREQ(l[0]->szQueueMask, "A");
         // Without a STATUS, SET QUEUE on a known mask updates it, here to 1 + 2 + 4 = 7. That
         // statement also names GROUP(DEFAULT), but just the manager's queue is touched: the
         // following DELETE for the group finds no A there.
         EXPECT_EQ(l[0]->iDefTypes, 7);
         ASSERT_EQ(c.queueDefs.size(), 1u);
         // Both lists must point to the same object and not to copies, so that an update through
         // the owner is seen in the container's list. A deletion has to take the entry out of
         // both, or one list would keep a dangling pointer.
         EXPECT_EQ(c.queueDefs[0], l[0]);
       }},
      {"channel_statement_errors_and_updates",
       "SET MANAGER NAME(QM1)\n"
       "SET CHANNEL NAME(C1) MGRNAME(QM1)\n"
       "SET CHANNEL NAME(C1) MGRNAME(QM1)\n"
       "SET CHANNEL NAME(C1) MGRNAME(QM1) STATUS(ADD)\n"
       "SET CHANNEL NAME(C2) MGRNAME(QM1) STATUS(DELETE)\n"
       "SET CHANNEL NAME(C2) MGRNAME(NOPE)\n"
       "SET CHANNEL NAME(C2) GROUP(NOPE)\n"
       "SET CHANNEL NAME() MGRNAME(QM1)\n"
       "SET CHANNEL NAME(" + std::string(21, 'C') + ") MGRNAME(QM1)\n"
       "SET CHANNEL NAME(C3) MGRNAME(QM1) STATUS(X) FOO(1) junk\n"
       "SET CHANNEL NAME(C4)\n"
       "SET CHANNEL NAME(C3) MGRNAME(QM1) STATUS(DELETE)\n"
       "SET CHANNEL NAME(" + std::string(20, 'C') + ") GROUP(DEFAULT)\n",
       {"VYDMI159E Channel C1 already exists. SET CHANNEL command ignored",
        "VYDMI147E Channel C1 exists, STATUS(ADD) is invalid. SET CHANNEL ignored",
        "VYDMI149E Channel C2 does not exist, STATUS(DELETE) is invalid. SET CHANNEL "
        "ignored",
        "VYDMI154E SET CHANNEL refers to a MGRNAME NOPE that does not exist. SET "
        "CHANNEL ignored",
        "VYDMI155E SET CHANNEL refers to a GROUP NOPE that does not exist. SET CHANNEL "
        "ignored",
        "VYDMI145E SET CHANNEL option  is invalid. Reason: No channel mask was specified",
        "VYDMI145E SET CHANNEL option " + std::string(21, 'C') + " is invalid. Reason: "
        "for NAME. Channel mask must have 1 to 20 characters",
        "VYDMI145E SET CHANNEL option X is invalid. Reason:  for STATUS. Specify "
        "ADD|DELETE",
        "VYDMI151E SET CHANNEL setting FOO is not supported",
        "VYDMI145E SET CHANNEL option junk is invalid. Reason: unknown or not specified",
        "VYDMI158E No MGRNAME or GROUP defined for C4, SET CHANNEL is ignored"},
       [](const GOZBaseContainer& c) {
         const auto& l = Mgr(c, "QM1")->channelDefs;
         // A second SET CHANNEL for C1 is refused even without a STATUS, whereas a queue would be
         // updated. C3 was created in spite of its bad options and later deleted.
         ASSERT_EQ(l.size(), 1u);
         EXPECT_STREQ(l[0]->szChannelMask, "C1");
         // A channel mask may have 20 characters, which this one uses up; the one with 21 is
         // refused for the manager above.
         ASSERT_EQ(c.groups[0]->channelDefs.size(), 1u);
         // C1 of the manager and the 20-character mask of the group; the container's list covers
         // both kinds of owner.
         EXPECT_EQ(c.channelDefs.size(), 2u);
       }},
      // A line longer than 79 characters is read as two statements. A name
      // or path cut there names another queue manager, queue or file; the
      // piece is refused rather than used.
      {"names_cut_where_a_long_line_is_split_are_refused",
       "SET MANAGER NAME(QM1)\nSET GROUP NAME(G)\n" +
           CutLine("SET EVENTQIN MGRNAME(QM1)", "CHANNELQ(SYSTEM.ADMIN.CHANNEL.EVENT)", 22) +
           CutLine("SET MANAGER REMOTE(YES)", "NAME(QM.PRODUCTION)", 12) +
           CutLine("SET MANAGER NAME(QM2)", "HLQ(ABCDEFGH)", 7) +
           CutLine("SET GROUP AGGRHIST(3)", "NAME(GROUP.EAST)", 10) +
           CutLine("SET QUEUE MGRNAME(QM1)", "NAME(PAYROLL.INPUT.*)", 15) +
           CutLine("SET CHANNEL NAME(TO.PARTNER)", "MGRNAME(QM1X)", 11) +
           CutLine("SET QACCESS NAME(P*) MSGACCESS(NONE) MSGAUTHUSERS(*) MSGACCOUNT(UIUSER)",
                   "GROUP(G2)", 7) +
           CutLine("PERFORM INCLUDE", "LIST(/nonexistent/other.cfg)", 16),
       {"VYDMI180E SET EVENTQIN option SYSTEM.ADMIN. is invalid:  The name must end with ')'",
        "VYDMI141E Invalid command: CHANNEL.EVENT) ",
        "VYDMI132E SET MANAGER option QM.PROD is invalid:  The name must end with ')'",
        "VYDMI141E Invalid command: UCTION) ",
        "VYDMI132E SET MANAGER option ABC is invalid: for HLQ. The value must end with ')'",
        "VYDMI141E Invalid command: DEFGH) ",
        "VYDMI129E SET GROUP option GROUP is invalid. Reason:  The name must end with ')'",
        "VYDMI141E Invalid command: .EAST) ",
        "VYDMI144E SET QUEUE option PAYROLL.IN is invalid. Reason:  The name must end with ')'",
        "VYDMI141E Invalid command: PUT.*) ",
        "VYDMI145E SET CHANNEL option QM1 is invalid. Reason:  The name must end with ')'",
        "VYDMI141E Invalid command: X) ",
        "VYDMI213E SET QACCESS option G is invalid. Reason: The owner name must end with ')'. "
        "SET QACCESS ignored",
        "VYDMI141E Invalid command: 2) ",
        "VYDMI137E PERFORM INCLUDE option /nonexisten is invalid. Reason:  The path must end "
        "with ')'",
        "VYDMI141E Invalid command: t/other.cfg) "},
       [](const GOZBaseContainer& c) {
         // "QM.PROD" would have been a valid name, so the missing ")" is the one sign that it was
         // cut. The statement is dropped, and QM1 and QM2 remain.
         ASSERT_EQ(c.managers.size(), 2u);
         EXPECT_STREQ(c.managers[1]->szName, "QM2");
         // QM2 itself is complete within its first piece and is created; only the cut HLQ value
         // "ABC" is refused.
         EXPECT_STREQ(c.managers[1]->settings.szHLQ, "");
         // The refused "SYSTEM.ADMIN." must not replace the channel event queue, which keeps its
         // default name.
         EXPECT_STREQ(c.managers[0]->settings.szEventQ[1], "SYSTEM.ADMIN.CHANNEL.EVENT");
         ASSERT_EQ(c.groups.size(), 2u);
         // Group G is defined at the top on purpose: GROUP(G2) cut after seven characters reads
         // "GROUP(G", which names an existing group. Without the check for ")" the rule would
         // quietly go to the wrong owner.
         EXPECT_EQ(c.groups[1]->qaccess.size(), 0u);
         EXPECT_TRUE(c.queueDefs.empty());
         // The same trap with a manager: MGRNAME(QM1X) is cut to "MGRNAME(QM1", and QM1 exists.
         EXPECT_TRUE(c.channelDefs.empty());
       }},
  };
}

// Adds nothing to the shared fixture but gives these tests a suite name of their own. Parse(),
// Messages(), Transcript() and C() come from the base.
class CommandFileCases : public ConfigFixture {};

// Runs the whole table in one test. All checks on messages are EXPECTs, so one failing case does
// not hide the ones after it.
TEST_F(CommandFileCases, file_text_gives_container_state_and_messages) {
  for (const FileCase& fc : Cases()) {
    // Adds the case's name to every failure reported in this round of the loop; without it a
    // failure would show a line but not which text was parsed.
    SCOPED_TRACE(fc.name);
    // The framework has already called SetUp() before the body, so each round first tears down and
    // then sets up. The order keeps the calls paired: the last SetUp() is matched by the
    // framework's own TearDown() at the end.
    TearDown();
    SetUp();
    Parse(fc.text);
    EXPECT_EQ(Messages(), fc.messages);
    if (fc.check) fc.check(C());
  }
}

// Opening a FIFO for reading normally blocks until some process opens it for writing. Nobody
// writes here, so a reader that simply opened the path would hang the test run instead of failing
// it.
TEST_F(CommandFileCases, include_of_a_fifo_never_waits_for_a_writer) {
  // mkdtemp() replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/vyd-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/cmds";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Parse("PERFORM INCLUDE LIST(" + fifo + ")\n");
  // The FIFO is answered with the same message as a missing file, a device or a directory, and
  // with nothing else.
  EXPECT_EQ(Messages(), std::vector<std::string>{"VYDMI142E Cannot open command file " + fifo + "."});
  ::unlink(fifo.c_str());
  ::rmdir(dir);
}

TEST_F(CommandFileCases, stop_signal_ends_the_reading) {
  // The stop is requested before the parse begins, so not even the first statement may be carried
  // out.
  TolvaExceptionHandler::Get()->SetShutdown();
  Parse("PERFORM STARTMON SAMPINT(30)\n");
  // Called before the checks so that the stop request does not stay behind for tests that run
  // later in the same process; the handler is reached through Get() and not through the fixture.
  TolvaExceptionHandler::Get()->InitSignals();
  EXPECT_EQ(C().iSampInt, -1);
  // Stronger than looking at the setting alone: the statement was not even echoed, so reading
  // stopped before it and not between reading and applying.
  EXPECT_EQ(Transcript(), "");
}

TEST_F(CommandFileCases, statements_are_echoed_joined_with_single_blanks) {
  Parse("SET MANAGER   NAME(QM1) -\n\tREMOTE(YES),ACTIVE(NO)\n");
  // Runs of blanks, the line break, the tab and the comma between two options all become one
  // blank. Each word is followed by a blank, the last one too, which is why the texts of "Invalid
  // command" messages end in one.
  EXPECT_NE(Transcript().find("SET MANAGER NAME(QM1) REMOTE(YES) ACTIVE(NO) \n"),
            std::string::npos)
      << Transcript();
}

TEST_F(CommandFileCases, unknown_option_words_print_their_keyword_lines) {
  Parse("SET GROUP NAME(G1) junk WEIRD(1)\n");
  const std::string t = Transcript();
  // These lines are printed beside the numbered messages, so they are looked for in the transcript
  // and not in Messages(). The position is left open, since the echoed statement is printed as
  // well.
  EXPECT_NE(t.find("  is not specified\n"), std::string::npos) << t;
  EXPECT_NE(t.find("======> WEIRD <===== not supported\n"
                   "                  option ignored\n"),
            std::string::npos)
      << t;
}

TEST_F(CommandFileCases, overlong_statement_is_refused_whole) {
  std::string text = "SET AGENT -\n";
  // Each line has 60 + 4 = 64 characters, under the 79 at which a line is split, so the length
  // comes from continuation alone: 45 words of 63 characters are more than 2800 in one statement.
  for (int i = 0; i < 45; ++i) text += std::string(60, 'A') + "(1)-\n";
  // This line has no minus and ends the long statement. NAME(TOOLATE) therefore belongs to it and
  // must be lost with it, while the PERFORM after it is a statement of its own.
  text += "NAME(TOOLATE)\nPERFORM STARTMON SAMPINT(30)\n";
  Parse(text);
  std::vector<std::string> m = Messages();
  // Exactly one message: the rest of the refused text must not come back as further invalid
  // commands.
  ASSERT_EQ(m.size(), 1u);
  // rfind with position 0 can match at the start only, so this tests the prefix and leaves open
  // how much of the long text the message repeats.
  EXPECT_EQ(m[0].rfind("VYDMI141E Invalid command: SET AGENT AAAA", 0), 0u);
  EXPECT_STREQ(C().szAgentName, "");
  EXPECT_EQ(C().iSampInt, 30);
}

TEST_F(CommandFileCases, parse_token_splits_keyword_and_value) {
  // The return code is 0 when a keyword stands before "(", and 1 with both results empty
  // otherwise. The keyword ends at the first "(", the value starts after the last one: "A(B(C)D)"
  // gives "A" and "C)D". A missing ")" is no error here, so callers that care about cut values
  // must look for it themselves.
  const struct { const char* word; int rc; const char* kw; const char* val; } cases[] = {
      {"NAME(QM1)", 0, "NAME", "QM1"},
      {"NAME()", 0, "NAME", ""},
      {"NAME(", 0, "NAME", ""},
      {"A(B(C)D)", 0, "A", "C)D"},
      {"QDEFTYPE(PERMDYN", 0, "QDEFTYPE", "PERMDYN"},
      {"(QM1)", 1, "", ""},
      {"NAME", 1, "", ""},
  };
  for (const auto& c : cases) {
    // New strings for each word, so that the empty results expected with code 1 cannot be left
    // over from the word before.
    std::string kw, val;
    EXPECT_EQ(parse_token(c.word, kw, val), c.rc) << c.word;
    EXPECT_EQ(kw, c.kw) << c.word;
    EXPECT_EQ(val, c.val) << c.word;
  }
}

TEST_F(CommandFileCases, prepare_functions_change_only_the_keywords_parentheses) {
  // The functions edit the text in place, hence arrays. Every blank becomes a comma, one for one,
  // so "B  C" turns into "B,,C" and the length stays the same. OTHER(D E) shows that the change
  // ends at the closing parenthesis.
  char a[] = "SET X ACTIONAUTHUSERS(A B  C) OTHER(D E)";
  parse_PrepareComma(a, "ACTIONAUTHUSERS");
  EXPECT_STREQ(a, "SET X ACTIONAUTHUSERS(A,B,,C) OTHER(D E)");
  // Here blanks are removed rather than replaced, including the one inside "ops 1". The text can
  // only get shorter, so it still fits its buffer.
  char b[] = "SET X ACTIONACCOUNT(USER= ops 1) OTHER(D E)";
  parse_PrepareSpace(b, "ACTIONACCOUNT");
  EXPECT_STREQ(b, "SET X ACTIONACCOUNT(USER=ops1) OTHER(D E)");
  // The keyword is searched for in its exact case, so the small-letter form is left untouched, as
  // the file case with QM2 shows from the outside.
  char c[] = "SET X actionaccount(USER= ops1)";
  parse_PrepareSpace(c, "ACTIONACCOUNT");
  EXPECT_STREQ(c, "SET X actionaccount(USER= ops1)");
  // With no "(" after the keyword there is nothing to prepare; the blank before USER must survive,
  // as it separates two words.
  char d[] = "SET X ACTIONACCOUNT USER";
  parse_PrepareSpace(d, "ACTIONACCOUNT");
  EXPECT_STREQ(d, "SET X ACTIONACCOUNT USER");
  // Without a ")" the change runs to the end of the text and must stop at its terminator.
  char e[] = "SET X ACTIONAUTHUSERS(A B";
  parse_PrepareComma(e, "ACTIONAUTHUSERS");
  EXPECT_STREQ(e, "SET X ACTIONAUTHUSERS(A,B");
}

TEST_F(CommandFileCases, check_auth_account_accepts_three_forms) {
  EXPECT_EQ(parse_checkAuthAccount("UIUSER"), 1);
  EXPECT_EQ(parse_checkAuthAccount("zbagent"), 1);
  // The fixed words and the "user=" prefix are compared without regard to case, and any id after
  // the equals sign is accepted at this point; its length is not looked at in this test.
  EXPECT_EQ(parse_checkAuthAccount("user=ops1"), 1);
  // "USER" needs its equals sign, and "UIUSERX" below shows that the fixed words must match as a
  // whole and not as a prefix.
  EXPECT_EQ(parse_checkAuthAccount("USER"), 0);
  EXPECT_EQ(parse_checkAuthAccount("UIUSERX"), 0);
  EXPECT_EQ(parse_checkAuthAccount(""), 0);
}

TEST_F(CommandFileCases, validate_name_and_lookups) {
  Parse("SET MANAGER NAME(QM1) NICKNAME(N1)\nSET GROUP NAME(G1) AGGRHIST(4)\n");
  // Three answers: 1 for a pattern such as "QM*", 2 for the name or nickname of a defined manager,
  // 0 for everything else tried here. A bare "*" gives 0 like an unknown name, not 1.
  EXPECT_EQ(validate_name("QM*"), 1);
  EXPECT_EQ(validate_name("*"), 0);
  EXPECT_EQ(validate_name("QM1"), 2);
  EXPECT_EQ(validate_name("N1"), 2);
  EXPECT_EQ(validate_name("QM2"), 0);
  GOZCISetManager m;
  // Starts at -1, which neither outcome produces, so the check proves that find_mgr wrote the flag
  // itself.
  int found = -1;
  find_mgr(m, "N1", found);
  EXPECT_EQ(found, 1);
  // Found by its nickname, the record still carries the real name. The caller gets it in an object
  // of its own and not as a pointer into the container.
  EXPECT_STREQ(m.szName, "QM1");
  find_mgr(m, "qm1", found);
  // Names are compared in their exact case. The flag must go back to 0 after the earlier hit,
  // because the same variable is used again.
  EXPECT_EQ(found, 0);
  // Also after a miss the output names the default group, so a caller that goes on to fill in a
  // new manager starts from there.
  EXPECT_STREQ(m.szGroupName, "DEFAULT");
  GOZCISetGroup g;
  find_grp(g, "G1", found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(g.settings.iAggrHist, 4);
  find_grp(g, "G9", found);
  EXPECT_EQ(found, 0);
  // A miss replaces the G1 left in `g` by the default group. Callers must look at `found` to tell
  // this apart from a real hit on DEFAULT.
  EXPECT_STREQ(g.szName, "DEFAULT");
}

}  // namespace
