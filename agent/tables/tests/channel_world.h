// The sample installation's queue manager SAMPLE.QM, monitored by the agent:
// sender, receiver, two server-connection channels (one with two running
// instances), the cluster queue manager CLUS.QM3 (known only as a cluster
// entry), and, added here, the cluster receiver CLUS1.SAMPLE with its own
// cluster entry (definition type 3) and the cluster sender TO.CLUS.QM4.
// A thread plays the collection thread for the live inquiries; Pass() runs
// one collection pass (channel definitions, status and the channel
// statistics history) under the lock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/collection/GOZZBManagerResourceStats.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_StatisticsLists.h"
#include "vog/harness.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/zbm.h"
#include "../../requests/tests/serving_thread.h"

namespace chworld {

inline constexpr const char* kQmgr = "SAMPLE.QM";

// A fixed-width column as text without trailing blanks and zero bytes.
inline std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
#define CH_TEXT(row, column) ::chworld::Text((row).column, sizeof (row).column)

template <typename Row>
const Row& As(const std::string& bytes) {
  return *reinterpret_cast<const Row*>(bytes.data());
}

// A condition on an integer column; the framework takes its value as text.
inline RequestCondition IntCond(const std::string& attribute, _IntfOper oper, int value) {
  return vog::Cond(attribute, oper, std::to_string(value));
}

// Puts `count` messages of `bytes` bytes on `queue` of SAMPLE.QM; with a
// client address, over APP.SVRCONN from there.
inline void Put(const char* queue, int count, int bytes, const char* client = nullptr) {
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(name, &hconn, &cc, &rc);
  ASSERT_EQ(cc, 0);
  if (client != nullptr) {
    ASSERT_EQ(zbm::ConnectAsClient(hconn, "APP.SVRCONN", client), 0);
  }
  ZBOD od = zbm::NewOD(ZBOT_Q, queue);
  ZBHOBJ hobj = 0;
  ZBOPEN(hconn, &od, ZBOO_OUTPUT, &hobj, &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  std::string data(static_cast<std::size_t>(bytes), 'm');
  for (int i = 0; i < count; ++i) {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT(hconn, hobj, &md, &pmo, bytes, data.data(), &cc, &rc);
    ASSERT_EQ(cc, 0) << rc;
  }
  ZBCLOSE(hconn, &hobj, 0, &cc, &rc);
  ZBDISC(&hconn, &cc, &rc);
}

class ChannelWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    std::string error;
    ASSERT_EQ(zbm::StartInstallation(&error), 0) << error;
    // The cluster side of SAMPLE.QM.
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "CLUS1.SAMPLE",
                                {{1511, 8}, {1501, 2}, {2029, std::string("CLUS1")},
                                 {3506, std::string("samplehost(1414)")}}),
              0);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "TO.CLUS.QM4",
                                {{1511, 9}, {1501, 2}, {2029, std::string("CLUS1")},
                                 {3506, std::string("qm4host(1414)")}}),
              0);
    ASSERT_EQ(zbm::AddClusterQueueManager(kQmgr, {{3501, std::string("CLUS1.SAMPLE")},
                                                  {2031, std::string("SAMPLE.QM")},
                                                  {2029, std::string("CLUS1")},
                                                  {1084, 3}}),
              0);
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    manager_ = new GOZZBManagerResource(kQmgr, "VYD.GOZ.AGENT.QUEUE");
    g_GOZZBManagerResource = manager_;
    manager_->SetConnection(new ZBInterface(kQmgr));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetCommandServer(new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", "VYD.GOZ.AGENT.QUEUE.*",
                                                       "SYSTEM.COMMAND.REPLY.MODEL", manager_->Connection()));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetFunctionLevel();
    manager_->SetManagerInquiryTimeout(60);
    manager_->SetCommandServerVerified(1);
    manager_->ClearQueueMasks();
    manager_->AddQueueMask("*", true, false, false, 1);
    manager_->ClearChannelMasks();
    manager_->AddChannelMask("*");
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
    // The statistics histories run on the test's clock: one minute a pass.
    manager_->Statistics().Channels().Settings().clock = [this] { return now_; };
    manager_->Statistics().Queues().Settings().clock = [this] { return now_; };
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    StartServing();
  }

  void TearDown() override {
    StopServing();
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_GOZZBManagerResource = nullptr;
    handler_->Remove();
    delete manager_;
    handler_->Remove();
    zbm::Reset();
  }

  // One collection pass, as the collection thread runs it, `seconds`
  // after the previous one.
  void Pass(std::time_t seconds = 60) {
    now_ += seconds;
    manager_->ResourceLock().get(1, 0);
    manager_->CollectSample();
    manager_->ResourceLock().release(1);
  }

  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions = {},
                                         _IntfSampleType type = IntfSample_OnDemand,
                                         const std::string& situation = {}) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    options.sampleType = type;
    options.situation = situation;
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }

  // The collection thread's part in the live inquiries.
  void StartServing() { serving_.Start(manager_); }
  void StopServing() { serving_.Stop(); }

  std::time_t now_ = 1767225600;  // 2026-01-01 00:00:00 UTC
  TolvaExceptionHandler* handler_ = nullptr;
  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
  ServingThread serving_;
};

}  // namespace chworld
