// Configuration model, population of the manager resource, and files read
// from disk (includes, cycles, depth).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/CommandFile.h"
#include "config/ConfigStatements.h"
#include "config/GOZBaseContainer.h"
#include "config/GOZZBMgrResTarget.h"
#include "foundation/ConfigFacts.h"
#include "juv/ras1.h"

namespace {

// Records what populate_GOZZBMgrRes hands over.
class FakeResource : public GOZZBMgrResTarget {
 public:
  // Copies are kept, so a test can check the settings and run the access decision on them after
  // populate_GOZZBMgrRes has returned.
  void ApplyConfigSettings(const GOZZBMgrResSettings& s, const GOZCIQAccessQueue& m,
                           const GOZCIQAccessQueue& g) override {
    settings = s;
    managerRules = m;
    groupRules = g;
    applied = true;
  }
  void ClearQueueMasks() override { queueMasks = {}; queueCleared = true; }
  void AddQueueMask(const char* mask, bool pre, bool perm, bool temp, int stats) override {
    queueMasks.push_back(std::string(mask) + ":" + (pre ? "P" : "") + (perm ? "D" : "") +
                         (temp ? "T" : "") + ":" + std::to_string(stats));
  }
  // The marker makes a clear visible in the list itself: {"cleared", "TO.*"} after a definition,
  // {"*"} if the resource was left alone.
  void ClearChannelMasks() override { channelMasks = {"cleared"}; }
  void AddChannelMask(const char* mask) override { channelMasks.push_back(mask); }

  bool applied = false;
  bool queueCleared = false;
  GOZZBMgrResSettings settings;
  GOZCIQAccessQueue managerRules, groupRules;
  std::vector<std::string> queueMasks{"*:P:0"};  // what the resource starts with
  std::vector<std::string> channelMasks{"*"};
};

class ConfigModel : public ConfigFixture {
 protected:
  // A file in a fresh temporary directory; returns its path.
  std::string WriteFile(const std::string& name, const std::string& text) {
    // The directory is made on the first call, so tests without files create none. mkdtemp writes
    // the final name over the X's, which is why the template is a local array and not a literal.
    if (dir_.empty()) {
      char tmpl[] = "/tmp/vydcfgXXXXXX";
      if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
      EXPECT_FALSE(dir_.empty());
    }
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path reaches a parser.
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }

