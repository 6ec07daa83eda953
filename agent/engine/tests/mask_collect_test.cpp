// Masks collecting against the stand-in queue manager and its command
// server: which commands are sent, and the resources their replies leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ChannelConnectionResource.h"
#include "engine/ChannelMask.h"
#include "engine/ChannelResource.h"
#include "engine/DisplayChannelStatusCommand.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueMask.h"
#include "engine/QueueResource.h"
#include "engine/ResetQueueStatisticsCommand.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

// Each test begins from one small set of queues, channels and channel status, puts masks into the
// manager resource's collections and calls Collect, or submits one command directly. Commands go
// through the manager's command server, and the replies create or refresh entries in its Queues
// and Channels. What was sent is measured as the difference between two readings of CommandsRead,
// because that count runs on from earlier activity. Failures are registered in one handler reached
// through Get, so tests check NoException after a pass, and teardown clears it for the next test.
constexpr const char* kQmgr = "QMC";
constexpr const char* kReplyQueue = "VYD.REPLY";

class MaskCollect : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    // Without this option there would be nothing to answer the masks' commands.
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.IN"), 0);
    // Definition type 2 makes this queue permanent dynamic, so a mask that includes only
    // predefined queues has something under PAY.* to drop.
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.DYN", 5000, {{ZBIA_DEFINITION_TYPE, 2}}), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "PAY.ALIAS", "PAY.IN"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "ORDERS"), 0);
    // The values 1 and 7 given to these two channels are the types that the channel test later
    // passes to Find.
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "TO.QMB", {{1511, 1}}), 0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "APP.CONN", {{1511, 7}}), 0);
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("TO.QMB")}, {3506, std::string("qmb.host(1414)")}}), 0);
    // Two status records share one channel name and differ only in the partner, so APP.CONN must
    // end with two connections, not one overwritten by the other.
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("APP.CONN")}, {3506, std::string("10.0.0.1")}}), 0);
    ASSERT_EQ(zbm::AddChannelStatus(kQmgr, {{3501, std::string("APP.CONN")}, {3506, std::string("10.0.0.2")}}), 0);
    // TO.CL1 has no channel definition. It can reach the Channels collection only through the
    // cluster queue manager inquiry, which makes it the sign that this command was sent.
    ASSERT_EQ(zbm::AddClusterQueueManager(
                  kQmgr, {{3501, std::string("TO.CL1")}, {2031, std::string("QMX")}, {2029, std::string("CL1")}}),
              0);

    handler_ = TolvaExceptionHandler::Get();
    manager_ = new ZBManagerResource(kQmgr, kReplyQueue);
    manager_->SetConnection(new ZBInterface(kQmgr));
    // SetConnection has to come first, since the command server is built on the connection the
    // manager returns here.
    manager_->SetCommandServer(
        new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", kReplyQueue, nullptr, manager_->Connection()));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetCommandLevel(910);
    manager_->SetManagerInquiryTimeout(10);
  }

  void TearDown() override {
    // The manager is deleted while the queue manager behind its connection still exists; Reset
    // comes last.
    delete manager_;
    handler_->Remove();
    zbm::Reset();
  }

  // Puts `count` messages to `queue` through the API, so that the queue's
  // statistics count them.
  static void PutMessages(const char* queue, int count) {
    char name[48];
    zbm::SetField(name, kQmgr);
    ZBHCONN hconn = 0;
    ZBLONG cc = 0;
    ZBLONG rc = 0;
    ZBCONN(name, &hconn, &cc, &rc);
    // A failed ASSERT returns from this helper only; the calling test carries on with whatever was
    // put so far.
    ASSERT_EQ(cc, 0);
    ZBOD od = zbm::NewOD(ZBOT_Q, queue);
    ZBHOBJ hobj = 0;
    ZBOPEN(hconn, &od, ZBOO_OUTPUT, &hobj, &cc, &rc);
    ASSERT_EQ(cc, 0);
    for (int i = 0; i < count; ++i) {
      // Descriptor and options are passed by address, so each message gets new ones and nothing
      // left by the previous put carries over.
      ZBMD md = zbm::NewMD();
      ZBPMO pmo = zbm::NewPMO();
      ZBPUT(hconn, hobj, &md, &pmo, 4, "data", &cc, &rc);
      ASSERT_EQ(cc, 0);
    }
    ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
    ZBDISC(&hconn, &cc, &rc);
  }

  std::vector<std::string> QueueNames() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < manager_->Queues().entries(); ++i) {
      // The cast is unchecked. It relies on this collection holding queue resources and nothing
      // else.
      names.push_back(static_cast<QueueResource*>(manager_->Queues().at(i))->QueueName());
    }
    return names;
  }

  TolvaExceptionHandler* handler_ = nullptr;
  ZBManagerResource* manager_ = nullptr;
};

