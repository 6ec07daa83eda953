/*
 * Forwards numbered messages to the Log unless the calling thread is quieted.
 */
#include "config/ConfigLog.h"

#include <cstdarg>

#include "foundation/Log.h"

namespace {
thread_local bool t_quiet = false;
}  // namespace

ConfigLogQuiet::ConfigLogQuiet() : was_(t_quiet) { t_quiet = true; }
// Restoring the saved value, not false, lets quiet scopes nest.
ConfigLogQuiet::~ConfigLogQuiet() { t_quiet = was_; }

void ConfigLogMessage(int number, ...) {
  if (g_log == nullptr || t_quiet) return;
  va_list args;
  va_start(args, number);
  g_log->SendMessage(0, number, args);
  va_end(args);
}