  void TearDown() override {
    // The files go first because rmdir removes only an empty directory. The base class cleans up
    // last.
    for (const std::string& f : files_) std::remove(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    ConfigFixture::TearDown();
  }

  // Empty until the first WriteFile; TearDown takes that as "nothing to remove".
  std::string dir_;
  std::vector<std::string> files_;
};

// No statement is parsed here: the DEFAULT group already stands at groups[0], and a newly built
// manager carries its group name and settings. A group defined by a statement therefore starts at
// index 1.
TEST_F(ConfigModel, manager_defaults_come_from_default_group) {
  GOZCISetManager m;
  EXPECT_STREQ(m.szGroupName, "DEFAULT");
  EXPECT_EQ(m.iRemote, 0);
  EXPECT_EQ(m.iActive, 1);
  EXPECT_EQ(m.settings.iMaxEvent, 1000);
  EXPECT_STREQ(m.settings.szRQModel, "SYSTEM.DEFAULT.MODEL.QUEUE");
  EXPECT_STREQ(m.settings.szEventQ[kEvtCommand], "SYSTEM.ADMIN.COMMAND.EVENT");
  EXPECT_STREQ(m.settings.szEventCopyQ[kEvtQmgr], "");
  EXPECT_STREQ(m.settings.szShortText, "VYDZBM");
  EXPECT_EQ(C().groups[0]->settings.iMsgAccess, 3);
  EXPECT_EQ(C().groups[0]->settings.iEvents, 3);
}

TEST_F(ConfigModel, reset_returns_to_built_values_and_modify_takes_settings) {
  Parse("SET GROUP NAME(G1) MAXEVENT(50)\nSET MANAGER NAME(QM1) GROUP(G1) MAXEVENT(5) -\n"
        " HLQ(AB) NICKNAME(N)\n");
  GOZCISetManager& m = *C().managers[0];
  EXPECT_EQ(m.settings.iMaxEvent, 5);
  // A manager holds its settings beside the values inherited from its group. Reset drops what its
  // own statement set: MAXEVENT goes from 5 back to G1's 50, and HLQ, which G1 leaves unset,
  // becomes empty.
  m.Reset();
  EXPECT_EQ(m.settings.iMaxEvent, 50);
  EXPECT_STREQ(m.settings.szHLQ, "");
  EXPECT_STREQ(m.szNickname, "N");  // not a setting

  GOZCISetManager other;
  std::strcpy(other.szName, "QMX");
  other.settings.iAggrHist = 77;
  other.iRemote = 1;
  // Modify takes over the name, the remote flag and the settings, but leaves the inherited values
  // as G1 gave them.
  m.Modify(other);
  EXPECT_STREQ(m.szName, "QMX");
  EXPECT_EQ(m.settings.iAggrHist, 77);
  EXPECT_EQ(m.iRemote, 1);
  EXPECT_EQ(m.inherited.iMaxEvent, 50);
}

// Cut at 255 characters the list would end in "USER0", another user's
// name: only the names that fit whole are kept, and the cut is reported.
TEST_F(ConfigModel, long_user_list_is_joined_with_commas_and_keeps_the_whole_names_of_255) {
  // Each name has 9 characters, so n names joined by commas take 10n - 1: 25 names make 249, and a
  // 26th would make 259. A plain cut at 255 would add a comma and the five characters "USER0".
  std::string text = "SET MANAGER NAME(QM1) ACTIONAUTHUSERS( -\n";
  std::string expected;
  for (int i = 1; i <= 30; ++i) {
    char user[16];
    std::snprintf(user, sizeof user, "USER%05d", i);
    expected.append(i > 1 ? "," : "").append(user);
    // The test for 30 must come first, since 30 is also a multiple of 6 and the list would
    // otherwise end in a continuation instead of ")". Breaking after six names keeps the physical
    // lines below the reader's 79 characters.
    text += std::string(user) + (i == 30 ? ")\n" : (i % 6 == 0 ? " -\n" : " "));
  }
  Parse(text);
  EXPECT_NE(Transcript().find("VYDMI132E SET MANAGER option ACTIONAUTHUSERS is invalid"), std::string::npos)
      << Transcript();
  // The complaint concerns the option alone: the manager is still created, with the shortened
  // list.
  ASSERT_EQ(C().managers.size(), 1u);
  EXPECT_EQ(std::string(C().managers[0]->settings.szActionAuthUsers), expected.substr(0, 249));
}

TEST_F(ConfigModel, like_group_carries_definitions_as_shared_records) {
  // No SET QUEUE names G2, so its one definition can come only from LIKE(G1).
  Parse("SET GROUP NAME(G1)\nSET QUEUE NAME(PAY*) GROUP(G1)\nSET GROUP NAME(G2) LIKE(G1)\n");
  const GOZCISetGroup* g1 = C().groups[1];
  const GOZCISetGroup* g2 = C().groups[2];
  ASSERT_EQ(g2->queueDefs.size(), 1u);
  EXPECT_EQ(g2->queueDefs[0], g1->queueDefs[0]);
}

TEST_F(ConfigModel, populate_copies_first_manager_and_default_group) {
  // QM1 names no group and so falls under G1, the default. QM2 is there to be ignored: its
  // MAXEVENT(1) must not reach the resource, which is checked for 9.
  Parse("SET GROUP NAME(G1) DEFAULT(YES)\n"
        "SET MANAGER NAME(QM1) AGGRHIST(20) EVENTS(BROWSE) MAXEVENT(9) -\n"
        " MSGACCESS(USEQACCESS) RETAINHIST(60) COMMAND(NO) -\n"
        " ACTIONACCOUNT(ZBAGENT) ACTIONAUTHUSERS(A*,B) -\n"
        " ACCOUNTINGINFO(REMOVE) STATISTICSINFO(BROWSE) -\n"
        " RECENTACCOUNTINGSAMPLES(3)\n"
        "SET MANAGER NAME(QM2) MAXEVENT(1)\n"
        "SET EVENTQIN MGRNAME(QM1) QMGRQ(MY.QMGR)\n"
        "SET QUEUE NAME(PAY*) MGRNAME(QM1) QDEFTYPE(PERMDYN,TEMPDYN) -\n"
        " STATISTICS(YES)\n"
        "SET QUEUE NAME(G.*) GROUP(G1)\n"
        "SET QACCESS NAME(PAY*) MSGAUTHUSERS(ops) MSGACCOUNT(UIUSER) MSGACCESS(DATA) -\n"
        " MGRNAME(QM1)\n"
        "SET QACCESS NAME(*) MSGAUTHUSERS(*) MSGACCOUNT(UIUSER) MSGACCESS(DESC) -\n"
        " GROUP(G1)\n"
        "PERFORM STARTMON SAMPINT(120)\n");
  EXPECT_TRUE(Messages().empty()) << Transcript();
  FakeResource res;
  ASSERT_EQ(populate_GOZZBMgrRes(0, res), 1);
  ASSERT_TRUE(res.applied);
  // The keywords arrive as numbers: EVENTS(BROWSE) and STATISTICSINFO(BROWSE) as 2,
  // ACCOUNTINGINFO(REMOVE) as 1, MSGACCESS(USEQACCESS) as 11.
  EXPECT_EQ(res.settings.iAggrHist, 20);
  EXPECT_EQ(res.settings.iEvents, 2);
  EXPECT_EQ(res.settings.iMaxEvent, 9);
  EXPECT_EQ(res.settings.iMsgAccess, 11);
  EXPECT_EQ(res.settings.iRetainHist, 60);
  EXPECT_EQ(res.settings.iCommand, 0);
  EXPECT_STREQ(res.settings.szActionAccount, "ZBAGENT");
  EXPECT_STREQ(res.settings.szActionAuthUsers, "A*,B");
  EXPECT_STREQ(res.settings.szEventQ[kEvtQmgr], "MY.QMGR");
  // SET EVENTQIN named the QMGRQ alone, so the other event queues keep their defaults. In the same
  // way the statistics sample count below stays at 5 although the accounting one was set to 3.
  EXPECT_STREQ(res.settings.szEventQ[kEvtChannel], "SYSTEM.ADMIN.CHANNEL.EVENT");
  // This value comes from PERFORM STARTMON, which belongs to no manager, and is handed over along
  // with the manager's settings.
  EXPECT_EQ(res.settings.iSampleInterval, 120);
  EXPECT_EQ(res.settings.iAccountingInfo, 1);
  EXPECT_EQ(res.settings.iStatisticsInfo, 2);
  EXPECT_EQ(res.settings.iRecentAccountingSamples, 3);
  EXPECT_EQ(res.settings.iRecentStatisticsSamples, 5);
  ASSERT_EQ(res.managerRules.size(), 1u);
  EXPECT_STREQ(res.managerRules.at(0).strQName, "PAY*");
  ASSERT_EQ(res.groupRules.size(), 1u);
  EXPECT_STREQ(res.groupRules.at(0).strQName, "*");
  EXPECT_TRUE(res.queueCleared);
  // The manager's masks precede the group's. QDEFTYPE replaces the default type instead of adding
  // to it, so PAY* has "DT" without P, while G.*, defined without options, has P and no
  // statistics.
  EXPECT_EQ(res.queueMasks, (std::vector<std::string>{"PAY*:DT:1", "G.*:P:0"}));
  EXPECT_EQ(res.channelMasks, (std::vector<std::string>{"*"}));  // kept

  // The access decision works on what the resource received.
  char id[13];
  int level = 0;
  // The group's rules go before the manager's in this call; both have the same type, so the
  // compiler would not notice a swap. "ops" on PAY.IN fits the manager's PAY* rule, whose DATA
  // gives 7. "guest" on OTHER fits no rule of the manager and gets 3 from DESC in the group's "*"
  // rule.
  GOZCIQAccessQueue::MsgAuthorize(res.settings.iMsgAccess, res.groupRules,
                                  res.managerRules, "PAY.IN", "ops", id, level);
  EXPECT_EQ(level, 7);
  GOZCIQAccessQueue::MsgAuthorize(res.settings.iMsgAccess, res.groupRules,
                                  res.managerRules, "OTHER", "guest", id, level);
  EXPECT_EQ(level, 3);

  FakeResource none;
  // There are two managers, so index 5 names none: the call returns 0 and leaves the resource
  // untouched.
  EXPECT_EQ(populate_GOZZBMgrRes(5, none), 0);
  EXPECT_FALSE(none.applied);
}

// Queues and channels are decided separately: the one channel definition clears the channel masks,
// while the queue masks stay as the resource had them.
TEST_F(ConfigModel, populate_without_definitions_keeps_built_in_masks) {
  Parse("SET MANAGER NAME(QM1)\nSET CHANNEL NAME(TO.*) MGRNAME(QM1)\n");
  FakeResource res;
  ASSERT_EQ(populate_GOZZBMgrRes(0, res), 1);
  EXPECT_FALSE(res.queueCleared);
  EXPECT_EQ(res.queueMasks, (std::vector<std::string>{"*:P:0"}));
  EXPECT_EQ(res.channelMasks, (std::vector<std::string>{"cleared", "TO.*"}));
  EXPECT_EQ(res.settings.iSampleInterval, 0);  // no PERFORM STARTMON
}

TEST_F(ConfigModel, foundation_receives_remote_flag_and_agent_name) {
  // The two managers differ in REMOTE and the local one comes last, so a flag overwritten by each
  // manager in turn would end up false.
  Parse("SET AGENT NAME(MYAGENT)\nSET MANAGER NAME(QM1) REMOTE(YES)\n"
        "SET MANAGER NAME(QM2) REMOTE(NO)\n");
  EXPECT_TRUE(ConfigFacts::FirstManagerRemote());
  EXPECT_EQ(ConfigFacts::AgentName(), "MYAGENT");
}

// The records are filled by hand, with owner type 1 for a manager. QM1 exists but owns no such
// mask, so Remove returns 0 and its message names both the mask and the owner.
TEST_F(ConfigModel, remove_reports_owner_without_entry) {
  Parse("SET MANAGER NAME(QM1)\n");
  GOZCISetQueue q;
  std::strcpy(q.szQueueMask, "A");
  std::strcpy(q.szOwner, "QM1");
  q.iOwnerType = 1;
  EXPECT_EQ(q.Remove(C(), 0), 0);
  GOZCISetChannel ch;
  std::strcpy(ch.szChannelMask, "C");
  std::strcpy(ch.szOwner, "QM1");
  ch.iOwnerType = 1;
  EXPECT_EQ(ch.Remove(C(), 0), 0);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "VYDMI156E SET QUEUE refers to a queue mask A that does not exist in QM1. "
                "SET QUEUE ignored",
                "VYDMI157E SET CHANNEL refers to a channel mask C that does not exist in "
                "QM1. SET CHANNEL ignored"}));
}

