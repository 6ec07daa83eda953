/*
 * Logs a lost queue manager once, as two fixed messages for a time-out or one detailed message
 * otherwise.
 */
#include "foundation/ZBShutdown.h"

#include "foundation/Log.h"

namespace {
constexpr int kServerNotResponding = 16;
constexpr int kWillRetry = 26;
constexpr int kQMgrInactive = 96;  // "QMgr %s is inactive. Operation=%s CC=%#X RC=%#X"
}  // namespace

void ZBShutdown::LogError() {
  if (logged_) return;
  if (g_log != nullptr) {
    if (operation_ == ZBOP_TIMEOUT) {
      g_log->LogError(kServerNotResponding);
      g_log->LogError(kWillRetry);
    } else {
      g_log->LogError(kQMgrInactive, qmgrName_, Operation(), compCode_, reason_);
    }
  }
  // Set even without a log, so a later call stays silent.
  logged_ = 1;
}
