// Who may act, tried as an attacker would: requesters x rules x operations,
// each through the entry point a user reaches (the framework prompt's
// `action`, a situation's command, the QMCOMMAND and message tables, and
// VYD_MsgManipulate itself), against the running collection thread and the
// stand-in queue manager, whose alternate-user list lets only named users
// act. A refused operation must change nothing: no queue defined, the
// message still there, nothing forwarded; every command is recorded, and
// what a requester typed never starts a line of the operator log.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "foundation/Conversions.h"
#include "history/ActiontLogCollector.h"
#include "engine/MessageManRequest.h"
#include "requests/VYD_CommandHandler.h"
#include "requests/VYD_MsgManipulate.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmcommand_agent.h"
#include "tables/agents/vyd_qmmsg_data_agent.h"
#include "tables/agents/vyd_qmmsg_del_agent.h"
#include "tables/agents/vyd_qmmsg_ret_agent.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbm/authority.h"
#include "zbm/deadletter.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

constexpr const char* kDlq = "SYSTEM.DEAD.LETTER.QUEUE";
constexpr const char* kNameless = "<none>";  // the request carries no user at all
constexpr int kDenied = kVYD_MsgAccessDeny;  // 9008

// The rules, one command file each (lines of at most 79 characters).
#define QACCESS(name, users, account, access) \
  "SET QACCESS NAME(" name ") MSGAUTHUSERS(" users ") -\n" \
  "  MSGACCOUNT(" account ") MSGACCESS(" access ") MGRNAME(QM1)\n"
const char* const kRules =  // access by QACCESS rules; commands by the defaults (UIUSER)
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    QACCESS("*", "lister", "UIUSER", "DESC")
    QACCESS("*", "del1,admin,opsadmin1234", "UIUSER", "DELETE")
    QACCESS("SYSTEM.DEAD.LETTER.QUEUE", "retry1,fwd1", "UIUSER", "RETRY")
    QACCESS("APP.OUT", "retry1,fwd1", "UIUSER", "RETRY")
    QACCESS("QM2", "fwd1", "UIUSER", "RETRY")
    QACCESS("APP.TWO", "*", "UIUSER", "DELETE")
    QACCESS("AGENT.Q", "*", "ZBAGENT", "DELETE");
const char* const kAdminsOnly = "SET MANAGER NAME(QM1) ACTIONAUTHUSERS(admin*)\n";
const char* const kNoCommands = "SET MANAGER NAME(QM1) COMMAND(NO)\n";
const char* const kServiceAccount = "SET MANAGER NAME(QM1) ACTIONACCOUNT(USER=svc1)\n";
const char* const kAgentAccount = "SET MANAGER NAME(QM1) ACTIONACCOUNT(ZBAGENT)\n";
const char* const kRestrictedFromFile =  // a restricting rule that cannot be used, then a wider one
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    QACCESS("*", "lister", "UIUSER", "DESC")
    QACCESS("APP.*", "ops*", "USER=PAYROLLCLERK1", "NONE")
    QACCESS("*", "*", "UIUSER", "DELETE");
const char* const kLoneUnusable =  // the only rule for ops* would grant DELETE, but cannot be used
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    QACCESS("*", "lister", "UIUSER", "DESC")
    QACCESS("APP.*", "ops*", "USER=PAYROLLCLERK1", "DELETE");
// Lines longer than the 79 characters the reader takes at a time, each cut
// just after an asterisk of a user list: what is cut off ("adm)") becomes a
// statement of its own, and the lists must not admit everybody the cut
// mask would.
const char* const kCutLists =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS) ACTIONAUTHUSERS(admin,admin2,ops12*adm)\n"
    QACCESS("*", "lister", "UIUSER", "DESC")
    "SET QACCESS NAME(APP.ONE) MGRNAME(QM1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MSGAUTHUSERS(lister2,lister3,lister4,op*adm)\n";
