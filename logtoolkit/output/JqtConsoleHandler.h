// The console handler "jqt_consolehandler": writes each record to standard
// output, followed by one line feed of its own. The formatter's head is
// written before the first record, its tail when the handler is torn down.
#pragma once

#include <cstdarg>

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

// Private data: the opened flag (1 while the head is out and the tail not).
void* JqtConsoleHandlerCreate();
void JqtConsoleHandlerDestroy(void* privateData);
// Writes the record of an enabled handler and passes the event on to the
// handler's listeners, whether or not there was text.
void JqtConsoleHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args);
// Writes the head once (a head-less formatter still marks it opened).
void JqtConsoleHandlerOpen(JqtObj* handler);
// Writes the tail when opened and clears the flag.
void JqtConsoleHandlerClose(JqtObj* handler);

}  // namespace fyrccl
