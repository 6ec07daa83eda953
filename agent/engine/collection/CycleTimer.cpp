// The collection cycle of the monitored queue manager.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "config/GOZBaseContainer.h"
#include "engine/collection/GOZEventQueueSet.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/NTEventLog.h"
#include "engine/QueueMask.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/TestCommandServer.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "history/CurrentEventProcessor.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZStatisticsProcessor.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "engine/MessageManServer.h"
#include "engine/VYD_GetManager_Data.h"

namespace {

constexpr double kEventInterval = 10;
constexpr double kTestRetryDelay = 70;
constexpr std::int32_t kFirstPassInquiryTimeout = 120;
constexpr double kAdaptFactor = 1.5;
constexpr std::int32_t kTestTimeout = 60;
constexpr std::uint32_t kEventNotResponding = 0xC0002D50;
constexpr std::uint32_t kEventAvailable = 0x40004CF4;

void LogMsg(int number, ...) {
  if (!g_log) return;
  va_list args;
  va_start(args, number);
  g_log->SendMessage(0, number, args);
  va_end(args);
}

}  // namespace

void GOZZBManagerResource::CycleTimer() {
  auto* handler = TolvaExceptionHandler::Get();
  const std::uint32_t sliceMs = Timing().sliceMs ? Timing().sliceMs : 1000;
  const double start = std::floor(Now());
  double nextSample = start;
  double nextEvents = start;
  double nextAccounting = start;
  double nextStatistics = start;
  int notRespondingWritten = 0;
  auto exitTest = [this] { return IsZBShutdown() != 0 || Status() == 8 || Status() == 9; };

  for (;;) {
    const double turn = std::floor(Now());
    double wake = nextSample;
    if (eventQueueSet_ && nextEvents < wake) wake = nextEvents;
    if (accountingReader_ && nextAccounting < wake) wake = nextAccounting;
    if (statisticsReader_ && nextStatistics < wake) wake = nextStatistics;
    long slices = wake - turn > 0 ? static_cast<long>(wake - turn) : 1;
    bool interrupted = false;
    for (long i = 0; i < slices && !handler->IsShutdown(); ++i) {
      if (WakeEvent().waitWithTimeout(sliceMs)) {
        interrupted = true;
        break;
      }
    }
    if (exitTest()) return;

    if (RequestServer* rs = GetRequestServer(); rs && rs->Pending()) {
      PZLockGuard lock(ResourceLock());
      SystemCommandServer* server = CommandServer();
      if (server && server->TestCommandServer()) {
        rs->Process();
        server->ProcessSysCommandMessages(1);
      } else {
        rs->ProcessManagerInactive();
      }
    }
    if (exitTest()) return;

    if (messageManServer_ && messageManServer_->Pending()) messageManServer_->Process(Connection());
    if (exitTest()) return;

    // A turn cut short by a request is judged by the time after serving it,
    // so steady request traffic cannot hold back steps that are due.
    const double stepTime = interrupted ? std::floor(Now()) : turn;
    // When a reader's next pass is due: a pass that stopped at its read
    // bound left messages behind and goes on at the next turn, the locks
    // free in between for the table requests; read only once an interval,
    // a busy queue manager's queue would grow until it could write no more.
    auto nextPass = [stepTime](bool cutAtBound, double interval) {
      return stepTime + (cutAtBound ? 1 : interval);
    };

    if (stepTime >= nextSample) {
      if (!CommandServerVerified()) {
        PruneStatistics();
        int testFailed = 0;
        auto* test = new TestCommandServer(testFailed, kTestTimeout);
        if (!test) {
          handler->TerminateOnNoMemory("TestCommandServer");
          needsInitiation_ = 1;
          return;
        }
        if (!handler->NoException()) {
          delete test;
          needsInitiation_ = 1;
          return;
        }
        {
          PZLockGuard lock(ResourceLock());
          if (CommandServer()->Submit(test, 0) == 0) delete test;
          if (handler->NoException()) CommandServer()->ProcessSysCommandMessages(1);
        }
        if (!handler->NoException()) {
          needsInitiation_ = 1;
          return;
        }
        if (testFailed) {
          LogMsg(16);
          LogMsg(26);
          SetStatus(5);
          if (!notRespondingWritten) {
            ReportToEventLog(0x0001, kEventNotResponding, "");
            notRespondingWritten = 1;
          }
          nextSample = stepTime + kTestRetryDelay;
        } else {
          SetCommandServerVerified(1);
          LogMsg(97);
          ReportToEventLog(0x0004, kEventAvailable, "");
          notRespondingWritten = 0;
          SetStatus(1);
        }
      }
      if (CommandServerVerified()) {
        const bool first = FirstCycle().load() != 0;
        double stopwatch = 0;
        if (first) {
          if (ManagerInquiryTimeout() < kFirstPassInquiryTimeout) SetManagerInquiryTimeout(kFirstPassInquiryTimeout);
          stopwatch = Now();
        }
        PZLockGuard lock(ResourceLock());
        char dlq[49] = "";
        GetDLQName(dlq, sizeof dlq);
        if (handler->ExceptionType() == kZBExceptionType) {
          handler->Remove();
        } else if (handler->NoException() && dlq[0] && std::strcmp(dlq, dlqName_) != 0) {
          if (!AddDeadLetterMask(dlq)) {
            lock.Release();
            return;
          }
          std::memcpy(dlqName_, dlq, sizeof dlqName_);
          ManagerData().SetDeadLetterQueue(dlqName_);
        }
        // A pass left without answers (a time-out, the connection lost, a
        // command not put) measures the outage, not the pass.
        bool complete = false;
        if (handler->NoException()) {
          CollectSample();
          complete = handler->NoException() && CommandServerVerified();
        }

        // Until a manager reply has been parsed into the record, fetch it once
        // only to have it parsed; the copy itself is not needed here. Done
        // while this thread still holds the lock: the fetch only parses when
        // it gets the lock without waiting, and a table request taking the
        // lock in between would leave the command level unknown (and take
        // action refused) for a whole interval.
        if (ManagerData().CommandLevel() <= 0) {
          MonitoredManagerFacts::ReparseManager(MonitoredName());
        }
        lock.Release();

        // Only a complete first pass tells how long a pass takes; until one
        // is seen the next pass is measured instead.
        if (first && complete) {
          const double elapsed = Now() - stopwatch;
          GOZBaseContainer* container = pGOZBaseContainer;
          const std::int32_t configured =
              container && container->iSampInt > 0 ? container->iSampInt : sampleInterval_;
          std::int32_t inquiry = configured;
          if (elapsed > sampleInterval_) {
            const auto adapted = static_cast<std::int32_t>(elapsed * kAdaptFactor);
            LogMsg(107, adapted, configured);
            sampleInterval_ = adapted;
            inquiry = adapted;
            if (container) container->iSampInt = adapted;
          }
          SetManagerInquiryTimeout(inquiry);
          FirstCycle().store(0);
        }
        nextSample = stepTime + sampleInterval_;
      }
    }
    if (exitTest()) return;

    if (eventQueueSet_ && stepTime >= nextEvents) {
      bool more = false;
      {
        PZLockGuard lock(ResourceLock());
        more = eventQueueSet_->Collect();
        if (currentEvents_) currentEvents_->MaintainCurrentEvents();
        DeleteEventMessages();
      }
      nextEvents = nextPass(more, kEventInterval);
    }
    if (exitTest()) return;

    if (accountingReader_ && stepTime >= nextAccounting) {
      // Held through a guard: memory running out inside the read must not
      // leave the requests that wait on the lock waiting for ever.
      PZLockGuard hold(AccountingLock());
      if (accountingReader_->CollectData()) accountingContainer_.CheckLists();
      nextAccounting = nextPass(accountingReader_->StoppedAtBound(), sampleInterval_);
    }
    if (exitTest()) return;

    if (statisticsReader_ && stepTime >= nextStatistics) {
      PZLockGuard hold(StatisticsLock());
      if (statisticsReader_->CollectData()) statisticsContainer_.CheckLists();
      nextStatistics = nextPass(statisticsReader_->StoppedAtBound(), sampleInterval_);
    }
    if (exitTest()) return;
  }
}