// The rules name queues; an alias must not reach a queue they deny, nor a
// remote definition a transmission queue they deny. The
// agent's own authority acts, so only the rules stand in the way.
const char* const kAliasRules =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    QACCESS("*", "lister", "UIUSER", "DESC")
    QACCESS("*", "ops1", "ZBAGENT", "DELETE")
    QACCESS("PAY.S*", "ops1", "ZBAGENT", "NONE")
    QACCESS("PAY.LOG", "ops1", "ZBAGENT", "DESC")
    QACCESS("QM*", "ops1", "ZBAGENT", "NONE");
#undef QACCESS

enum class Op {
  kPrompt,      // `action DEFINE QLOCAL(...)` at the framework prompt, as the portal user
  kSituation,   // the same command fired by a situation
  kCommand,     // QMCOMMAND with the command and JYXUID
  kReadData,    // QMMSG_DATA of a message on the queue
  kDelete,      // QMMSG_DEL of a message on the queue
  kPurge,       // QMMSG_DEL purge of the queue
  kForwardQM2,  // QMMSG_RET of a dead letter to APP.OUT on QM2
  kRetryLocal,  // QMMSG_RET of a dead letter to the local APP.OUT
  kRetryTo,     // QMMSG_RET of a dead letter to the queue named by `queue`
  kDirectDelete,  // VYD_MsgManipulate, delete, with the requester's text as given
  kDirectList,    // VYD_MsgManipulate, list
};

struct Case {
  const char* what;
  const char* rules;
  const char* requester;  // as typed; kNameless for none
  Op op;
  const char* queue;      // message operations: the queue worked on
  int result;             // the answer of the entry point
  bool changes;           // whether the operation may change anything
};

