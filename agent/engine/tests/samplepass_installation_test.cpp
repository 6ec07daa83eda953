// One sample pass, as the collection cycle runs it, through the default
// queue and channel masks against the sample installation's queue manager.
#include <gtest/gtest.h>

#include <string>

#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelMask.h"
#include "engine/ChannelResource.h"
#include "engine/DisplayZBManagerCommand.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueMask.h"
#include "engine/QueueResource.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/control.h"
#include "zbm/installation.h"
#include "engine/VYD_GetManager_Data.h"

namespace {

// Each test starts the sample installation afresh, connects a manager resource to it and calls
// Pass, which does its work under the resource lock. Pass submits an inquiry about the manager
// itself, lets the queue and channel masks collect into the manager's registries, and then handles
// the replies. The tests read the outcome back from those registries with blank-padded names. One
// test checks the resources of a single pass, one changes the installation between two passes, and
// one feeds the resources into the manager's data record to check its counts.
constexpr const char* kQmgr = "SAMPLE.QM";

class SamplePass : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    std::string error;
    // A fatal failure here skips the test body but still runs TearDown, where manager_ is then
    // null and deleting it does nothing.
    ASSERT_EQ(zbm::StartInstallation(&error), 0) << error;
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    manager_ = new ZBManagerResource(kQmgr, "VYD.GOZ.AGENT.QUEUE");
    // The global and manager_ point to the same object, so TearDown clears the global after the
    // delete to leave no dangling pointer for the next test.
    g_monitoredManager = manager_;
    manager_->SetConnection(new ZBInterface(kQmgr));
    // A constructor returns no result, so a failed connect can be noticed only through the
    // handler.
    ASSERT_TRUE(handler_->NoException());
    // The sample defines no agent reply queue: a dynamic one from the model.
    manager_->SetCommandServer(new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", "VYD.GOZ.AGENT.QUEUE.*",
                                                       "SYSTEM.COMMAND.REPLY.MODEL", manager_->Connection()));
    ASSERT_TRUE(handler_->NoException());
    // The level is inquired over the connection, so this has to follow SetConnection.
    manager_->SetFunctionLevel();
    manager_->SetManagerInquiryTimeout(60);
    manager_->QueueMasks().insert(new QueueMask("*", 1, 0, 0, 0));
    manager_->ChannelMasks().insert(new ChannelMask("*"));
    manager_->QueueMasks().TestSuperceded();
    manager_->ChannelMasks().TestSuperceded();
    // For a verified server the reply loop may let a waiting thread take the resource lock; these
    // tests start no such thread.
    manager_->SetCommandServerVerified(1);
  }

  void TearDown() override {
    handler_->Remove();
    // The manager goes before the final Reset, while the queue manager it is connected to still
    // exists.
    delete manager_;
    g_monitoredManager = nullptr;
    handler_->Remove();
    zbm::Reset();
  }

  // The steps of a sample pass that reach the queue manager.
  void Pass() {
    // The lock is held from before the first submit until the replies are handled, and the release
    // at the end must match this get.
    manager_->ResourceLock().get(1, 0);
    // Resources updated in this pass are stamped with the cycle count, so it has to move on before
    // any reply is handled.
    manager_->IncrementCycleCount();
    manager_->SetPartialCollection(0);
    auto* inquiry = new DisplayZBManagerCommand(manager_, manager_->ManagerInquiryTimeout());
    // A result of 0 means the server did not take the command, so it is still ours to delete;
    // otherwise it must not be touched here again.
    if (manager_->CommandServer()->Submit(inquiry, 1) == 0) delete inquiry;
    manager_->QueueMasks().Collect(manager_->Queues(), *manager_);
    manager_->ChannelMasks().Collect(manager_->Channels(), *manager_);
    manager_->CommandServer()->ProcessSysCommandMessages(1);
    manager_->ResourceLock().release(1);
  }

  // Queue names are looked up at a fixed width of 48, so "APP.IN" is sent with 42 trailing blanks.
  // The result is null when nothing is found or when the entry is not a queue resource.
  QueueResource* Queue(const char* name) {
    std::string key(name);
    key.resize(48, ' ');
    return dynamic_cast<QueueResource*>(manager_->Queues().Find(key.c_str(), 0, 0));
  }
  // Channel names are padded to 20, so "SAMPLE.TO.QM2" gets 7 blanks. The default type of 0 still
  // finds the sender, whose subtype is 1, while the server connection and cluster channels are
  // asked for by type.
  ChannelResource* Channel(const char* name, int type = 0) {
    std::string key(name);
    key.resize(20, ' ');
    return dynamic_cast<ChannelResource*>(manager_->Channels().Find(key.c_str(), 20, type));
  }

  TolvaExceptionHandler* handler_ = nullptr;
  ZBManagerResource* manager_ = nullptr;
};

