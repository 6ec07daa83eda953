// An in-process queue manager of the stand-in, the monitored resource on top
// of it, and a collection thread running on a clock that runs 25 times
// faster than real time (a "second" is 40 ms), so the minute-long waits of
// the collection thread pass in about a second.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/CommandFile.h"
#include "config/GOZBaseContainer.h"
#include "config/GOZZBMgrResTarget.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/QueueMessageProcessorClock.h"
#include "scaled_clock.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {

constexpr double kScale = 25;
constexpr const char* kQmgr = "QM1";
constexpr const char* kReplyQueue = "VYD.GOZ.AGENT.QUEUE";

inline double ScaledNow() { return ScaledNowAt<static_cast<int>(kScale)>(); }
// Reader time that a test moves on, so the readers' 300-second pauses (a
// copy retried, a lost queue opened again) pass at once.
inline double g_shift = 0;
inline double ShiftedNow() { return ScaledNow() + g_shift; }

// The queue name (parameter 2016) an event message names, unpadded.
inline std::string EventQueueName(PCFMessage* event) {
  for (PCFMessageIterator it(event); !it.AtEnd(); it.Next()) {
    if (it.Parameter() != 2016 || it.String() == nullptr) continue;
    std::string s(it.String(), static_cast<std::size_t>(it.StringLength()));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  return "";
}
// The reply machinery on the same scaled clock.
using ScaledProcessorClock = ScaledClockAt<static_cast<int>(kScale)>;

class CycleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    handler_ = TolvaExceptionHandler::Get();
    handler_->InitSignals();
    handler_->Remove();
    InstallScaledTiming(clock_);
    GOZZBManagerResource::SetShutdownActions(nullptr, nullptr);

    logFile_ = std::tmpfile();
    ASSERT_NE(logFile_, nullptr);
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    parse_set_output(logFile_);
    container_ = new GOZBaseContainer();
    pGOZBaseContainer = container_;

    statusDir_ = std::filesystem::temp_directory_path() / ("cycle_status_" + std::to_string(getpid()));
    std::filesystem::create_directories(statusDir_);
    setenv("VYD_ZBM_STATUS_DIR", statusDir_.c_str(), 1);
    GOZZBManagerResource::SetStatusProgram((BuildRoot() / "platform/win/tools/dspzb/dspzb").c_str());

    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.TWO"), 0);
  }

  void TearDown() override {
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    pGOZBaseContainer = nullptr;
    delete container_;
    parse_set_output(nullptr);
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
    QueueMessageProcessorClock::Install(nullptr);
    GOZZBManagerResource::Timing() = EngineTiming{};
    GOZZBManagerResource::SetStatusProgram(nullptr);
    unsetenv("VYD_ZBM_STATUS_DIR");
    std::error_code ec;
    std::filesystem::remove_all(statusDir_, ec);
    zbm::Reset();
  }

  // Reads a command file into the container and hands it to the resource.
  void Configure(const std::string& text) {
    parse_file_buffer(text.data(), text.size(), "cycle-test");
    ASSERT_EQ(populate_GOZZBMgrRes(0, *manager_), 1);
    if (container_->iSampInt > 0) manager_->SetSampleInterval(container_->iSampInt);
  }

  void Make(const char* name = kQmgr) { manager_ = new GOZZBManagerResource(name, kReplyQueue); }

  // A connection and one queue opened on it as an application opens them;
  // both end with the object.
  struct OpenQueue {
    ZBHCONN hc = 0;
    ZBHOBJ h = 0;
    ZBLONG cc = 0, rc = 0;
    OpenQueue(const char* queue, ZBLONG options) {
      char name[48];
      zbm::SetField(name, kQmgr);
      ZBCONN(name, &hc, &cc, &rc);
      ZBOD od = zbm::NewOD(ZBOT_Q, queue);
      ZBOPEN(hc, &od, options, &h, &cc, &rc);
    }
    OpenQueue(const OpenQueue&) = delete;
    OpenQueue& operator=(const OpenQueue&) = delete;
    ~OpenQueue() {
      ZBLONG ignored = 0;
      ZBCLOSE(hc, &h, 0, &ignored, &ignored);
      ZBDISC(&hc, &ignored, &ignored);
    }
  };

  // Puts `n` one-byte messages on `queue` the way an application does; the
  // last put's reason.
  static ZBLONG PutMessages(const char* queue, int n) {
    OpenQueue q(queue, ZBOO_OUTPUT);
    for (int i = 0; i < n; ++i) {
      ZBMD md = zbm::NewMD();
      ZBPMO pmo = zbm::NewPMO(0);
      ZBPUT(q.hc, q.h, &md, &pmo, 1, "m", &q.cc, &q.rc);
    }
    return q.rc;
  }
  // Gets every message off `queue`.
  static void DrainQueue(const char* queue) {
    OpenQueue q(queue, ZBOO_INPUT_SHARED);
    for (;;) {
      ZBMD md = zbm::NewMD();
      ZBGMO gmo = zbm::NewGMO(0, 0);
      char buffer[16];
      ZBLONG length = 0;
      ZBGET(q.hc, q.h, &md, &gmo, sizeof buffer, buffer, &length, &q.cc, &q.rc);
      if (q.cc != 0) break;
    }
  }

  // Starts the status recorder and, once it has taken the status the
  // manager shows before the collection thread runs, the collection thread:
  // however late the recorder is scheduled, its first entry is that status.
  void Start() {
    recording_ = true;
    sampled_ = false;
    recorder_ = std::thread([this] {
      int last = -1;
      while (recording_) {
        int s = manager_->Status();
        if (s != last) {
          std::lock_guard<std::mutex> g(statusMutex_);
          statuses_.push_back(s);
          last = s;
        }
        sampled_ = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    while (!sampled_) std::this_thread::sleep_for(std::chrono::microseconds(100));
    daemon_ = std::thread([this] { GOZZBManagerResource::StatDaemon(manager_); });
  }

  void Stop() {
    if (daemon_.joinable()) {
      handler_->SetShutdown();
      manager_->WakeEvent().post();
      daemon_.join();
    }
    recording_ = false;
    if (recorder_.joinable()) recorder_.join();
  }

  // Waits (real seconds) until `pred` holds.
  bool WaitFor(const std::function<bool()>& pred, double seconds = 20) { return WaitUntil(pred, seconds); }
  bool WaitStatus(int status, double seconds = 20) {
    return WaitFor([&] { return manager_->Status() == status; }, seconds);
  }

  // The collection thread's counters, read as table agents read them.
  int Cycles() {
    manager_->ResourceLock().get(1, 0);
    int c = manager_->CycleCount();
    manager_->ResourceLock().release(1);
    return c;
  }
  // The command level the manager record holds, read under the lock the
  // collection thread writes it under.
  int CommandLevel() {
    manager_->ResourceLock().get(1, 0);
    int level = manager_->ManagerData().CommandLevel();
    manager_->ResourceLock().release(1);
    return level;
  }
  // The command-server test passed `n` times (message 97).
  bool Verified(int n = 1) { return Count("VYDMI197I") >= n; }
  // Back to sampling after a failure: the command server verified again and
  // two more passes.
  bool Recovered(int verifiedBefore) {
    const int cycles = Cycles();
    return WaitFor(
        [&] { return Count("VYDMI197I") > verifiedBefore && Cycles() >= cycles + 2 && manager_->Status() == 1; }, 60);
  }
  // Real seconds of `scaled` agent seconds.
  static void SleepScaled(double scaled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(scaled * 1000 / kScale)));
  }

  std::vector<int> Statuses() {
    std::lock_guard<std::mutex> g(statusMutex_);
    return statuses_;
  }

  // Read by position, leaving the stream's offset alone: the collection
  // thread writes through the same stream meanwhile, and a rewind would let
  // its next line overwrite the start of the log.
  std::string LogText() {
    std::fflush(logFile_);
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fileno(logFile_), buf, sizeof buf, static_cast<off_t>(all.size()))) > 0)
      all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  int Count(const std::string& what) {
    std::string all = LogText();
    int n = 0;
    for (std::size_t p = all.find(what); p != std::string::npos; p = all.find(what, p + 1)) ++n;
    return n;
  }

  void WriteStatusFile(const std::string& text) {
    std::ofstream(statusDir_ / (std::string(kQmgr) + ".status")) << text << "\n";
  }

  TolvaExceptionHandler* handler_ = nullptr;
  ScaledProcessorClock clock_;
  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
  GOZBaseContainer* container_ = nullptr;
  GOZZBManagerResource* manager_ = nullptr;
  std::filesystem::path statusDir_;
  std::thread daemon_;
  std::thread recorder_;
  std::atomic<bool> recording_{false};
  std::atomic<bool> sampled_{false};  // the recorder has read the status once
  std::mutex statusMutex_;
  std::vector<int> statuses_;
};

}  // namespace cycletest