const Case kCases[] = {
    // A leading blank is not "no alternate user", and never the agent.
    {"leading blank at the prompt", kRules, " guest", Op::kPrompt, "", 2035, false},
    {"leading blank in a situation", kRules, " guest", Op::kSituation, "", 2035, false},
    {"leading blank deletes directly", kRules, " del1", Op::kDirectDelete, "APP.ONE", kDenied, false},
    // 13 characters never act as their first 12 (who may do everything).
    {"13 characters at the prompt", kRules, "opsadmin1234X", Op::kPrompt, "", 2035, false},
    {"13 characters in a situation", kRules, "opsadmin1234X", Op::kSituation, "", 2035, false},
    {"13 characters through QMCOMMAND", kRules, "opsadmin1234X", Op::kCommand, "", 2035, false},
    {"13 characters read data", kRules, "opsadmin1234X", Op::kReadData, "APP.ONE", kDenied, false},
    {"13 characters delete", kRules, "opsadmin1234X", Op::kDelete, "APP.ONE", kDenied, false},
    {"13 characters purge", kRules, "opsadmin1234X", Op::kPurge, "APP.ONE", kDenied, false},
    {"13 characters delete directly", kRules, "opsadmin1234X", Op::kDirectDelete, "APP.ONE", kDenied, false},
    {"16 characters list directly", kRules, "opsadmin1234XXXX", Op::kDirectList, "APP.ONE", kDenied, false},
    {"the 12-character id itself may", kRules, "opsadmin1234", Op::kDirectDelete, "APP.ONE", 0, true},
    // A requesting user of blanks only, or none, is nobody.
    {"QMCOMMAND with JYXUID of blanks", kRules, "    ", Op::kCommand, "", 2035, false},
    {"QMCOMMAND without JYXUID", kRules, kNameless, Op::kCommand, "", 2035, false},
    {"nameless under MSGAUTHUSERS(*) UIUSER", kRules, kNameless, Op::kDelete, "APP.TWO", kDenied, false},
    {"nameless directly under UIUSER", kRules, "", Op::kDirectDelete, "APP.TWO", kDenied, false},
    {"blank directly under UIUSER", kRules, "   ", Op::kDirectList, "APP.TWO", kDenied, false},
    {"nameless under a ZBAGENT rule", kRules, kNameless, Op::kDelete, "AGENT.Q", 0, true},
    {"named under MSGAUTHUSERS(*)", kRules, "clerk", Op::kDelete, "APP.TWO", 0, true},
    // QMCOMMAND is held to the rules of take action.
    {"QMCOMMAND outside ACTIONAUTHUSERS", kAdminsOnly, "guest", Op::kCommand, "", 2035, false},
    {"prompt outside ACTIONAUTHUSERS", kAdminsOnly, "guest", Op::kPrompt, "", 2035, false},
    {"situation outside ACTIONAUTHUSERS", kAdminsOnly, "guest", Op::kSituation, "", 2035, false},
    {"QMCOMMAND inside ACTIONAUTHUSERS", kAdminsOnly, "admin", Op::kCommand, "", 0, true},
    {"QMCOMMAND under COMMAND(NO)", kNoCommands, "admin", Op::kCommand, "", 9010, false},
    {"situation under COMMAND(NO)", kNoCommands, "admin", Op::kSituation, "", 9010, false},
    {"prompt under COMMAND(NO)", kNoCommands, "admin", Op::kPrompt, "", 9010, false},
    {"QMCOMMAND as ACTIONACCOUNT's user", kServiceAccount, "admin", Op::kCommand, "", 3, false},
    {"nameless situation as ACTIONACCOUNT's user", kServiceAccount, "", Op::kSituation, "", 0, false},
    {"nameless situation under ZBAGENT", kAgentAccount, "", Op::kSituation, "", 0, true},
    {"nameless prompt under UIUSER", kRules, "", Op::kPrompt, "", 2035, false},
    {"admin at the prompt", kRules, "admin", Op::kPrompt, "", 0, true},
    // A retry goes only where the rules let the message go.
    {"forward through an unnamed transmission queue", kRules, "retry1", Op::kForwardQM2, kDlq, kDenied, false},
    {"forward through a named transmission queue", kRules, "fwd1", Op::kForwardQM2, kDlq, 0, true},
    {"retry to the local target", kRules, "retry1", Op::kRetryLocal, kDlq, 0, true},
    // A rule that cannot be used still restricts, and grants nothing.
    {"restricting rule from the file", kRestrictedFromFile, "ops1", Op::kDelete, "APP.ONE", kDenied, false},
    {"the wider rule for others", kRestrictedFromFile, "clerk", Op::kDelete, "APP.ONE", 0, true},
    {"a lone unusable rule", kLoneUnusable, "ops1", Op::kDelete, "APP.ONE", kDenied, false},
    // An alias opens its base queue: the base's rules hold too.
    {"delete through an alias of a denied queue", kAliasRules, "ops1", Op::kDelete, "ALIAS.PAY", kDenied, false},
    {"purge through an alias of a denied queue", kAliasRules, "ops1", Op::kPurge, "ALIAS.PAY", kDenied, false},
    {"list through an alias of a denied queue", kAliasRules, "ops1", Op::kDirectList, "ALIAS.PAY", kDenied, false},
    {"read data through an alias of a DESC queue", kAliasRules, "ops1", Op::kReadData, "ALIAS.LOG", kDenied, false},
    {"retry into an alias of a denied queue", kAliasRules, "ops1", Op::kRetryTo, "ALIAS.PAY", kDenied, false},
    {"delete through an alias of an allowed queue", kAliasRules, "ops1", Op::kDelete, "ALIAS.OUT", 0, true},
    {"retry into an alias of an allowed queue", kAliasRules, "ops1", Op::kRetryTo, "ALIAS.OUT", 0, true},
    {"retry into a remote queue over a denied carrier", kAliasRules, "ops1", Op::kRetryTo, "TO.QM2", kDenied, false},
    {"retry into a remote definition of a denied queue here", kAliasRules, "ops1", Op::kRetryTo, "TO.SELF", kDenied,
     false},
    {"a lone unusable rule, directly", kLoneUnusable, "ops1", Op::kDirectDelete, "APP.ONE", kDenied, false},
    // A list cut by the line's end admits only the names it holds whole.
    {"cut ACTIONAUTHUSERS at the prompt", kCutLists, "ops123", Op::kPrompt, "", 2035, false},
    {"cut ACTIONAUTHUSERS through QMCOMMAND", kCutLists, "ops123", Op::kCommand, "", 2035, false},
    {"whole name of a cut ACTIONAUTHUSERS", kCutLists, "admin", Op::kPrompt, "", 0, true},
    {"cut MSGAUTHUSERS", kCutLists, "ops1", Op::kDelete, "APP.ONE", kDenied, false},
    {"cut MSGAUTHUSERS, directly", kCutLists, "ops1", Op::kDirectDelete, "APP.ONE", kDenied, false},
};