TEST_F(SamplePass, pass_leaves_manager_queue_and_channel_resources) {
  EXPECT_EQ(manager_->CommandLevel(), 910);
  Pass();
  ASSERT_TRUE(handler_->NoException());
  // Pass cleared this at its start, so 0 now means that nothing during the pass marked the
  // collection as partial.
  EXPECT_EQ(manager_->PartialCollection(), 0);

  // The manager's sample is the queue-manager reply with the agent's own
  // parameters appended.
  Sample& qm = manager_->CurrentSample();
  ASSERT_NE(qm.Message(), nullptr);
  EXPECT_EQ(qm.Message()->Command(), 2);
  char name[49];
  // The buffer holds 48 characters and a terminator; the comparison below would fail if padding
  // blanks were left in the name.
  qm.ResourceName(name, sizeof name);
  EXPECT_STREQ(name, kQmgr);
  // Starting from -1 keeps a value that was never stored from passing for a platform of 0.
  std::int32_t platform = -1;
  EXPECT_EQ(qm.Find2(-516, &platform), 1);
  EXPECT_EQ(platform, manager_->Platform());
  EXPECT_EQ(manager_->TestUpdated(), 1);

  // QM2.XMIT expects the same type as APP.IN: a transmission queue is a local queue here, and the
  // record test counts it as both.
  struct QueueCase {
    const char* name;
    int type;
  };
  for (QueueCase c :
       {QueueCase{"APP.IN", 1}, QueueCase{"QM2.XMIT", 1}, QueueCase{"APP.ALIAS", 3}, QueueCase{"QM2.APP.IN", 6},
        QueueCase{"APP.MODEL", 2}, QueueCase{"SYSTEM.DEAD.LETTER.QUEUE", 1}}) {
    QueueResource* q = Queue(c.name);
    ASSERT_NE(q, nullptr) << c.name;
    EXPECT_EQ(q->SubType(), c.type) << c.name;
    EXPECT_EQ(q->TestUpdated(), 1) << c.name;
    EXPECT_EQ(q->Manager(), manager_);
  }
  // Our own temporary dynamic reply queue is not predefined: the mask drops it.
  for (int i = 0; i < manager_->Queues().entries(); ++i)
    EXPECT_NE(std::string(manager_->Queues().at(i)->Name()).rfind("VYD.GOZ.AGENT.QUEUE", 0), 0u);

  ChannelResource* sender = Channel("SAMPLE.TO.QM2");
  ChannelResource* receiver = Channel("QM2.TO.SAMPLE");
  ChannelResource* svrconn = Channel("APP.SVRCONN", 7);
  ChannelResource* cluster = Channel("TO.CLUS.QM3", 254);
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(svrconn, nullptr);
  ASSERT_NE(cluster, nullptr);
  EXPECT_EQ(sender->SubType(), 1);
  EXPECT_EQ(receiver->SubType(), 3);
  EXPECT_STREQ(cluster->KeyName2(), "CLUS1");
  EXPECT_STREQ(cluster->KeyName3(), "CLUS.QM3");
  // This has to be fatal, because the next line uses the first connection.
  ASSERT_EQ(sender->ConnectionCount(), 1);
  EXPECT_STREQ(sender->Connection(0)->Name(), "10.1.2.3(1414)");
  EXPECT_EQ(receiver->ConnectionCount(), 1);
  EXPECT_EQ(svrconn->ConnectionCount(), 2);
  EXPECT_EQ(Channel("SYSTEM.DEF.SVRCONN", 7)->ConnectionCount(), 0);
  // The four channels above and SYSTEM.DEF.SVRCONN make five. Connections belong to their channel
  // and add no entries, so APP.SVRCONN counts once despite its two.
  EXPECT_EQ(manager_->Channels().entries(), 5);
}

