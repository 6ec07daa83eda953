/*
 * Reports the unsupported CCSID once per exception; a call made while g_log is null uses up that
 * report.
 */
#include "foundation/MessageTranException.h"

#include "foundation/Log.h"

void MessageTranException::LogError() {
  if (logged_) return;
  if (g_log != nullptr) g_log->LogError(22, ccsid_);  // "unsupported CCSID=%i, ignored"
  logged_ = 1;
}