TEST_F(ConfigModel, qaccess_owner_lookup_by_type) {
  Parse("SET MANAGER NAME(QM1) NICKNAME(N1)\n");
  GOZCISetQAccess e;
  std::strcpy(e.strQName, "Q");
  std::strcpy(e.strMsgAuthUsers, "u");
  std::strcpy(e.strOwner, "N1");
  e.iOwnerType = 1;
  // The nickname N1 finds QM1 here. The same rule a second time is refused with 0, so an owner
  // does not hold it twice.
  EXPECT_EQ(C().insertQAccessInfo(e), 1);
  EXPECT_EQ(C().insertQAccessInfo(e), 0);
  e.iOwnerType = 2;
  EXPECT_EQ(C().insertQAccessInfo(e), 0);  // no group N1
  // Type 7 is neither a manager nor a group, so nothing may be removed; that the rule is still
  // there shows in the next call, which removes it under type 1.
  e.iOwnerType = 7;
  EXPECT_EQ(C().removeQAccessInfo(e), 0);
  e.iOwnerType = 1;
  EXPECT_EQ(C().removeQAccessInfo(e), 1);
  // The output is not checked; the dump only has to run to its end.
  C().dumpData();
}

TEST_F(ConfigModel, include_reads_the_file_in_place) {
  // The inner file ends inside a continued statement. The outer file's NAME(QM2) must not complete
  // it, so QM2 is not created and NAME(QM2) is rejected as a command of its own.
  std::string inner = WriteFile("inner.cfg", "SET MANAGER NAME(QM1)\nSET MANAGER -\n");
  std::string outer = WriteFile("outer.cfg",
                                "PERFORM STARTMON SAMPINT(10)\n"
                                "PERFORM INCLUDE LIST(" + inner + ")\n"
                                "NAME(QM2)\n"
                                "SET QUEUE NAME(A) MGRNAME(QM1)\n");
  parse_file(outer.c_str());
  // A statement cannot run across file boundaries.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "VYDMI143E Command file ended with a \"-\", continuation is "
                            "expected.",
                            "VYDMI141E Invalid command: NAME(QM2) "}));
  EXPECT_EQ(C().iSampInt, 10);
  ASSERT_EQ(C().managers.size(), 1u);
  // SET QUEUE follows the include and finds QM1, so the inner file was read at the point of the
  // PERFORM INCLUDE and not after the outer one.
  EXPECT_EQ(C().managers[0]->queueDefs.size(), 1u);
}

