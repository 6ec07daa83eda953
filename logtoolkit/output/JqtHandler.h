// Operations every handler class shares: the calls through to the handler's
// formatter and the "formatterName" property. A handler holds one formatter
// object (JqtObj::formatter, one reference) and uses it for the head written
// when its output opens, the tail written when it closes, and each record.
// Plain forms assume the toolkit lock is held; fyrccl::locked has the others.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

// The formatter's getHead / getTail text (owned, YelMemoryFree) or null.
// Null, without calling anything, when the object is no handler, has no
// formatter, the formatter is not of type formatter or its class lacks the
// slot.
char* JqtHandlerGetHead(JqtObj* handler);
char* JqtHandlerGetTail(JqtObj* handler);
// The formatter's text of one event (owned UTF-16) or null, under the same
// conditions. args is only copied.
UChar* JqtHandlerFormat(JqtObj* handler, JqtEvent* event, va_list args);
// Configure operation of handlers: "formatterName" fetches or creates the
// named object and makes it the formatter (a name that yields no object
// leaves the handler without one); other names go to JqtConfigureCommon.
void JqtHandlerConfigure(JqtObj* handler, const char* name);

}  // namespace fyrccl

namespace fyrccl::locked {

char* JqtHandlerGetHead(JqtObj* handler);
char* JqtHandlerGetTail(JqtObj* handler);
UChar* JqtHandlerFormat(JqtObj* handler, JqtEvent* event, va_list args);
void JqtHandlerConfigure(JqtObj* handler, const char* name);

}  // namespace fyrccl::locked
