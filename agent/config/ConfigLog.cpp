#include "config/ConfigLog.h"

#include <cstdarg>

#include "foundation/Log.h"

void ConfigLogMessage(int number, ...) {
  if (g_log == nullptr) return;
  va_list args;
  va_start(args, number);
  g_log->SendMessage(0, number, args);
  va_end(args);
}