// The reader splits words at blanks, so a value holding one reaches the
// statement as several words; the first piece names another file,
// directory or queue manager and must not be taken.
TEST_F(ConfigModel, value_split_at_a_blank_names_nothing_else) {
  // A decoy: "my" is what remains of the path when it is cut at the blank. Reading it would set
  // the agent name to OTHER, reading the file meant would set it to MEANT, and the name is
  // expected to stay empty.
  WriteFile("my", "SET AGENT NAME(OTHER)\n");
  std::string meant = WriteFile("my files.cfg", "SET AGENT NAME(MEANT)\n");
  std::string outer = WriteFile("outer.cfg",
                                "PERFORM INCLUDE LIST(" + meant + ")\n"
                                "SET EVENTLOG DIR(/var/log/my logs) SIZE(5)\n"
                                "SET MANAGER NAME(QM 1) COMMAND(NO)\n");
  parse_file(outer.c_str());
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "VYDMI137E PERFORM INCLUDE option " + dir_ + "/my is invalid. Reason:  The path must "
                "end with ')'",
                "VYDMI137E PERFORM INCLUDE option files.cfg) is invalid. Reason:  unknown",
                "VYDMI205E SET EVENTLOG option /var/log/my is invalid. Reason: The value must end "
                "with ')'. Default is taken.",
                "VYDMI205E SET EVENTLOG option logs) is invalid. Reason: unknown or not specified",
                "VYDMI132E SET MANAGER option QM is invalid:  The name must end with ')'"}));
  EXPECT_STREQ(C().szAgentName, "");
  // The damage stays within the broken option: the directory remains unset while SIZE(5) from the
  // same statement is taken. A broken manager name drops its whole statement, so no manager
  // appears.
  EXPECT_EQ(C().EventLogDir(), nullptr);
  EXPECT_EQ(C().iEventLogSize, 5);
  EXPECT_TRUE(C().managers.empty());
}

