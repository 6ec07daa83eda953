// The agent's reply queue made from the configured model queue (RQMODEL)
// when no reply queue is defined: only a queue the queue manager makes for
// the agent may serve, and a permanent one goes when the agent does.
#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

class ReplyQueueModel : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kReplyQueue), 0);
  }

  void StartWithModel(const std::string& model) {
    Make();
    Configure("SET MANAGER NAME(QM1) RQMODEL(" + model + ")\nPERFORM STARTMON SAMPINT(30)\n");
    Start();
  }

  // Queues whose name starts with the agent's reply queue name.
  static std::vector<std::string> ReplyQueues() {
    std::vector<std::string> found;
    for (const std::string& name : zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue))
      if (name.rfind(kReplyQueue, 0) == 0) found.push_back(name);
    return found;
  }

  static std::int32_t OpenInputCount(const char* queue) {
    auto attrs = zbm::ObjectAttributes(kQmgr, zbm::ObjectKind::Queue, queue);
    if (!attrs) return -1;
    auto it = attrs->find(ZBIA_OPEN_INPUT_COUNT);
    return it == attrs->end() ? -1 : std::get<std::int32_t>(it->second);
  }
};

// An RQMODEL that names an application's queue (directly or through an
// alias) is no model: opened as it is, the agent would read the queue for
// exclusive input and throw away every message of the application as a
// stranger's reply. The agent refuses it as it refuses a reply queue it
// cannot open, and the application's messages stay.
TEST_F(ReplyQueueModel, rqmodel_naming_an_ordinary_queue_is_refused_and_its_messages_stay) {
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.ALIAS", "APP.ONE"), 0);
  for (const char* model : {"APP.ONE", "APP.ALIAS"}) {
    SCOPED_TRACE(model);
    ZBMD md = zbm::NewMD();
    zbm::SetField(md.Format, "ZBSTR   ");
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, "an application's order"), 0);
    const int refused = Count("VYDMI112E");
    const int verified = Count("VYDMI197I");
    StartWithModel(model);
    // Refused twice: the second attempt, a minute on, is past any pass the
    // first could have started.
    ASSERT_TRUE(WaitFor([&] { return Count("VYDMI112E") >= refused + 2; })) << LogText();
    EXPECT_EQ(manager_->Status(), 6);
    EXPECT_EQ(zbm::QueueContents(kQmgr, "APP.ONE")->size(), 1u) << "the application's message was read";
    EXPECT_EQ(OpenInputCount("APP.ONE"), 0);
    EXPECT_EQ(Count("VYDMI197I"), verified) << "a command server was verified over the application's queue";
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ONE"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
  }
}

// A reply queue from a model of either kind is the agent's alone and ends
// with it: a permanent one left behind would pile up one queue per agent run
// on the queue manager, each holding the late replies of a run long gone.
TEST_F(ReplyQueueModel, reply_queue_from_a_model_is_gone_after_the_agent_stops) {
  for (std::int32_t definitionType : {1, 2}) {
    SCOPED_TRACE(definitionType == 2 ? "permanent dynamic" : "temporary dynamic");
    ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "VYD.REPLY.MODEL", definitionType), 0);
    const int verified = Count("VYDMI197I");
    StartWithModel("VYD.REPLY.MODEL");
    ASSERT_TRUE(WaitFor([&] { return Verified(verified + 1) && Cycles() >= 1; })) << LogText();
    ASSERT_EQ(ReplyQueues().size(), 1u);
    Stop();
    EXPECT_TRUE(ReplyQueues().empty()) << ReplyQueues().front();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "VYD.REPLY.MODEL"), 0);
  }
}

// While the command queue cannot be opened the agent makes a reply queue
// from the model on every attempt, a minute apart: a permanent one must go
// with each failed attempt, or they pile up for as long as the outage lasts.
TEST_F(ReplyQueueModel, failed_attempts_leave_no_permanent_reply_queues_behind) {
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "SYSTEM.ADMIN.COMMAND.QUEUE"), 0);
  ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "VYD.REPLY.MODEL", 2), 0);
  StartWithModel("VYD.REPLY.MODEL");
  ASSERT_TRUE(WaitFor([&] { return Count("VYDMI112E") >= 3; })) << LogText();
  EXPECT_EQ(manager_->Status(), 6);
  EXPECT_TRUE(ReplyQueues().size() <= 1u) << ReplyQueues().size() << " reply queues left by failed attempts";
}

// An unknown command queue beside a reply queue that opened is no missing
// reply queue: the agent waits for the command queue as for one it cannot
// open, once a minute, reporting it once each time. Taken for a missing
// reply queue, every attempt made a reply queue from the model (and without
// any model ended the agent), and reported the command queue twice.
class ReplyQueueThere : public CycleFixture {};

TEST_F(ReplyQueueThere, an_unknown_command_queue_is_waited_for_not_taken_for_a_missing_reply_queue) {
  ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "SYSTEM.ADMIN.COMMAND.QUEUE"), 0);
  Make();
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return Count("VYDMI112E") >= 2; })) << LogText();
  EXPECT_EQ(manager_->Status(), 6);
  Stop();
  EXPECT_EQ(Count("VYDMI102E"), Count("VYDMI112E")) << LogText();
}

}  // namespace
}  // namespace cycletest
