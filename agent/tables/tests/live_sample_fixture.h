// The sample installation's queue manager SAMPLE.QM running in the stand-in,
// the monitored resource on top of it with its manager record filled by a
// collection pass, and a thread that plays the collection thread: it serves
// the tables' on-demand requests. Applications connect on threads of their
// own and hold queues open. Tables are registered and sampled through the
// framework stand-in.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetManager.h"
#include "engine/VYD_GetManager_Data.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/gen/vyd_all_tables.h"
#include "vog/goz.h"
#include "vog/harness.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/installation.h"
#include "zbm/zbm.h"
#include "../../requests/tests/serving_thread.h"
#include "../../requests/tests/test_applications.h"

namespace livetest {

inline constexpr const char* kQmgr = "SAMPLE.QM";
inline constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

// A fixed-width column as text without trailing blanks and zero bytes.
inline std::string Col(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
template <std::size_t N>
std::string Col(const char (&field)[N]) {
  return Col(field, N);
}

template <typename Row>
const Row& As(const std::string& bytes) {
  return *reinterpret_cast<const Row*>(bytes.data());
}

class LiveSample : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    std::string error;
    ASSERT_EQ(zbm::StartInstallation(&error), 0) << error;
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    QueueMessageProcessorClock::Install(&clock_);
    manager_ = new GOZZBManagerResource(kQmgr, kReply);
    manager_->SetConnection(new ZBInterface(kQmgr));
    // The sample defines no agent reply queue: a dynamic one from the model.
    manager_->SetCommandServer(new SystemCommandServer("SYSTEM.ADMIN.COMMAND.QUEUE", "VYD.GOZ.AGENT.QUEUE.*",
                                                       "SYSTEM.COMMAND.REPLY.MODEL", manager_->Connection()));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetCommandLevel(910);
    manager_->SetManagerInquiryTimeout(10);
    manager_->ClearQueueMasks();
    manager_->AddQueueMask("*", true, false, false, 1);
    manager_->ClearChannelMasks();
    manager_->AddChannelMask("*");
    ASSERT_EQ(manager_->CreateServers(), 1);
    g_GOZZBManagerResource = manager_;
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 1208);
    VYD_SetOriginNode(origin_);
    manager_->ResourceLock().get(1, 0);
    manager_->ManagerData().InitNames(*manager_);
    manager_->ManagerData().Init(*manager_);
    // What the start-up inquiry of the queue manager tells the record.
    manager_->ManagerData().SetDeadLetterQueue("SYSTEM.DEAD.LETTER.QUEUE");
    manager_->ManagerData().Publish();
    manager_->ResourceLock().release(1);
    Pass();
    // The reader that finds the lock free parses the last manager reply into
    // the record and publishes it; readers that meet a busy lock get that
    // published copy. Parse once before the serving thread competes for it.
    VYD_GetManager_Data* record = nullptr;
    ASSERT_EQ(VYD_GetManager(nullptr, &record, 1), kGetManagerOk);
    VYD_FreeData1(record);
    StartServing();
  }

  void TearDown() override {
    StopServing();
    apps_.CloseAll();
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_GOZZBManagerResource = nullptr;
    handler_->Remove();
    delete manager_;
    handler_->Remove();
    QueueMessageProcessorClock::Install(nullptr);
    zbm::Reset();
  }

  // One collection pass, as the collection thread runs it.
  void Pass() {
    manager_->ResourceLock().get(1, 0);
    manager_->CollectSample();
    manager_->ResourceLock().release(1);
  }

  void StartServing() { serving_.Start(manager_); }
  void StopServing() { serving_.Stop(); }

  // An application: connects on a thread of its own, tags itself and opens
  // the queues; returns its connection id as 48 hexadecimal digits.
  std::string StartApp(const char* tag, std::vector<std::pair<std::string, ZBLONG>> opens, int type = 6) {
    return apps_.Start(tag, std::move(opens), type);
  }
  static std::string IdText(ZBHCONN hconn) { return TestApplications::IdText(hconn); }

  // Registers the table through the prompt's "register" as the framework's
  // loader would, then samples one request with the conditions.
  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions = {}) {
    Register(table);
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok()) << table;
    return request.Sample();
  }
  static void Register(const char* table);

  // Time-outs still pass at once in clock time, but a get really waits up to
  // 2 s for the stand-in's answer: with the whole suite running, 250 ms made
  // slow replies into time-outs and whole tables came back empty.
  ManualProcessorClock clock_{1000000, 2000};
  TolvaExceptionHandler* handler_ = nullptr;
  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
  ServingThread serving_;
  TestApplications apps_{kQmgr};
};

inline void LiveSample::Register(const char* table) {
  for (const VydTableEntry& entry : kVydTables) GOZ_OfferTable(entry.table, entry.init);
  const std::string reply = vog::ExecuteLine(std::string("register ") + table);
  EXPECT_EQ(reply.rfind("OK ", 0), 0u) << reply;
}

}  // namespace livetest
