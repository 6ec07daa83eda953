#include "output/JqtHandler.h"

#include "CxError.h"
#include "CxStr.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "JqtToolkit.h"

namespace fyrccl {

namespace {

// The handler's formatter class when it is usable, else null.
JqtObjClass* FormatterClass(JqtObj* handler) {
    if (handler == nullptr || handler->cls->type != kJqtHandler) return nullptr;
    JqtObj* f = handler->formatter;
    if (f == nullptr || f->cls->type != kJqtFormatter) return nullptr;
    return f->cls;
}

}  // namespace

char* JqtHandlerGetHead(JqtObj* handler) {
    JqtObjClass* c = FormatterClass(handler);
    if (c == nullptr || c->getHead == nullptr) return nullptr;
    return c->getHead(handler->formatter);
}

char* JqtHandlerGetTail(JqtObj* handler) {
    JqtObjClass* c = FormatterClass(handler);
    if (c == nullptr || c->getTail == nullptr) return nullptr;
    return c->getTail(handler->formatter);
}

UChar* JqtHandlerFormat(JqtObj* handler, JqtEvent* event, va_list args) {
    JqtObjClass* c = FormatterClass(handler);
    if (c == nullptr || c->format == nullptr) return nullptr;
    // Something run from inside formatting could set another formatter on
    // the handler; the one at work is held for the call.
    // The hold goes also when formatting throws (a time stamp or text that
    // found no memory), or the formatter would never go.
    struct Held {
        JqtObj* f;
        ~Held() { JqtReleaseObject(f); }
    } held{JqtAddRefObject(handler->formatter)};
    return c->format(held.f, event, args);
}

void JqtHandlerConfigure(JqtObj* handler, const char* name) {
    if (handler == nullptr || name == nullptr) return;
    if (CxStrCmp(name, "formatterName") == 0) {
        bool found = false;
        char* value = JqtGetObjProp(handler, name, &found);
        if (found && value != nullptr) {
            JqtObj* formatter = JqtGetObject(value, nullptr);
            JqtHandlerSetFormatter(handler, formatter);
            JqtReleaseObject(formatter);
        }
        YelMemoryFree(value);
        return;
    }
    JqtConfigureCommon(handler, name);
}

}  // namespace fyrccl

namespace fyrccl::locked {

char* JqtHandlerGetHead(JqtObj* handler) {
    return JqtWithLock<char*>(nullptr, [&] { return fyrccl::JqtHandlerGetHead(handler); });
}

char* JqtHandlerGetTail(JqtObj* handler) {
    return JqtWithLock<char*>(nullptr, [&] { return fyrccl::JqtHandlerGetTail(handler); });
}

UChar* JqtHandlerFormat(JqtObj* handler, JqtEvent* event, va_list args) {
    return JqtWithLock<UChar*>(nullptr, [&] { return fyrccl::JqtHandlerFormat(handler, event, args); });
}

void JqtHandlerConfigure(JqtObj* handler, const char* name) {
    JqtWithLockVoid([&] { fyrccl::JqtHandlerConfigure(handler, name); });
}

}  // namespace fyrccl::locked
