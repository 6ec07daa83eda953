// The queue-manager resource: its identity, the two inquiries it makes
// after a connect, and what it owns.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Request.h"
#include "engine/RequestServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"

namespace {

// Each test builds a manager resource as a local object and checks it through its accessors and
// the shared exception handler. Identity needs no queue manager, while the inquiries run against
// one created for the test, first without a connection, then with one, then with a forced failure.
// The last test lets the manager go out of scope to see what becomes of requests its server still
// holds. Handler and queue managers are reset around every test, so no exception or definition
// carries over.
class ManagerResource : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
  }
  void TearDown() override {
    handler_->Remove();
    zbm::Reset();
  }
  TolvaExceptionHandler* handler_ = nullptr;
};

TEST_F(ManagerResource, identity_and_resource_id) {
  ZBManagerResource manager("QM.ONE", "VYD.GOZ.AGENT.QUEUE");
  EXPECT_STREQ(manager.Name(), "QM.ONE");
  EXPECT_STREQ(manager.ReplyQueueName(), "VYD.GOZ.AGENT.QUEUE");
  EXPECT_EQ(manager.ResourceType(), 0);
  EXPECT_EQ(manager.Manager(), &manager);
  EXPECT_EQ(manager.ManagerInquiryTimeout(), 0);
  EXPECT_EQ(manager.ManagerData().Status(), 3);
  EXPECT_STRNE(manager.SystemName(), "");

  // The message starts with no parameters, so the one counted below is what InsertResourceId
  // added.
  PCFMessage message(PCFMessage::kCommandSize);
  manager.InsertResourceId(&message);
  ASSERT_EQ(message.NumberParameters(), 1);
  PCFMessageIterator it(&message);
  EXPECT_EQ(it.Parameter(), 2015);
  // Only the first six characters are compared, so padding after the name does not matter.
  EXPECT_EQ(std::string(it.String(), it.StringLength()).substr(0, 6), "QM.ONE");
}

TEST_F(ManagerResource, dead_letter_queue_and_command_level_are_inquired) {
  struct Case {
    const char* dlq;
    int level;
  };
  for (Case c : {Case{"SYSTEM.DEAD.LETTER.QUEUE", 599}, Case{"", 600}}) {
    // Both cases create a queue manager of the same name, so the first has to be gone. The manager
    // resource of the previous round was already destroyed at the end of its iteration.
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.deadLetterQueue = c.dlq;
    options.commandLevel = c.level;
    ASSERT_EQ(zbm::CreateQueueManager("QMD", options), 0);
    ZBManagerResource manager("QMD", "REPLY");
    char name[49] = "unchanged";
    manager.GetDLQName(name, sizeof name);  // no connection: nothing asked
    EXPECT_STREQ(name, "unchanged");
    manager.SetFunctionLevel();
    // Without a connection the level keeps its initial 0.
    EXPECT_EQ(manager.CommandLevel(), 0);

    manager.SetConnection(new ZBInterface("QMD"));
    ASSERT_TRUE(handler_->NoException());
    manager.GetDLQName(name, sizeof name);
    manager.SetFunctionLevel();
    EXPECT_TRUE(handler_->NoException());
    EXPECT_STREQ(name, c.dlq);  // a blank name comes back empty
    EXPECT_EQ(manager.CommandLevel(), c.level);

    // Seven bytes leave room for six characters and the terminator, so the long name is cut to
    // "SYSTEM" and still ends properly.
    char shortName[7];
    manager.GetDLQName(shortName, sizeof shortName);
    if (c.dlq[0] != '\0') {
      EXPECT_STREQ(shortName, "SYSTEM");
    }
  }
}

TEST_F(ManagerResource, failed_inquiry_leaves_values_and_the_exception) {
  ASSERT_EQ(zbm::CreateQueueManager("QMF"), 0);
  ZBManagerResource manager("QMF", "REPLY");
  manager.SetConnection(new ZBInterface("QMF"));
  // A level other than the initial 0 lets the check below tell a kept value from one that was
  // reset.
  manager.SetCommandLevel(700);
  zbm::InjectResult(zbm::Call::Inq, 2, 2038);
  char name[49] = "kept";
  manager.GetDLQName(name, sizeof name);
  EXPECT_STREQ(name, "kept");
  EXPECT_NE(handler_->ExceptionType(), 0);
  // Clearing the first exception makes the last check prove that the second inquiry raised its
  // own.
  handler_->Remove();
  // An injected result serves one call, so the second inquiry needs another.
  zbm::InjectResult(zbm::Call::Inq, 2, 2038);
  manager.SetFunctionLevel();
  EXPECT_EQ(manager.CommandLevel(), 700);
  EXPECT_NE(handler_->ExceptionType(), 0);
}

// The counts live outside the requests because these are deleted before the test can look at them.
int g_inactive = 0;
int g_deleted = 0;

// An asynchronous request: its submitter does not wait, the server deletes it.
struct Queued : Request {
  Queued() : Request(0) {}
  ~Queued() override { ++g_deleted; }
  void ProcessManagerInactive() override {
    ++g_inactive;
    // The request must still be completed here; that is what leads the server to delete it and
    // raises g_deleted.
    RequestServer::RequestCompleted(this);
  }
};

TEST_F(ManagerResource, destruction_answers_requests_still_queued) {
  g_inactive = 0;
  g_deleted = 0;
  {
    ZBManagerResource manager("QMR", "REPLY");
    // The manager takes over the server, so leaving the inner block destroys both.
    manager.SetRequestServer(new RequestServer(&manager));
    *manager.GetRequestServer() << new Queued << new Queued;
    EXPECT_EQ(manager.GetRequestServer()->Queued(), 2u);
    // Pending only tells that something waits: it is 1 with two requests queued.
    EXPECT_EQ(manager.GetRequestServer()->Pending(), 1);
  }
  // These checks stand after the block because the requests are answered while the manager is
  // destroyed.
  EXPECT_EQ(g_inactive, 2);
  EXPECT_EQ(g_deleted, 2);
}

}  // namespace