TEST_F(MaskCollect, queue_masks_keep_the_queues_their_filter_allows_and_superseded_masks_stay_silent) {
  PutMessages("PAY.IN", 3);
  ResourceMaskQueue& masks = manager_->QueueMasks();
  masks.insert(new QueueMask("PAY.*", 1, 0, 0, 1));
  masks.insert(new QueueMask("PAY.IN", 1, 1, 1, 0));  // covered by PAY.*
  masks.insert(new QueueMask("ORDERS", 1, 0, 0, 0));
  // The marks must be set before Collect. PAY.IN is skipped only because this call finds it
  // covered by PAY.*; left active, it would send a command of its own and raise the count above 3.
  masks.TestSuperceded();
  std::int64_t before = zbm::CommandsRead(kQmgr);
  masks.Collect(manager_->Queues(), *manager_);
  EXPECT_TRUE(handler_->NoException());

  // PAY.* asks for queues and statistics, ORDERS for queues, PAY.IN nothing.
  EXPECT_EQ(zbm::CommandsRead(kQmgr) - before, 3);
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"ORDERS", "PAY.ALIAS", "PAY.IN"}))
      << "the permanent-dynamic PAY.DYN is filtered out by PAY.*";
  // The fixed positions 2, 1 and 0 used from here on follow from the name order just checked.
  auto* payIn = static_cast<QueueResource*>(manager_->Queues().at(2));
  EXPECT_EQ(payIn->SubType(), 1);
  EXPECT_EQ(payIn->DefinitionType(), 1);
  EXPECT_EQ(payIn->GetStatisticsFlag(), 1) << "the issuing mask's setting, not the superseded one's";
  EXPECT_EQ(payIn->EnqueueCount(), 3);
  EXPECT_EQ(payIn->HighDepth(), 3);
  // The alias passes the same mask that dropped PAY.DYN, because the definition-type flags apply
  // to local queues only.
  EXPECT_EQ(manager_->Queues().at(1)->SubType(), 3);
  auto* orders = static_cast<QueueResource*>(manager_->Queues().at(0));
  EXPECT_EQ(orders->GetStatisticsFlag(), 0);
  for (std::int32_t i = 0; i < manager_->Queues().entries(); ++i) {
    EXPECT_EQ(manager_->Queues().at(i)->TestUpdated(), 1);
  }
}

TEST_F(MaskCollect, a_second_pass_refreshes_the_same_resources) {
  manager_->QueueMasks().insert(new QueueMask("*", 1, 0, 0, 0));
  manager_->QueueMasks().Collect(manager_->Queues(), *manager_);
  std::vector<MonitoredResource*> first;
  // These are borrowed pointers. They stay usable only because the second pass updates resources
  // in place instead of replacing them.
  for (std::int32_t i = 0; i < manager_->Queues().entries(); ++i) first.push_back(manager_->Queues().at(i));
  ASSERT_FALSE(first.empty());

  manager_->IncrementCycleCount();
  // A new cycle makes every resource count as not updated until a reply refreshes it, so the 1
  // expected after the second pass must come from that pass.
  EXPECT_EQ(first.front()->TestUpdated(), 0);
  manager_->QueueMasks().Collect(manager_->Queues(), *manager_);
  ASSERT_EQ(manager_->Queues().entries(), static_cast<std::int32_t>(first.size()));
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Addresses are compared, not names: a resource rebuilt under the same name is not what is
    // wanted.
    EXPECT_EQ(manager_->Queues().at(static_cast<std::int32_t>(i)), first[i]);
    EXPECT_EQ(first[i]->TestUpdated(), 1);
  }
}

