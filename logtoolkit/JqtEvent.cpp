#include "JqtEvent.h"

#include <cerrno>
#include <new>

#include "CxStr.h"
#include "CxSystem.h"
#include "JqtI18Msg.h"
#include "JqtLevel.h"
#include "JqtTypedProps.h"
#include "UCharBuffer.h"

namespace fyrccl {

JqtEvent* JqtEventCreate(int32_t level, const char* bundleName, const char* key, const UChar* pattern) {
    auto* e = static_cast<JqtEvent*>(CxMemCalloc(1, sizeof(JqtEvent)));
    if (e == nullptr) return nullptr;
    e->message = JqtI18MsgCreate(bundleName, key, pattern);
    if (e->message == nullptr) {
        YelMemoryFree(e);
        return nullptr;
    }
    e->time = CxSystemTimeMillis();
    e->level = level;
    e->isMessage = bundleName != nullptr ? 1 : 0;
    e->error = CxErrorOk();
    return e;
}

namespace {

void ForgetReached(JqtEvent* event) {
    delete event->reached.more;
    event->reached = JqtEventReached{};
}

}  // namespace

bool JqtEventFirstReach(JqtEvent* event, const JqtObj* listener) {
    if (event == nullptr) return true;
    JqtEventReached& r = event->reached;
    const size_t inline_count = r.count < JqtEventReached::kFew ? r.count : JqtEventReached::kFew;
    for (size_t i = 0; i < inline_count; ++i)
        if (r.few[i] == listener) return false;
    if (r.more != nullptr && r.more->count(listener) != 0) return false;
    if (r.count < JqtEventReached::kFew) {
        r.few[r.count++] = listener;
        return true;
    }
    try {
        if (r.more == nullptr) r.more = new std::unordered_set<const JqtObj*>();
        r.more->insert(listener);
        ++r.count;
    } catch (const std::bad_alloc&) {
        // Unrecorded, it may be reached again; that is only a repeat.
    }
    return true;
}

void JqtEventFree(JqtEvent* event) {
    if (event == nullptr) return;
    ForgetReached(event);
    JqtI18MsgFree(event->message);
    JqtStringToStringMap::Free(event->props);
    YelMemoryFree(event->messageId);
    YelMemoryFree(event->locale);
    YelMemoryFree(event);
}

void JqtCallEventInit(JqtCallEvent* e, int32_t level, const char* bundleName, const char* key,
                      const UChar* pattern) {
    *e = JqtCallEvent{};
    e->message.bundleName = const_cast<char*>(bundleName);
    e->message.key = const_cast<char*>(key);
    e->message.pattern = const_cast<UChar*>(pattern);
    e->event.message = &e->message;
    e->event.time = CxSystemTimeMillis();
    e->event.level = level;
    e->event.isMessage = bundleName != nullptr ? 1 : 0;
    e->event.error = CxErrorOk();
}

void JqtCallEventRelease(JqtCallEvent* e) {
    JqtParmList::Free(e->message.parms);
    YelMemoryFree(e->message.locale);
    e->message.parms = nullptr;
    e->message.locale = nullptr;
    JqtEvent* ev = &e->event;
    ForgetReached(ev);
    if (ev->message != &e->message) JqtI18MsgFree(ev->message);
    ev->message = nullptr;
    JqtStringToStringMap::Free(ev->props);
    YelMemoryFree(ev->messageId);
    YelMemoryFree(ev->locale);
    ev->props = nullptr;
    ev->messageId = nullptr;
    ev->locale = nullptr;
}

double JqtEventGetTime(JqtEvent* event) { return event ? event->time : 0.0; }

int32_t JqtEventGetLevel(JqtEvent* event) { return event ? event->level : kJqtLevelNone; }

uint8_t JqtEventIsMessage(JqtEvent* event) { return event ? event->isMessage : 0; }

void JqtEventSetIsMessage(JqtEvent* event, uint8_t isMessage) {
    if (event) event->isMessage = isMessage;
}

char* JqtEventGetMessageId(JqtEvent* event) { return event ? CxStrDup(event->messageId) : nullptr; }

char* JqtEventGetLocale(JqtEvent* event) { return event ? CxStrDup(event->locale) : nullptr; }

static void ReplaceText(char** slot, const char* text) {
    char* copy = CxStrDup(text);
    if (text != nullptr && copy == nullptr) return;
    YelMemoryFree(*slot);
    *slot = copy;
}

void JqtEventSetMessageId(JqtEvent* event, const char* messageId) {
    if (event) ReplaceText(&event->messageId, messageId);
}

void JqtEventSetLocale(JqtEvent* event, const char* locale) {
    if (event) ReplaceText(&event->locale, locale);
}

void JqtEventSetError(JqtEvent* event, CxError error) {
    if (event) event->error = error;
}

UChar* JqtEventTakeRecord(JqtEvent* event, UCharBuffer* buf) {
    const bool failed = buf != nullptr && buf->failed;
    UChar* record = UCharBufferDetachWhole(buf);
    if (failed) JqtEventSetError(event, CxErrorRuntime(ENOMEM));
    return record;
}

CxError JqtEventGetError(JqtEvent* event) { return event ? event->error : CxErrorOk(); }

UChar* JqtEventFormatMessage(JqtEvent* event, JqtFormatMessageFn formatMessage, va_list args) {
    if (event == nullptr || formatMessage == nullptr) return nullptr;
    // A locale that found no memory would leave the text in the message's
    // former language: no text then, for want of memory.
    if (event->locale != nullptr && !JqtI18MsgSetLocale(event->message, event->locale)) {
        event->message->status = U_MEMORY_ALLOCATION_ERROR;
        return nullptr;
    }
    return formatMessage(event->message, args);
}

char* JqtEventGetProp(JqtEvent* event, const char* name, bool* found) {
    if (event == nullptr) {
        if (found) *found = false;
        return nullptr;
    }
    return JqtPropsGet(event->props, name, found);
}

#define JQT_EVENT_GETTER(Fn, Type, Props)                    \
    Type Fn(JqtEvent* event, const char* name, bool* found) { \
        if (event == nullptr) {                              \
            if (found) *found = false;                       \
            return Type{};                                   \
        }                                                    \
        return Props(event->props, name, found);             \
    }
JQT_EVENT_GETTER(JqtEventGetPropBool, bool, JqtPropsGetBool)
JQT_EVENT_GETTER(JqtEventGetPropInt, int32_t, JqtPropsGetInt)
JQT_EVENT_GETTER(JqtEventGetPropInt64, int64_t, JqtPropsGetInt64)
JQT_EVENT_GETTER(JqtEventGetPropFloat, float, JqtPropsGetFloat)
JQT_EVENT_GETTER(JqtEventGetPropDouble, double, JqtPropsGetDouble)
#undef JQT_EVENT_GETTER

bool JqtEventSetProp(JqtEvent* event, const char* name, const char* value) {
    return event != nullptr && JqtPropsSet(&event->props, name, value);
}

bool JqtEventSetPropBool(JqtEvent* event, const char* name, bool value) {
    return event != nullptr && JqtPropsSetBool(&event->props, name, value);
}

bool JqtEventSetPropInt(JqtEvent* event, const char* name, int32_t value) {
    return event != nullptr && JqtPropsSetInt(&event->props, name, value);
}

bool JqtEventSetPropInt64(JqtEvent* event, const char* name, int32_t value) {
    return event != nullptr && JqtPropsSetInt64(&event->props, name, static_cast<int64_t>(value));
}

bool JqtEventSetPropFloat(JqtEvent* event, const char* name, float value) {
    return event != nullptr && JqtPropsSetFloat(&event->props, name, value);
}

bool JqtEventSetPropDouble(JqtEvent* event, const char* name, double value) {
    return event != nullptr && JqtPropsSetDouble(&event->props, name, value);
}

}  // namespace fyrccl