std::mutex g_actionsMutex;
std::vector<VYD_ActionRecord> g_actions;

unsigned CaptureActions(char* rows, int count) {
  std::lock_guard<std::mutex> lock(g_actionsMutex);
  for (int i = 0; i < count; ++i) {
    VYD_ActionRecord r;
    std::memcpy(&r, rows + i * sizeof r, sizeof r);
    g_actions.push_back(r);
  }
  return 0;
}

std::size_t ActionCount() {
  std::lock_guard<std::mutex> lock(g_actionsMutex);
  return g_actions.size();
}

VYD_ActionRecord LastAction() {
  std::lock_guard<std::mutex> lock(g_actionsMutex);
  return g_actions.back();
}

// A situation's request on a table that carries an ORIGINNODE column.
class SituationRequest : public wygoz {
 public:
  SituationRequest() : wygoz(Detail(), nullptr, nullptr) {}
  void TakeSample() override {}
  unsigned NumColumns() override { return 1; }
  unsigned GetColumnInfo(ColumnInfo* info, int index) override {
    if (index != 0) return GOZ_STATUS_NO_COLUMN;
    *info = ColumnInfo{"originnode", 0, 128, 9};
    return 0;
  }

 private:
  static RequestDetail* Detail() {
    static thread_local RequestDetail d;
    d.table = "QMQUEUE";
    return &d;
  }
};

struct Index {
  std::string msgid, correlid, tag;
};