// One pass at a given command level. At 910 the three commands ask for definitions, cluster queue
// managers and status; at 509 the middle one is left out, which gives two.
struct ChannelPassCase {
  const char* label;
  std::int32_t commandLevel;
  std::int64_t commands;
  std::vector<std::string> keysStart;  // channel names in collection order
};

TEST_F(MaskCollect, channel_mask_collects_definitions_cluster_entries_then_status) {
  const ChannelPassCase cases[] = {
      {"level 910 asks for cluster queue managers", 910, 3, {"APP.CONN", "TO.CL1", "TO.QMB"}},
      {"level 509 does not", 509, 2, {"APP.CONN", "TO.QMB"}},
  };
  for (const ChannelPassCase& c : cases) {
    // Cleanup drops the previous case's masks and channels. Otherwise a second "*" would send its
    // commands too, as identical masks do not supersede each other, and TO.CL1 would linger into
    // the 509 case.
    manager_->Cleanup();
    manager_->SetCommandLevel(c.commandLevel);
    manager_->ChannelMasks().insert(new ChannelMask("*"));
    std::int64_t before = zbm::CommandsRead(kQmgr);
    manager_->ChannelMasks().Collect(manager_->Channels(), *manager_);
    EXPECT_TRUE(handler_->NoException()) << c.label;
    EXPECT_EQ(zbm::CommandsRead(kQmgr) - before, c.commands) << c.label;

    MonitoredResourceQueue& channels = manager_->Channels();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < channels.entries(); ++i) {
      names.push_back(static_cast<ChannelResource*>(channels.at(i))->ChannelName());
    }
    EXPECT_EQ(names, c.keysStart) << c.label;

    // Find takes a blank-padded name of exactly the length passed, so the literals are filled to
    // 20 characters. The type is part of the key as well.
    auto* svrconn = static_cast<ChannelResource*>(channels.Find("APP.CONN            ", 20, 7));
    auto* sender = static_cast<ChannelResource*>(channels.Find("TO.QMB              ", 20, 1));
    ASSERT_NE(svrconn, nullptr) << c.label;
    ASSERT_NE(sender, nullptr) << c.label;
    EXPECT_EQ(svrconn->ConnectionCount(), 2) << c.label << ": one entry per server-connection instance";
    EXPECT_EQ(sender->ConnectionCount(), 1) << c.label;
    EXPECT_STREQ(sender->Connection(0)->Name(), "qmb.host(1414)") << c.label;
    if (c.commandLevel >= 510) {
      auto* entry = static_cast<ChannelResource*>(channels.Find("TO.CL1              ", 20, kChannelTypeClusQmgr));
      ASSERT_NE(entry, nullptr);
      // The second key name is the cluster and the third the queue manager, as given in SetUp's
      // cluster entry.
      EXPECT_STREQ(entry->KeyName2(), "CL1");
      EXPECT_STREQ(entry->KeyName3(), "QMX");
    }
  }
}

