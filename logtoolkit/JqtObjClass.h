// Class records and the class registry. A class is a record of operations;
// the core reaches loggers, filters, handlers and formatters only through
// these slots. Every operation that takes an event also takes the caller's
// argument list; a slot that needs to read it must va_copy it first, since
// several formatters may format one event.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>

#include "JqtContainers.h"

struct JqtObj;
struct JqtEvent;
struct JqtI18Msg;

enum JqtObjType : int32_t {
    kJqtLogger = 101,
    kJqtFilter = 102,
    kJqtHandler = 103,
    kJqtFormatter = 104,
};

using JqtCreateFn = void* (*)();
using JqtDestroyFn = void (*)(void* privateData);
// Called after the property of that name was set on the object.
using JqtConfigureFn = void (*)(JqtObj* object, const char* propertyName);
using JqtEventFn = void (*)(JqtObj* object, JqtEvent* event, va_list args);
using JqtIsLoggableFn = bool (*)(JqtObj* filter, JqtEvent* event, va_list args);
using JqtObjFn = void (*)(JqtObj* object);
// Owned UTF-16 text (YelMemoryFree) or null.
using JqtFormatFn = UChar* (*)(JqtObj* formatter, JqtEvent* event, va_list args);
// Owned byte text or null.
using JqtTextFn = char* (*)(JqtObj* formatter);
using JqtFormatMessageFn = UChar* (*)(JqtI18Msg* message, va_list args);

struct JqtObjClass {
    int32_t type;            // JqtObjType
    char* name;              // owned; unique, case-sensitive
    JqtI18Msg* description;  // owned copy or null
    // logger
    JqtEventFn logEvent;
    // filter
    JqtEventFn filterEvent;
    JqtIsLoggableFn isLoggable;
    JqtEventFn passEvent;
    // handler
    JqtEventFn publish;
    JqtObjFn open;
    JqtObjFn close;
    // formatter
    JqtFormatFn format;
    JqtTextFn getHead;
    JqtTextFn getTail;
    JqtFormatMessageFn formatMessage;
    // every type
    JqtCreateFn create;  // null for classes without private data
    JqtDestroyFn destroy;
    JqtConfigureFn configure;
};

namespace fyrccl {

// Registration refuses a null or taken name (the earlier class stays). Null
// slots get the defaults: loggers dispatch to their listeners; filters test
// the level and then dispatch; handlers do nothing; formatters use the basic
// formatter and ICU message formatting. The description is copied.
void JqtRegisterLoggerClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                            JqtDestroyFn destroy, JqtConfigureFn configure, JqtEventFn logEvent);
void JqtRegisterFilterClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                            JqtDestroyFn destroy, JqtConfigureFn configure, JqtEventFn filterEvent,
                            JqtIsLoggableFn isLoggable, JqtEventFn passEvent);
void JqtRegisterHandlerClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                             JqtDestroyFn destroy, JqtConfigureFn configure, JqtEventFn publish, JqtObjFn open,
                             JqtObjFn close);
void JqtRegisterFormatterClass(const char* name, const JqtI18Msg* description, JqtCreateFn create,
                               JqtDestroyFn destroy, JqtConfigureFn configure, JqtFormatFn format,
                               JqtTextFn getHead, JqtTextFn getTail, JqtFormatMessageFn formatMessage);

// The registered class of that name, or null.
JqtObjClass* JqtFindClass(const char* name);
// Names of the registered classes of one type in registration order; null
// for an unknown type or an empty list.
JqtStringGroup::Node* JqtGetClassNames(int32_t type);

// Creates the registry with the ten built-in classes if it does not exist.
void JqtCreateRegistry();
// Frees every class record, the class map and the name lists.
void JqtFreeRegistry();

// Registers the built-in classes in their fixed order.
void JqtRegisterBuiltinClasses();

// The defaults that registration fills in.
void JqtDefaultFilterEvent(JqtObj* filter, JqtEvent* event, va_list args);
void JqtDoNothingEvent(JqtObj* object, JqtEvent* event, va_list args);
void JqtDoNothingObj(JqtObj* object);

}  // namespace fyrccl