TEST_F(SamplePass, second_pass_refreshes_without_new_resources) {
  Pass();
  ASSERT_TRUE(handler_->NoException());
  const int queues = manager_->Queues().entries();
  const int channels = manager_->Channels().entries();
  // The pointer is kept to show later that the second pass updates the same object instead of
  // replacing it.
  MonitoredResource* appIn = Queue("APP.IN");
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.NEW"), 0);
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.OUT"), 0);
  Pass();
  ASSERT_TRUE(handler_->NoException());
  // APP.NEW adds one entry and the deleted APP.OUT keeps its own, so the count grows by one
  // instead of staying level.
  EXPECT_EQ(manager_->Queues().entries(), queues + 1);
  EXPECT_EQ(manager_->Channels().entries(), channels);
  EXPECT_EQ(Queue("APP.IN"), appIn);
  EXPECT_EQ(appIn->CycleStamp(), manager_->CycleCount());
  EXPECT_EQ(Queue("APP.NEW")->TestUpdated(), 1);
  EXPECT_EQ(Queue("APP.OUT")->TestUpdated(), 0);  // gone: left for the cycle to judge
}

TEST_F(SamplePass, manager_record_counts_the_sample_installation) {
  Pass();
  ASSERT_TRUE(handler_->NoException());
  VYD_GetManager_Data& d = manager_->ManagerData();
  // The populate calls add to the record's counts, so it must be cleared before the loops.
  d.Reset();
  d.SetDeadLetterQueue("SYSTEM.DEAD.LETTER.QUEUE");
  for (int i = 0; i < manager_->Queues().entries(); ++i)
    if (manager_->Queues().at(i)->TestUpdated()) d.PopulateQueueData(*manager_->Queues().at(i));
  for (int i = 0; i < manager_->Channels().entries(); ++i) d.PopulateChannelData(*manager_->Channels().at(i));
  // Ten system queues and APP.IN, APP.OUT, APP.SMALL, APP.INHIBITED, QM2.XMIT.
  EXPECT_EQ(d.localQueues, 15);
  EXPECT_EQ(d.aliasQueues, 2);
  EXPECT_EQ(d.remoteQueues, 1);
  EXPECT_EQ(d.xmitQueues, 1);
  EXPECT_EQ(d.getInhibitedQueues, 1);
  EXPECT_EQ(d.putInhibitedQueues, 1);
  EXPECT_EQ(d.localMessages, 3) << "the three waiting on APP.IN";
  EXPECT_EQ(d.dlqMaxDepth, 5000);
  EXPECT_GE(d.openCount, 1) << "the command server holds its queue open";
  // A running sender, receiver and server connection (two instances); the
  // idle SYSTEM.DEF.SVRCONN; the cluster entry is a cluster sender.
  EXPECT_EQ(d.activeChannels, 3);
  EXPECT_EQ(d.activeSenders, 1);
  EXPECT_EQ(d.activeReceivers, 1);
  // Both instances count here, while their channel adds only one to the three active channels.
  EXPECT_EQ(d.svrconnInstances, 2);
  EXPECT_EQ(d.inactiveChannels, 1);
  // With three active and one inactive, the cluster entry is the fifth channel and is in neither
  // of those counts.
  EXPECT_EQ(d.clusterSenders, 1);
}

}  // namespace