// A command server restarted in the middle of an answer sends a reply again.
// Taken twice, a reset's counts were added twice and a server-connection
// instance showed as two partners; the set still ends at its last reply.
TEST_F(MaskCollect, a_reply_sent_again_is_taken_once) {
  // Arms the repeat of reply number 1 before submitting, since it affects the next replies. An
  // empty Submitted list afterwards proves that the command finished and was not left waiting by
  // the extra reply.
  auto runRepeatingFirstReply = [this](SystemCommand* command) {
    ASSERT_EQ(zbm::DisturbNextReplies(kQmgr, 1, false), 0);
    ASSERT_EQ(manager_->CommandServer()->Submit(command, 1), 1);
    manager_->CommandServer()->ProcessSysCommandMessages(1);
    EXPECT_TRUE(handler_->NoException());
    EXPECT_EQ(manager_->CommandServer()->Submitted().entries(), 0u);
  };

  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "STAT.A"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "STAT.B"), 0);
  PutMessages("STAT.A", 3);
  PutMessages("STAT.B", 3);
  // No queue inquiry runs in this test, so the resources that the statistics belong to are
  // inserted by hand.
  auto* statA = new QueueResource("STAT.A", 1, 1, "", "", manager_, 1);
  auto* statB = new QueueResource("STAT.B", 1, 1, "", "", manager_, 1);
  manager_->Queues().insert(statA);
  manager_->Queues().insert(statB);
  // The command receives this mask by address, so the mask must live until the replies have been
  // processed.
  QueueMask statMask("STAT.*", 1, 0, 0, 1);
  runRepeatingFirstReply(new ResetQueueStatisticsCommand(&statMask, &manager_->Queues(), manager_, 10));
  // STAT.A would read 6 if the repeated reply were added again. STAT.B's 3 shows that the repeat
  // was not taken for the end of the set.
  EXPECT_EQ(statA->EnqueueCount(), 3);
  EXPECT_EQ(statB->EnqueueCount(), 3);

  auto* svrconn = new ChannelResource("APP.CONN", 7, "", "", manager_);
  manager_->Channels().insert(svrconn);
  ChannelMask connMask("APP.CONN");
  // Two status records match APP.CONN; counting the first reply twice would give 3.
  runRepeatingFirstReply(new DisplayChannelStatusCommand(&connMask, &manager_->Channels(), manager_, 10));
  EXPECT_EQ(svrconn->ConnectionCount(), 2) << "one entry per instance, the one sent again not counted";
}

TEST_F(MaskCollect, commands_the_server_refuses_are_freed_by_the_mask) {
  // With a failure still registered no command can be built, so Submit
  // queues nothing; the masks must free what they made (the leak checker
  // would report it) and leave the failure for the caller.
  handler_->Create(5);
  manager_->QueueMasks().insert(new QueueMask("*", 1, 0, 0, 1));
  manager_->ChannelMasks().insert(new ChannelMask("*"));
  std::int64_t before = zbm::CommandsRead(kQmgr);
  manager_->QueueMasks().Collect(manager_->Queues(), *manager_);
  manager_->ChannelMasks().Collect(manager_->Channels(), *manager_);
  EXPECT_EQ(zbm::CommandsRead(kQmgr), before);
  EXPECT_EQ(manager_->CommandServer()->Submitted().entries(), 0);
  EXPECT_FALSE(handler_->NoException());
  // Cleared here because TearDown deletes the manager before its own Remove, and that deletion
  // should not run with a failure registered.
  handler_->Remove();
}

TEST_F(MaskCollect, masks_without_a_command_server_send_nothing) {
  // This manager gets neither a connection nor a command server. It uses the fixture's queue
  // manager name, so a stray command would show in the same count.
  ZBManagerResource idle("QMC", kReplyQueue);
  idle.QueueMasks().insert(new QueueMask("*", 1, 0, 0, 1));
  idle.ChannelMasks().insert(new ChannelMask("*"));
  std::int64_t before = zbm::CommandsRead(kQmgr);
  idle.QueueMasks().Collect(idle.Queues(), idle);
  idle.ChannelMasks().Collect(idle.Channels(), idle);
  EXPECT_EQ(zbm::CommandsRead(kQmgr), before);
  EXPECT_EQ(idle.Queues().entries() + idle.Channels().entries(), 0);
}

}  // namespace
