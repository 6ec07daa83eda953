// A model queue holds no messages: opening one makes a dynamic queue, and a
// permanent one stays. Looking at or acting on messages under a model
// queue's name, through every message table and VYD_MsgManipulate itself,
// must be refused (9008) and leave the queue manager without a new queue,
// also when a retry's target, named or taken from the dead-letter header,
// is a model queue. Plain queues still answer as before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "engine/MessageManRequest.h"
#include "foundation/Conversions.h"
#include "requests/VYD_MsgManipulate.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_data_agent.h"
#include "tables/agents/vyd_qmmsg_del_agent.h"
#include "tables/agents/vyd_qmmsg_det_agent.h"
#include "tables/agents/vyd_qmmsg_ret_agent.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "vog/harness.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "zbm/control.h"
#include "zbm/deadletter.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

// Runs a list of cases through one fixture. Run turns each case into a request on a message table
// or a direct call of VYD_MsgManipulate and hands back one status, and the test compares that
// status and the number of queues before and after. Requests are sent only once the queues are
// defined, the tables registered and the manager started and verified. The cases share one queue
// manager and run in order, so a dead letter that a refused retry leaves behind is still there for
// the next case, and depths are compared relative to a fresh reading.
constexpr const char* kDlq = "SYSTEM.DEAD.LETTER.QUEUE";
constexpr const char* kKeep = "MODEL.KEEP";  // permanent dynamic queues
constexpr const char* kTemp = "MODEL.TEMP";  // temporary dynamic queues
constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(desc1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(ops1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

// kRetryTo and kRetryHeader both retry from the dead-letter queue: the first names its target in
// the request, the second leaves it to the header. kRetryFrom instead uses the model queue as the
// source.
enum class Op { kSummary, kDetail, kData, kDelete, kPurge, kRetryFrom, kRetryTo, kRetryHeader, kList };

struct Case {
  const char* what;
  Op op;
  const char* queue;  // the name handed in (the target for kRetryTo and kRetryHeader)
  const char* user;
  // The status column of the last row for table requests, but the return code of the call itself
  // for kList.
  int status;
};

// The plain cases use the same two users as the model cases, so a 9008 cannot be put down to the
// user's own rights. Most cases use kKeep because a permanent queue made by mistake would still be
// there when the queues are counted.
const Case kCases[] = {
    {"summary by a DESC user", Op::kSummary, kKeep, "desc1", kVYD_MsgAccessDeny},
    {"summary of a temporary model", Op::kSummary, kTemp, "desc1", kVYD_MsgAccessDeny},
    {"detail by a DESC user", Op::kDetail, kKeep, "desc1", kVYD_MsgAccessDeny},
    {"data", Op::kData, kKeep, "ops1", kVYD_MsgAccessDeny},
    {"delete", Op::kDelete, kKeep, "ops1", kVYD_MsgAccessDeny},
    {"purge", Op::kPurge, kKeep, "ops1", kVYD_MsgAccessDeny},
    {"retry from a model", Op::kRetryFrom, kKeep, "ops1", kVYD_MsgAccessDeny},
    {"retry to a named model", Op::kRetryTo, kKeep, "ops1", kVYD_MsgAccessDeny},
    {"retry to the model of the header", Op::kRetryHeader, kKeep, "ops1", kVYD_MsgAccessDeny},
    {"list directly", Op::kList, kKeep, "desc1", kVYD_MsgAccessDeny},
    // Plain queues answer as they did.
    {"summary of an empty local queue", Op::kSummary, "APP.ONE", "desc1", 2033},
    {"summary of an unknown queue", Op::kSummary, "NO.SUCH.QUEUE", "desc1", 2085},
    {"retry to a local queue", Op::kRetryTo, "APP.TWO", "ops1", 0},
};

class ModelQueueMessages : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    // The last argument picks the kind of dynamic queue: 2 gives the permanent ones of kKeep, 1
    // the temporary ones of kTemp.
    ASSERT_EQ(zbm::DefineModelQueue(kQmgr, kKeep, 2), 0);
    ASSERT_EQ(zbm::DefineModelQueue(kQmgr, kTemp, 1), 0);
    vog::ResetForTest();
    for (unsigned (*init)() : {vyd_qmmsg_sum_init, vyd_qmmsg_det_init, vyd_qmmsg_data_init, vyd_qmmsg_del_init,
                               vyd_qmmsg_ret_init})
      ASSERT_EQ(init(), 0u);
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    // Requests sent earlier could meet a manager that is not yet ready, and their status would
    // then say nothing about model queues.
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified() && CommandLevel() != 0; }))
        << LogText();
  }
  void TearDown() override {
    vog::ResetForTest();
    // Cleared before the base fixture tears down, so that the global does not outlast this test's
    // manager.
    g_GOZZBManagerResource = nullptr;
    CycleFixture::TearDown();
  }

  static std::size_t Queues() { return zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue).size(); }
  // The queue must exist, because the result is dereferenced without a check.
  static std::size_t Depth(const std::string& queue) { return zbm::QueueContents(kQmgr, queue)->size(); }

  static std::vector<std::string> Rows(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  // The index of the last message on a queue, as the summary shows it.
  static std::vector<RequestCondition> LastOf(const std::string& queue, const std::string& user) {
    // Of the 49 zeroed bytes at most 48 are filled, so the name stays terminated even at full
    // length.
    char name[49] = {};
    std::strncpy(name, queue.c_str(), 48);
    MessageManRequest* request = nullptr;
    // Lists as ops1 whatever user the case has; that user goes only into the conditions returned
    // below.
    EXPECT_EQ(VYD_MsgManipulate(&request, kMsgList, nullptr, name, nullptr, nullptr, nullptr, "ops1", nullptr,
                                nullptr),
              0);
    // Each byte becomes two hex digits: 24 bytes of an identifier fill 48 characters, the 4 bytes
    // of the tag fill 8, and one more holds the terminator. With no message on the queue the
    // strings stay empty.
    char id[49] = "", correl[49] = "", tag[9] = "";
    if (request != nullptr && !request->Messages().empty()) {
      ZBMessage* m = request->Messages().back();
      VYD_HexToChars(id, m->MsgId(), 48, 24, 1);
      VYD_HexToChars(correl, m->CorrelId(), 48, 24, 1);
      ZBMessageUniqueifier u;
      u.SetMessageTag(*m);
      VYD_HexToChars(tag, u.Tag(), 8, 4, 1);
    }
    // Freed only now, because the message read above came from this request; the conditions use
    // the local copies.
    VYD_FreeData9(request);
    return {vog::Cond("QNAME", IntfOper_EQ, queue), vog::Cond("MSGID", IntfOper_EQ, id),
            vog::Cond("CORRELID", IntfOper_EQ, correl), vog::Cond("ZBMD_CRC", IntfOper_EQ, tag),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
  }
  // Any index naming the queue: a model queue is refused before a message is looked for.
  static std::vector<RequestCondition> Named(const std::string& queue, const std::string& user) {
    const std::string zeros(48, '0');
    return {vog::Cond("QNAME", IntfOper_EQ, queue), vog::Cond("MSGID", IntfOper_EQ, zeros),
            vog::Cond("CORRELID", IntfOper_EQ, zeros), vog::Cond("ZBMD_CRC", IntfOper_EQ, "00000000"),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
  }
  // Delivery has to fail over to the dead-letter queue, with the destination kept as the target a
  // later retry can read. The ASSERT leaves only this function, so callers must check
  // HasFatalFailure().
  static void DeadLetter(const std::string& destination) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    bool deadLettered = false;
    zbm::DeliverMessage(kQmgr, destination, md, "letter", &deadLettered);
    ASSERT_TRUE(deadLettered);
  }
  // Row must be the layout of the table asked, since the bytes are cast unchecked. No case expects
  // -1, so an empty answer cannot pass for a right one.
  template <typename Row>
  static int Status(const std::vector<std::string>& rows) {
    EXPECT_FALSE(rows.empty());
    return rows.empty() ? -1 : reinterpret_cast<const Row*>(rows.back().data())->status;
  }

  // The answer of one case.
  int Run(const Case& c) {
    const std::string queue = c.queue;
    switch (c.op) {
      case Op::kSummary:
        return Status<vyd_qmmsg_sum_row>(Rows("QMMSG_SUM", {vog::Cond("QNAME", IntfOper_EQ, queue),
                                                            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(c.user))}));
      case Op::kDetail: return Status<vyd_qmmsg_det_row>(Rows("QMMSG_DET", Named(queue, c.user)));
      case Op::kData: return Status<vyd_qmmsg_data_row>(Rows("QMMSG_DATA", Named(queue, c.user)));
      case Op::kDelete:
      case Op::kRetryFrom:
        return Status<vyd_qmmsg_del_row>(Rows(c.op == Op::kDelete ? "QMMSG_DEL" : "QMMSG_RET", Named(queue, c.user)));
      // A purge names no single message: the fixed text stands in MSGID, and CORRELID and ZBMD_CRC
      // are left out.
      case Op::kPurge:
        return Status<vyd_qmmsg_del_row>(Rows("QMMSG_DEL", {vog::Cond("QNAME", IntfOper_EQ, queue),
                                                            vog::Cond("MSGID", IntfOper_EQ,
                                                                      "VYD:PURGE-MESSAGES-NO-MAXCHECK"),
                                                            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(c.user))}));
      case Op::kRetryTo:
      case Op::kRetryHeader: {
        // For a named target the letter is first sent to an unknown queue, so the model's name can
        // come only from "FWDQNAME:MODEL.KEEP" in PARMA. For the header case the letter is
        // addressed to the model itself and no PARMA is added.
        DeadLetter(c.op == Op::kRetryTo ? "NO.SUCH.QUEUE" : queue);
        if (HasFatalFailure()) return -1;
        // Read after the new letter has arrived. With 3 letters, a retry answering 0 must leave 2
        // and a refused one 3.
        const std::size_t letters = Depth(kDlq);
        auto conditions = LastOf(kDlq, c.user);
        if (c.op == Op::kRetryTo) conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "FWDQNAME:" + queue));
        const int status = Status<vyd_qmmsg_del_row>(Rows("QMMSG_RET", conditions));
        // A refused retry leaves the message where it was.
        EXPECT_EQ(Depth(kDlq), status == 0 ? letters - 1 : letters);
        return status;
      }
      case Op::kList: {
        char name[49] = {};
        std::strncpy(name, queue.c_str(), 48);
        MessageManRequest* request = nullptr;
        // The user is passed as it is here, whereas the tables take it scrambled in JYXUID.
        const int result = VYD_MsgManipulate(&request, kMsgList, nullptr, name, nullptr, nullptr, nullptr, c.user,
                                             nullptr, nullptr);
        VYD_FreeData9(request);
        return result;
      }
    }
    return -1;
  }
};

TEST_F(ModelQueueMessages, a_message_request_never_makes_a_queue) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Counted anew for each case, so a queue made by one is not charged to the next. The count
    // also spans the dead-lettering inside Run.
    const std::size_t before = Queues();
    EXPECT_EQ(Run(c), c.status);
    EXPECT_EQ(Queues(), before) << "a queue was made";
  }
}

}  // namespace
}  // namespace cycletest
