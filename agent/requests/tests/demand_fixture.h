// A stand-in queue manager with its command server, the monitored resource
// on top of it, and a thread that plays the collection thread: it serves
// queued requests and reads their replies, on a manual clock that moves on
// whenever a reply wait runs empty (so a silent command times out at once).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/QueueMessageProcessorClock.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/tests/file_text.h"
#include "requests/VYD_StatisticsLists.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "serving_thread.h"

namespace demandtest {

inline constexpr const char* kQmgr = "QMD";
inline constexpr const char* kReplyQueue = "VYD.GOZ.AGENT.QUEUE";
inline constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";

// Collects the numbered messages the inquiries log.
class CapturedLog {
 public:
  CapturedLog() : file_(std::tmpfile()), log_(file_, file_) {
    previous_ = g_log;
    g_log = &log_;
  }
  ~CapturedLog() {
    g_log = previous_;
    std::fclose(file_);
  }
  std::string Text() { return vydtest::WholeText(file_); }
  int Count(const std::string& id) {
    const std::string text = Text();
    int n = 0;
    for (std::size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) ++n;
    return n;
  }

 private:
  std::FILE* file_;
  Log log_;
  Log* previous_ = nullptr;
};

class DemandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.ccsid = ManagerCcsid();
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    QueueMessageProcessorClock::Install(&clock_);
    manager_ = new ZBManagerResource(kQmgr, kReplyQueue);
    g_monitoredManager = manager_;
    VYD_SetStatisticsLists(manager_, nullptr, nullptr);
    manager_->SetConnection(new ZBInterface(kQmgr));
    manager_->SetCommandServer(new SystemCommandServer(kCommandQueue, kReplyQueue, nullptr, manager_->Connection()));
    ASSERT_TRUE(handler_->NoException());
    manager_->SetCommandLevel(910);
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
  }

  void TearDown() override {
    StopServing();
    handler_->Remove();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    delete manager_;
    handler_->Remove();
    g_monitoredManager = nullptr;
    QueueMessageProcessorClock::Install(nullptr);
    zbm::Reset();
  }

  // The code page the queue manager runs in.
  virtual std::int32_t ManagerCcsid() const { return 1208; }

  // The collection thread: serves requests until StopServing.
  void StartServing() { serving_.Start(manager_); }
  void StopServing() { serving_.Stop(); }

  ManualProcessorClock clock_;
  TolvaExceptionHandler* handler_ = nullptr;
  ZBManagerResource* manager_ = nullptr;
  ServingThread serving_;
};

// A fixed-width column as text without its trailing blanks.
template <std::size_t N>
std::string Col(const char (&field)[N]) {
  std::string s(field, N);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace demandtest
