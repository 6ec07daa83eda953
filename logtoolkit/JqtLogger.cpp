/*
 * Turns each logging call into one event on the stack and passes it to the logger's logEvent. The
 * public entry points go through LockedMessage or LockedTrace, which take the lock, test the
 * level, fetch the log function and fill in the event; Run then makes the call and turns the
 * event's error and message status into the result. Toolkit errors join this path at LogMessage,
 * without taking the lock. The rest is the level tests for loggers and filters, and the configure
 * operations that set the level they compare with.
 */
#include "JqtLogger.h"

#include <cerrno>
#include <new>
#include <utility>

#include "CxStr.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtLevel.h"
#include "JqtObj.h"
#include "JqtToolkit.h"

namespace fyrccl {

namespace {

// The result of a call that logs nothing, such as one below the logger's level.
constexpr JqtLogResult kNeutral{'-', 0, 0};
constexpr JqtLogResult kOutOfMemory{kCxRuntime, ENOMEM, 0};

// The call may read from args, after which their position is indeterminate, so one va_list serves
// one run. The callers do nothing more with it than va_end.
JqtLogResult Run(JqtObj* logger, JqtCallEvent* call, JqtEventFn logEvent, va_list args) {
    // What the handlers added to the event goes with the call, however it ends.
    struct Release {
        JqtCallEvent* call;
        ~Release() { JqtCallEventRelease(call); }
    } release{call};
    JqtEvent* event = &call->event;
    logEvent(logger, event, args);
    // The result is built before the destructor of release runs, so the error and message can
    // still be read here. An event without a message reports status 0.
    return JqtLogResult{static_cast<unsigned char>(event->error.kind), event->error.code,
                        event->message != nullptr ? event->message->status : 0};
}

// Runs one logging call under the lock. Memory running out on the way is
// the call's error: nothing is thrown into the C caller, and the lock does
// not stay taken.
template <class F>
JqtLogResult Locked(F&& log) {
    return JqtWithLockOr(kNeutral, kOutOfMemory, std::forward<F>(log));
}

// Plain form of the message entry points.
JqtLogResult LogMessage(JqtObj* logger, int32_t level, const char* bundle, const char* key, va_list args) {
    // Tested before the event is set up, so a refused call costs little. This test does not look
    // at the object's type; JqtGetLogFunction does, and gives null for anything but a logger.
    if (!JqtLoggerIsLoggable(logger, level)) return kNeutral;
    JqtEventFn logEvent = JqtGetLogFunction(logger);
    if (logEvent == nullptr) return kNeutral;
    JqtCallEvent call;
    JqtCallEventInit(&call, level, bundle, key, nullptr);
    call.event.isMessage = 1;
    return Run(logger, &call, logEvent, args);
}

// The lambda holds args by reference, which is enough because it runs before this function
// returns.
JqtLogResult LockedMessage(JqtObj* logger, int32_t level, const char* bundle, const char* key, va_list args) {
    return Locked([&] { return LogMessage(logger, level, bundle, key, args); });
}

JqtLogResult LockedTrace(JqtObj* logger, int32_t level, const char* srcFile, const char* srcFunction,
                         int32_t srcLine, const UChar* pattern, va_list args) {
    return Locked([&] {
        JqtEventFn logEvent = JqtLoggerIsLoggable(logger, level) ? JqtGetLogFunction(logger) : nullptr;
        if (logEvent == nullptr) return kNeutral;
        JqtCallEvent call;
        // A trace carries its text as a pattern, so bundle and key are null, the reverse of
        // LogMessage.
        JqtCallEventInit(&call, level, nullptr, nullptr, pattern);
        JqtEvent* event = &call.event;
        event->isMessage = 0;
        if (srcFile != nullptr) {
            JqtEventSetProp(event, kJqtPropSrcFile, srcFile);
            JqtEventSetPropInt(event, kJqtPropSrcLine, srcLine);
        }
        if (srcFunction != nullptr) JqtEventSetProp(event, kJqtPropSrcFunction, srcFunction);
        return Run(logger, &call, logEvent, args);
    });
}

}  // namespace

// kJqtLevelNone on either side skips the comparison, though a disabled logger still refuses.
// Otherwise the limit is inclusive: with the logger at 3000, level 3000 passes and 2999 does not.
bool JqtLoggerIsLoggable(JqtObj* logger, int32_t level) {
    if (logger == nullptr || !logger->enabled) return false;
    if (level == kJqtLevelNone || logger->level == kJqtLevelNone) return true;
    return level >= logger->level;
}

JqtEventFn JqtGetLogFunction(JqtObj* logger) {
    if (logger == nullptr || !logger->enabled || logger->cls->type != kJqtLogger) return nullptr;
    return logger->cls->logEvent;
}

bool JqtFilterIsLoggable(JqtObj* filter, JqtEvent* event, va_list args) {
    // The type is tested first, so isLoggable is called just for filter objects.
    if (filter == nullptr || filter->cls->type != kJqtFilter || filter->cls->isLoggable == nullptr) return false;
    return filter->cls->isLoggable(filter, event, args);
}

// The arguments are unnamed because the level alone decides; they are there to match the
// isLoggable signature. A filter object starts zeroed, so until a level is set it lets every event
// through.
bool JqtFilterLevelIsLoggable(JqtObj* filter, JqtEvent* event, va_list) {
    if (filter == nullptr || event == nullptr) return false;
    if (filter->level == 0 || event->level == kJqtLevelNone) return true;
    return event->level >= filter->level;
}

static void ConfigureLevel(JqtObj* object, const char* name) {
    if (object == nullptr || name == nullptr) return;
    if (CxStrCmp(name, "level") == 0) {
        // JqtSetObjProp stores the value before it calls configure, so the new text is read back
        // from the properties here. The string belongs to this function and is freed once
        // converted.
        char* v = JqtGetObjProp(object, name, nullptr);
        object->level = JqtLevelFromString(v);
        YelMemoryFree(v);
        return;
    }
    // Names such as "logging" and "listenerNames" must still reach the common code, or switching
    // the object on and off and attaching its listeners would stop working.
    JqtConfigureCommon(object, name);
}

void JqtBasicLoggerConfigure(JqtObj* logger, const char* name) { ConfigureLevel(logger, name); }

void JqtLevelFilterConfigure(JqtObj* filter, const char* name) { ConfigureLevel(filter, name); }

void JqtRegisterBasicLoggerClass() {
    // Just the configure operation is supplied; the other arguments after the class name are null.
    JqtRegisterLoggerClass("jqt_basiclogger", nullptr, nullptr, nullptr, JqtBasicLoggerConfigure, nullptr);
}

void JqtRegisterLevelFilterClass() {
    JqtRegisterFilterClass("jqt_levelfilter", nullptr, nullptr, nullptr, JqtLevelFilterConfigure, nullptr, nullptr,
                           nullptr);
}

// Makes two functions for each name, one taking a va_list and one variadic. The variadic one must
// finish the whole call before va_end, since logEvent reads the arguments through that list.
#define JQT_MESSAGE_ENTRY(Name, Level)                                                              \
    JqtLogResult Name##VA(JqtObj* logger, const char* bundle, const char* key, va_list args) {      \
        return LockedMessage(logger, Level, bundle, key, args);                                     \
    }                                                                                               \
    JqtLogResult Name(JqtObj* logger, const char* bundle, const char* key, ...) {                   \
        va_list args;                                                                               \
        va_start(args, key);                                                                        \
        JqtLogResult r = LockedMessage(logger, Level, bundle, key, args);                           \
        va_end(args);                                                                               \
        return r;                                                                                   \
    }