TEST_F(ConfigModel, include_cycles_are_refused) {
  // Both files are first created empty because each text needs the other's path; the streams below
  // then overwrite them.
  std::string pathA = WriteFile("a.cfg", "");
  std::string pathB = WriteFile("b.cfg", "");
  std::ofstream(pathA) << "PERFORM STARTMON SAMPINT(1)\nPERFORM INCLUDE LIST(" << pathB
                       << ")\n";
  std::ofstream(pathB) << "SET AGENT NAME(B)\nPERFORM INCLUDE LIST(" << pathA
                       << ")\nPERFORM INCLUDE LIST(" << pathB << ")\n";
  // a reads b, which tries a and then itself. A refused include does not end the file, so b's
  // second one is still reached and reported, in that order.
  parse_file(pathA.c_str());
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "VYDMI137E PERFORM INCLUDE option " + pathA +
                    " is invalid. Reason:  is already being read",
                "VYDMI137E PERFORM INCLUDE option " + pathB +
                    " is invalid. Reason:  is already being read"}));
  EXPECT_STREQ(C().szAgentName, "B");
}

TEST_F(ConfigModel, include_depth_is_limited) {
  // f0 includes f1 ... includes f9; only kMaxIncludeDepth files are read.
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back(WriteFile("f" + std::to_string(i) + ".cfg", ""));
  for (int i = 0; i < 10; ++i) {
    std::ofstream f(paths[i]);
    // ROWLIM stands before the include, so a deeper file overwrites the value of the one above it
    // and the last value equals the number of files read: f0 sets 1, f1 sets 2. After the include,
    // it would end at 1 as the files return.
    f << "PERFORM STARTMON ROWLIM(" << (i + 1) << ")\n";
    if (i + 1 < 10) f << "PERFORM INCLUDE LIST(" << paths[i + 1] << ")\n";
  }
  parse_file(paths[0].c_str());
  EXPECT_EQ(C().iRowLim, kMaxIncludeDepth);
  // Paths count from 0, so the first file refused has the index kMaxIncludeDepth. The refusal is
  // reported once, since the files behind it are not reached.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "VYDMI137E PERFORM INCLUDE option " + paths[kMaxIncludeDepth] +
                            " is invalid. Reason:  nests PERFORM INCLUDE too deeply"}));
}

TEST_F(ConfigModel, missing_command_file_is_reported) {
  parse_file("/nonexistent/zb.cfg");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"VYDMI142E Cannot open command file /nonexistent/zb.cfg."}));
}

TEST_F(ConfigModel, echo_goes_to_trace_while_flow_trace_is_on) {
  ASSERT_TRUE(RAS1_Configure("CommandFile:flow"));
  // Text captured earlier is dropped before the capture starts, so the trace holds what this Parse
  // wrote.
  RAS1_CaptureReset();
  RAS1_CaptureStart();
  Parse("PERFORM STARTMON SAMPINT(30)\n");
  RAS1_CaptureStop();
  std::string trace = RAS1_CaptureText();
  RAS1_Configure(nullptr);
  // The echo puts a blank after the last word, which is part of the text looked for. It must show
  // in the trace and be absent from the transcript, and the statement must still take effect.
  EXPECT_NE(trace.find("PERFORM STARTMON SAMPINT(30) "), std::string::npos) << trace;
  EXPECT_EQ(Transcript().find("PERFORM STARTMON"), std::string::npos);
  EXPECT_EQ(C().iSampInt, 30);
}

}  // namespace