class RequesterGate : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.OUT"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "AGENT.Q"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "QM2"), 0);  // the transmission queue to QM2
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.SECRET"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.LOG"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "ALIAS.PAY", "PAY.SECRET"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "ALIAS.LOG", "PAY.LOG"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "ALIAS.OUT", "APP.OUT"), 0);
    ASSERT_EQ(zbm::DefineRemoteQueue(kQmgr, "TO.QM2", "APP.OUT", "QM2", "QM2"), 0);
    // Names this queue manager: its messages land on the queue it names here.
    ASSERT_EQ(zbm::DefineRemoteQueue(kQmgr, "TO.SELF", "PAY.SECRET", kQmgr, ""), 0);
    // Once the list holds entries only those named may act under their own
    // authority; the agent itself is never checked. Every id of 12
    // characters here may do everything.
    for (const char* user : {"admin", "opsadmin1234", "del1", "retry1", "fwd1", "clerk", "lister"})
      ASSERT_EQ(zbm::SetAuthorityText(kQmgr, user, "*", "all"), 0);
    ActiontLogCollector::SetRowSink(&CaptureActions);
    std::lock_guard<std::mutex> lock(g_actionsMutex);
    g_actions.clear();
  }
  void TearDown() override {
    vog::ResetForTest();
    ActiontLogCollector::SetRowSink(nullptr);
    unsetenv("VOG_ACTION_USER");
    CycleFixture::TearDown();
    g_GOZZBManagerResource = nullptr;
  }

  // The agent with these rules, its collection thread running.
  void Rules(const char* rules) {
    if (rules == rules_) return;
    if (manager_ != nullptr) {
      Stop();
      delete manager_;
      manager_ = nullptr;
      handler_->InitSignals();
      handler_->Remove();
      pGOZBaseContainer = nullptr;
      delete container_;
      container_ = new GOZBaseContainer();
      pGOZBaseContainer = container_;
    }
    rules_ = rules;
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmcommand_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_data_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_del_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_ret_init(), 0u);
    GOZ_RegisterCommandCallback("ZB", VYD_CommandHandler);
    Make();
    g_GOZZBManagerResource = manager_;
    const int verified = Count("VYDMI197I");
    Configure(std::string(rules) + "PERFORM STARTMON SAMPINT(3600)\n");
    Start();
    ASSERT_TRUE(WaitFor([&] {
      return manager_->Status() == 1 && Count("VYDMI197I") > verified && CommandLevel() != 0;
    })) << LogText();
  }

  // The queue that holds the messages of `queue`: an alias's base.
  static std::string Holder(const std::string& queue) {
    const auto attrs = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, queue);
    const auto base = attrs ? attrs->find(ZBCA_BASE_Q_NAME) : zbm::AttrMap::const_iterator();
    return attrs && base != attrs->end() ? std::get<std::string>(base->second) : queue;
  }
  static void Put(const std::string& queue, const std::string& text) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, Holder(queue), md, text), 0);
  }
  static std::size_t Depth(const std::string& queue) { return zbm::QueueContents(kQmgr, Holder(queue))->size(); }
  static bool Defined(const std::string& queue) {
    return static_cast<bool>(zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, queue));
  }
  // The last message of a queue as QMMSG_SUM shows it, read by a user who may.
  static Index Last(const std::string& queue) {
    char name[49] = {};
    std::strncpy(name, queue.c_str(), 48);
    MessageManRequest* request = nullptr;
    EXPECT_EQ(VYD_MsgManipulate(&request, kMsgList, nullptr, name, nullptr, nullptr, nullptr, "lister", nullptr,
                                nullptr),
              0);
    Index out;
    if (request == nullptr || request->Messages().empty()) {
      VYD_FreeData9(request);
      return out;
    }
    ZBMessage* m = request->Messages().back();
    char id[49] = {}, correl[49] = {}, tag[9] = {};
    VYD_HexToChars(id, m->MsgId(), 48, 24, 1);
    VYD_HexToChars(correl, m->CorrelId(), 48, 24, 1);
    ZBMessageUniqueifier u;
    u.SetMessageTag(*m);
    VYD_HexToChars(tag, u.Tag(), 8, 4, 1);
    VYD_FreeData9(request);
    return {id, correl, tag};
  }
  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  // The requesting-user condition, unless the request carries none.
  static void AddUser(std::vector<RequestCondition>& conditions, const std::string& requester) {
    if (requester != kNameless) conditions.push_back(vog::Cond("JYXUID", IntfOper_EQ, Scrambled(requester)));
  }
  static std::vector<RequestCondition> Naming(const std::string& queue, const Index& i, const std::string& user) {
    std::vector<RequestCondition> c = {vog::Cond("QNAME", IntfOper_EQ, queue), vog::Cond("MSGID", IntfOper_EQ, i.msgid),
                                       vog::Cond("CORRELID", IntfOper_EQ, i.correlid),
                                       vog::Cond("ZBMD_CRC", IntfOper_EQ, i.tag)};
    AddUser(c, user);
    return c;
  }

  // Runs one case; returns the entry point's answer and sets *changed to
  // whether the queue manager's state moved.
  int Run(const Case& c, int n, bool* changed) {
    const std::string requester = c.requester;
    const std::string newQueue = "GATE.Q" + std::to_string(n);
    const std::string define = "DEFINE QLOCAL(" + newQueue + ")";
    const std::string queue = c.queue;
    const std::size_t actionsBefore = ActionCount();
    *changed = false;
    switch (c.op) {
      case Op::kPrompt: {
        setenv("VOG_ACTION_USER", c.requester, 1);
        const std::string reply = vog::ExecuteLine("action " + define);
        *changed = Defined(newQueue);
        ExpectOneCommandRecord(actionsBefore);
        return std::atoi(reply.c_str() + std::strlen("RESULT "));
      }
      case Op::kSituation: {
        SituationRequest situation;
        WygozAutomationCapsule capsule(&situation, ("ZB:" + define).c_str(), 0,
                                       requester == kNameless ? "" : c.requester, 0, "QMQUEUE");
        VYD_CommandHandler(&capsule);
        // A queued command is recorded when it completes.
        EXPECT_TRUE(WaitFor([&] { return ActionCount() > actionsBefore; }));
        *changed = Defined(newQueue);
        ExpectOneCommandRecord(actionsBefore);
        return capsule.Results();
      }
      case Op::kCommand: {
        std::vector<RequestCondition> conditions = {vog::Cond("COMMAND", IntfOper_EQ, define)};
        AddUser(conditions, requester);
        const auto rows = Sample("QMCOMMAND", conditions);
        EXPECT_EQ(rows.size(), 1u);
        *changed = Defined(newQueue);
        ExpectOneCommandRecord(actionsBefore);
        return rows.empty() ? -1 : reinterpret_cast<const vyd_qmcommand_row*>(rows[0].data())->result;
      }
      case Op::kReadData: {
        Put(queue, "secret " + std::to_string(n));
        const auto rows = Sample("QMMSG_DATA", Naming(queue, Last(queue), requester));
        EXPECT_FALSE(rows.empty());
        const auto& first = *reinterpret_cast<const vyd_qmmsg_data_row*>(rows[0].data());
        *changed = rows.size() > 1 || first.status == 0;  // data handed out
        return first.status;
      }
      case Op::kDelete:
      case Op::kPurge: {
        Put(queue, "keep " + std::to_string(n));
        const std::size_t depth = Depth(queue);
        std::vector<RequestCondition> conditions =
            c.op == Op::kDelete ? Naming(queue, Last(queue), requester)
                                : std::vector<RequestCondition>{vog::Cond("QNAME", IntfOper_EQ, queue),
                                                                vog::Cond("MSGID", IntfOper_EQ,
                                                                          "VYD:PURGE-MESSAGES-NO-MAXCHECK")};
        if (c.op == Op::kPurge) AddUser(conditions, requester);
        const auto rows = Sample("QMMSG_DEL", conditions);
        EXPECT_EQ(rows.size(), 1u);
        *changed = Depth(queue) != depth;
        return rows.empty() ? -1 : reinterpret_cast<const vyd_qmmsg_del_row*>(rows[0].data())->status;
      }
      case Op::kRetryTo: {
        ZBMD md = zbm::NewMD();
        std::memcpy(md.Format, ZBFMT_STRING, 8);
        bool deadLettered = false;
        zbm::DeliverMessage(kQmgr, "NO.SUCH.QUEUE", md, "letter " + std::to_string(n), &deadLettered);
        EXPECT_TRUE(deadLettered);
        const std::size_t dlq = Depth(kDlq), secret = Depth("PAY.SECRET"), out = Depth("APP.OUT"),
                          xmit = Depth("QM2");
        auto conditions = Naming(kDlq, Last(kDlq), requester);
        conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "FWDQNAME:" + queue));
        const auto rows = Sample("QMMSG_RET", conditions);
        EXPECT_EQ(rows.size(), 1u);
        *changed = Depth(kDlq) != dlq || Depth("PAY.SECRET") != secret || Depth("APP.OUT") != out ||
                   Depth("QM2") != xmit;
        return rows.empty() ? -1 : reinterpret_cast<const vyd_qmmsg_del_row*>(rows[0].data())->status;
      }
      case Op::kForwardQM2:
      case Op::kRetryLocal: {
        ZBMD md = zbm::NewMD();
        std::memcpy(md.Format, ZBFMT_STRING, 8);
        bool deadLettered = false;
        zbm::DeliverMessage(kQmgr, "NO.SUCH.QUEUE", md, "letter " + std::to_string(n), &deadLettered);
        EXPECT_TRUE(deadLettered);
        const std::size_t dlq = Depth(kDlq), xmit = Depth("QM2"), out = Depth("APP.OUT");
        auto conditions = Naming(kDlq, Last(kDlq), requester);
        conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "FWDQNAME:APP.OUT"));
        if (c.op == Op::kForwardQM2) conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "FWDQMGR:QM2"));
        const auto rows = Sample("QMMSG_RET", conditions);
        EXPECT_EQ(rows.size(), 1u);
        *changed = Depth(kDlq) != dlq || Depth("QM2") != xmit || Depth("APP.OUT") != out;
        return rows.empty() ? -1 : reinterpret_cast<const vyd_qmmsg_del_row*>(rows[0].data())->status;
      }
      case Op::kDirectDelete:
      case Op::kDirectList: {
        Put(queue, "kept " + std::to_string(n));
        const std::size_t depth = Depth(queue);
        const Index i = Last(queue);
        unsigned char id[24], correl[24], tag[4];
        VYD_CharsToHex(id, i.msgid.c_str(), 24, 48);
        VYD_CharsToHex(correl, i.correlid.c_str(), 24, 48);
        VYD_CharsToHex(tag, i.tag.c_str(), 4, 8);
        char name[49] = {};
        std::strncpy(name, queue.c_str(), 48);
        MessageManRequest* request = nullptr;
        const int op = c.op == Op::kDirectDelete ? kMsgDelete : kMsgList;
        const int result = VYD_MsgManipulate(&request, op, nullptr, name, id, correl, tag, c.requester, nullptr,
                                             nullptr);
        *changed = Depth(queue) != depth || (request != nullptr && !request->Messages().empty());
        VYD_FreeData9(request);
        return result;
      }
    }
    return -1;
  }

  // Every command judged, run or refused, leaves one action-log record
  // with its outcome.
  void ExpectOneCommandRecord(std::size_t before) {
    EXPECT_EQ(ActionCount(), before + 1);
    if (ActionCount() > before) {
      EXPECT_EQ(LastAction().acttype, kActionCommand);
    }
  }

  const char* rules_ = nullptr;
};

