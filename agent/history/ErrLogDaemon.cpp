#include "history/ErrLogDaemon.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/ErrLogCollector.h"
#include "juv/ras1.h"

RAS1_UNIT("ErrLogDaemon");

namespace {

std::atomic<int> g_startDelaySeconds{5};

// The one place this thread asks the exception handler about shutdown.
bool ShutdownRequested() { return g_exceptionHandler != nullptr && g_exceptionHandler->IsShutdown(); }

// A whole second: a signal the program catches (any a local user sends)
// must not cut it short, or a stream of them would make the thread read the
// error logs without pause.
void SleepOneSecond() { std::this_thread::sleep_for(std::chrono::seconds(1)); }

// Waits `seconds` in one-second slices; false when shutdown came first.
bool WaitSeconds(int seconds) {
  for (int i = 0; i < seconds; ++i) {
    SleepOneSecond();
    if (ShutdownRequested()) return false;
  }
  return true;
}

}  // namespace

void ErrLogDaemon_SetStartDelay(int seconds) { g_startDelaySeconds.store(seconds < 0 ? 0 : seconds); }

std::int32_t ErrLogDaemon(void* argument) {
  RAS1_ENTRY("ErrLogDaemon");
  const GOZCISetManager* manager = pGOZBaseContainer ? pGOZBaseContainer->FirstManager() : nullptr;
  int interval = manager != nullptr ? manager->settings.iErrLogCycle : 0;
  if (interval == 0) {
    if (g_log) g_log->LogError(108);
    return 0;
  }
  if (interval < 0) {
    // Accepted by the parser but meaningless: read at the default pace.
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("ERRLOGCYCLE %d taken as 10", interval);
    interval = 10;
  }
  if (!WaitSeconds(g_startDelaySeconds.load())) return 0;

  SetSignalHandlers();
  std::new_handler previous = std::get_new_handler();
  InstallZBNewHandler();

  ErrLogCollector* collector = new ErrLogCollector(static_cast<const char*>(argument));
  if (collector == nullptr) {
    // Without memory for the collector there is no error-log data; the rest
    // of the agent goes on.
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Error-log collector could not be allocated");
    std::set_new_handler(previous);
    return 0;
  }
  g_errLogCollector.store(collector);

  do {
    collector->read();
  } while (WaitSeconds(interval));

  std::set_new_handler(previous);
  return 0;
}
