// A monitored manager over the stand-in queue manager QM1 (with a command
// server) that watches the PAY.* queues, the origin node that names it, and
// an application that puts and gets messages. Collection passes are run by
// the test itself.
#pragma once

#include <gtest/gtest.h>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "engine/VYD_FindOriginNode.h"
#include "vog/harness.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace paytest {

constexpr const char* kQmgr = "QM1";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

// Puts `put` messages on `queue`, then gets `got` of them.
inline void Workload(const char* queue, int put, int got) {
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(name, &hconn, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, queue);
  ZBHOBJ hobj = 0;
  ZBOPEN(hconn, &od, ZBOO_OUTPUT | ZBOO_INPUT_SHARED, &hobj, &cc, &rc);
  ASSERT_EQ(cc, 0);
  for (int i = 0; i < put; ++i) {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT(hconn, hobj, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  for (int i = 0; i < got; ++i) {
    ZBMD md = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO();
    char buffer[16];
    ZBLONG length = 0;
    ZBGET(hconn, hobj, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
  ZBDISC(&hconn, &cc, &rc);
}

class PayManagerTest : public ::testing::Test {
 protected:
  // A fixture that adds to SetUp checks HasFatalFailure() after calling it.
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReply), 0);
    DefineQueues();
    if (HasFatalFailure()) return;
    manager_ = new GOZZBManagerResource(kQmgr, kReply);
    manager_->SetConnection(new ZBInterface(kQmgr));
    manager_->SetCommandServer(
        new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", kReply, nullptr, manager_->Connection()));
    ASSERT_TRUE(TolvaExceptionHandler::Get()->NoException());
    manager_->SetCommandLevel(910);
    manager_->SetManagerInquiryTimeout(10);
    manager_->ClearQueueMasks();
    manager_->AddQueueMask("PAY.*", true, false, false, 1);
    g_GOZZBManagerResource = manager_;
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
  }
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_GOZZBManagerResource = nullptr;
    delete manager_;
    TolvaExceptionHandler::Get()->Remove();
    zbm::Reset();
  }

  // The test's own queues, defined before the manager connects.
  virtual void DefineQueues() { ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.IN"), 0); }

  // One collection pass, under the resource lock as the collection thread
  // runs it.
  void Pass() {
    manager_->ResourceLock().get(1, 0);
    manager_->CollectSample();
    manager_->ResourceLock().release(1);
  }

  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
};

}  // namespace paytest