// JqtLog passes kJqtLevelNone, so an enabled logger takes it whatever its own level is.
JQT_MESSAGE_ENTRY(JqtLog, kJqtLevelNone)
JQT_MESSAGE_ENTRY(JqtLogInfo, kJqtLevelInfo)
JQT_MESSAGE_ENTRY(JqtLogWarn, kJqtLevelWarn)
JQT_MESSAGE_ENTRY(JqtLogError, kJqtLevelError)
JQT_MESSAGE_ENTRY(JqtLogFatal, kJqtLevelFatal)
#undef JQT_MESSAGE_ENTRY

#define JQT_TRACE_ENTRY(Name, Level)                                                                          \
    JqtLogResult Name##VA(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,     \
                          const UChar* pattern, va_list args) {                                              \
        return LockedTrace(logger, Level, srcFile, srcFunction, srcLine, pattern, args);                     \
    }                                                                                                        \
    JqtLogResult Name(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,         \
                      const UChar* pattern, ...) {                                                           \
        va_list args;                                                                                        \
        va_start(args, pattern);                                                                             \
        JqtLogResult r = LockedTrace(logger, Level, srcFile, srcFunction, srcLine, pattern, args);           \
        va_end(args);                                                                                        \
        return r;                                                                                            \
    }
JQT_TRACE_ENTRY(JqtTraceMin, kJqtLevelDebugMin)
JQT_TRACE_ENTRY(JqtTraceMid, kJqtLevelDebugMid)
JQT_TRACE_ENTRY(JqtTraceMax, kJqtLevelDebugMax)
#undef JQT_TRACE_ENTRY

JqtLogResult JqtTraceVA(JqtObj* logger, const UChar* pattern, va_list args) {
    // Without file and function no source properties are set, and kJqtLevelNone passes the level
    // test of any enabled logger.
    return LockedTrace(logger, kJqtLevelNone, nullptr, nullptr, 0, pattern, args);
}

JqtLogResult JqtTrace(JqtObj* logger, const UChar* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    JqtLogResult r = JqtTraceVA(logger, pattern, args);
    va_end(args);
    return r;
}

JqtLogResult JqtLogToolkitErrorVA(int32_t level, const char* bundle, const char* key, va_list args) {
    JqtObj* logger = JqtGetToolkitErrorLogger();
    if (logger == nullptr || !JqtLoggerIsLoggable(logger, level)) return kNeutral;
    // Goes straight to LogMessage because the caller already holds the lock. Locked is bypassed,
    // and with it the kOutOfMemory result it supplies.
    return LogMessage(logger, level, bundle, key, args);
}

JqtLogResult JqtLogToolkitError(int32_t level, const char* bundle, const char* key, ...) {
    va_list args;
    va_start(args, key);
    // The VA form does the work, so both forms share the same logger lookup and level test.
    JqtLogResult r = JqtLogToolkitErrorVA(level, bundle, key, args);
    va_end(args);
    return r;
}

}  // namespace fyrccl
