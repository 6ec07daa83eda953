// One log event, alive for one logging call. Handlers that fail to write
// store their error pair in it; it reaches the caller in JqtLogResult.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "JqtContainers.h"
#include "JqtI18Msg.h"
#include "JqtObjClass.h"
#include "fyrccl_types.h"

struct JqtObj;

// The listeners an event has been handed to. A listener that several
// listeners share (a diamond of filters) gets the event once, not once per
// path: chains of shared listeners would otherwise multiply one record into
// exponentially many deliveries under the toolkit lock.
struct JqtEventReached {
    static constexpr size_t kFew = 8;
    const JqtObj* few[kFew];
    size_t count;
    std::unordered_set<const JqtObj*>* more;  // owned; those after the first few
};

struct JqtEvent {
    uint8_t isMessage;                    // 1 message, 0 trace
    double time;                          // ms since 1970 UTC, at creation
    int32_t level;
    JqtI18Msg* message;                   // owned
    char* messageId;                      // owned or null
    char* locale;                         // owned or null; set by a formatter
    fyrccl::JqtStringToStringMap* props;  // made on the first property set
    CxError error;                        // '-' 0 until a handler fails
    JqtEventReached reached;              // zeroed at creation
};

// Properties the core sets on traces with a source position.
inline constexpr const char* kJqtPropSrcFile = "jqt_prop_srcfile";
inline constexpr const char* kJqtPropSrcLine = "jqt_prop_srcline";
inline constexpr const char* kJqtPropSrcFunction = "jqt_prop_srcfunction";

namespace fyrccl {

struct UCharBuffer;

// New event (null when memory is short): is-message when a bundle name is
// given, else a trace carrying a copy of pattern.
JqtEvent* JqtEventCreate(int32_t level, const char* bundleName, const char* key, const UChar* pattern);
void JqtEventFree(JqtEvent* event);

// The event of one logging call, kept by the entry point on its stack: an
// event made and freed for every record costs several allocations. Its
// message borrows the call's bundle name, key and pattern, which outlive the
// call; whatever is added to it (locale, message id, properties, parameters,
// another message) is owned as in a created event and released with it.
struct JqtCallEvent {
    JqtEvent event;
    JqtI18Msg message;
};
// Fills e as JqtEventCreate fills a new event.
void JqtCallEventInit(JqtCallEvent* e, int32_t level, const char* bundleName, const char* key,
                      const UChar* pattern);
// Releases what e owns; the borrowed texts stay the caller's.
void JqtCallEventRelease(JqtCallEvent* e);
double JqtEventGetTime(JqtEvent* event);    // 0.0 for null
int32_t JqtEventGetLevel(JqtEvent* event);  // -9999 for null
uint8_t JqtEventIsMessage(JqtEvent* event);
void JqtEventSetIsMessage(JqtEvent* event, uint8_t isMessage);
char* JqtEventGetMessageId(JqtEvent* event);  // owned copy or null
char* JqtEventGetLocale(JqtEvent* event);
void JqtEventSetMessageId(JqtEvent* event, const char* messageId);  // null clears
void JqtEventSetLocale(JqtEvent* event, const char* locale);
// True the first time the event reaches listener (recorded then), false
// after; also true when there is no memory to record it.
bool JqtEventFirstReach(JqtEvent* event, const JqtObj* listener);
// Records a handler's failure; the last one reaches the caller.
void JqtEventSetError(JqtEvent* event, CxError error);
// A formatter's finished record, taken from its buffer; null, and ENOMEM
// recorded in the event, when a piece of it found no memory (a record with
// a piece missing is not written, and the caller learns why).
UChar* JqtEventTakeRecord(JqtEvent* event, UCharBuffer* buf);
CxError JqtEventGetError(JqtEvent* event);
// Copies the event's locale (if any) into its message, then formats the
// message with formatMessage; owned text or null. A locale copy that finds
// no memory gives null with U_MEMORY_ALLOCATION_ERROR in the message's
// status.
UChar* JqtEventFormatMessage(JqtEvent* event, JqtFormatMessageFn formatMessage, va_list args);

char* JqtEventGetProp(JqtEvent* event, const char* name, bool* found);
bool JqtEventGetPropBool(JqtEvent* event, const char* name, bool* found);
int32_t JqtEventGetPropInt(JqtEvent* event, const char* name, bool* found);
int64_t JqtEventGetPropInt64(JqtEvent* event, const char* name, bool* found);
float JqtEventGetPropFloat(JqtEvent* event, const char* name, bool* found);
double JqtEventGetPropDouble(JqtEvent* event, const char* name, bool* found);
bool JqtEventSetProp(JqtEvent* event, const char* name, const char* value);
bool JqtEventSetPropBool(JqtEvent* event, const char* name, bool value);
bool JqtEventSetPropInt(JqtEvent* event, const char* name, int32_t value);
// Takes a 32-bit value and stores it widened with its sign.
bool JqtEventSetPropInt64(JqtEvent* event, const char* name, int32_t value);
bool JqtEventSetPropFloat(JqtEvent* event, const char* name, float value);
bool JqtEventSetPropDouble(JqtEvent* event, const char* name, double value);

}  // namespace fyrccl