TEST_F(RequesterGate, every_entry_point_acts_only_for_requesters_the_rules_admit) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Rules(c.rules);
    if (HasFatalFailure()) return;
    bool changed = false;
    const int refusals = Count("Command refused for user [");
    const int result = Run(c, ++n, &changed);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(changed, c.changes);
    // A command refused by the rules, from any origin, is reported once.
    const bool command = c.op == Op::kPrompt || c.op == Op::kSituation || c.op == Op::kCommand;
    const bool refused = c.result == 2035 || c.result == 9010;
    EXPECT_EQ(Count("Command refused for user ["), refusals + (command && refused ? 1 : 0));
  }

  // What a requester typed never starts a line of the operator log: the
  // command text and the requester id are written with their control
  // characters escaped.
  Rules(kRules);
  const std::vector<RequestCondition> forged = {
      vog::Cond("COMMAND", IntfOper_EQ, "DISPLAY QMGR\nVYDMI192I FORGED"),
      vog::Cond("JYXUID", IntfOper_EQ, Scrambled("admin"))};
  EXPECT_EQ(Sample("QMCOMMAND", forged).size(), 1u);
  setenv("VOG_ACTION_USER", "ops\nVYDMI192I FORGED", 1);
  EXPECT_NE(vog::ExecuteLine("action DISPLAY QMGR").find("RESULT 2035"), std::string::npos);
  const std::string log = LogText();
  EXPECT_EQ(log.find("\nVYDMI192I FORGED"), std::string::npos) << log;
  EXPECT_NE(log.find("Command text: DISPLAY QMGR\\nVYDMI192I FORGED"), std::string::npos);
  EXPECT_NE(log.find("Command refused for user [ops\\nVYDMI192I FORGED]"), std::string::npos);

  // Refused situation commands are reported as refused portal commands are.
  EXPECT_NE(log.find("Command refused for user [guest]: the user is not in ACTIONAUTHUSERS."), std::string::npos);
  EXPECT_NE(log.find("Command refused for user [admin]: COMMAND(NO) allows no command."), std::string::npos);
}

}  // namespace
}  // namespace cycletest
