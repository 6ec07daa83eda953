/*
 * Stamps an event with the identity of its source, its process and its thread, sees to its message
 * id, and hands it to the logger's listeners. The identity texts sit in the logger's private
 * record, which creation starts with a host name and a format and configuration replaces one by
 * one. One table pairs property names with record fields; configuring, stamping and destroying all
 * walk it.
 */
#include "output/JqtPDLogger.h"

#include <cstring>

#include "CxError.h"
#include "CxProcess.h"
#include "CxStr.h"
#include "CxSystem.h"
#include "CxThread.h"
#include "JqtEvent.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "output/CxPWKID.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

// The name serves twice: as the logger property that configuration reads and as the event property
// that logging sets.
struct Stamp {
    const char* name;
    char* JqtPDLoggerRecord::*field;
};

// A new text field of the record belongs here too: without its row it is neither configured,
// stamped nor freed.
constexpr Stamp kStamps[] = {
    {"organization", &JqtPDLoggerRecord::organization},
    {"product", &JqtPDLoggerRecord::product},
    {"component", &JqtPDLoggerRecord::component},
    {"client", &JqtPDLoggerRecord::client},
    {"server", &JqtPDLoggerRecord::server},
    {"serverFormat", &JqtPDLoggerRecord::serverFormat},
    {"productInstance", &JqtPDLoggerRecord::productInstance},
};

JqtPDLoggerRecord* RecordOf(JqtObj* logger) {
    return logger ? static_cast<JqtPDLoggerRecord*>(logger->privateData) : nullptr;
}

}  // namespace

void* JqtPDLoggerCreate() {
    auto* r = static_cast<JqtPDLoggerRecord*>(CxMemCalloc(1, sizeof(JqtPDLoggerRecord)));
    if (r == nullptr) return nullptr;
    char host[256];
    // The buffer is looked at only after the call succeeded, since it starts uninitialised.
    r->server = CxStrDup(CxErrorIsOk(CxSystemHostName(host, sizeof host)) && host[0] ? host : "NO_HOSTNAME");
    r->serverFormat = CxStrDup("IP");
    r->msgIdFormatter = JqtGetObject("ravlit.pdMsgIdFormatter", "jqt_xmlformatter");
    return r;
}

void JqtPDLoggerDestroy(void* record) {
    auto* r = static_cast<JqtPDLoggerRecord*>(record);
    if (r == nullptr) return;
    for (const Stamp& s : kStamps) YelMemoryFree(r->*s.field);
    JqtReleaseObject(r->msgIdFormatter);
    YelMemoryFree(r);
}

void JqtPDLoggerConfigure(JqtObj* logger, const char* name) {
    if (logger == nullptr || name == nullptr) return;
    if (JqtPDLoggerRecord* r = RecordOf(logger)) {
        for (const Stamp& s : kStamps) {
            if (std::strcmp(name, s.name) != 0) continue;
            YelMemoryFree(r->*s.field);
            // A property without value leaves null, so a cleared "server" is no longer stamped;
            // the host name does not come back.
            r->*s.field = JqtGetObjProp(logger, name, nullptr);
            return;
        }
    }
    JqtBasicLoggerConfigure(logger, name);
}

void JqtPDLogEvent(JqtObj* logger, JqtEvent* event, va_list args) {
    JqtPDLoggerRecord* r = RecordOf(logger);
    if (logger == nullptr || event == nullptr || r == nullptr) return;
    for (const Stamp& s : kStamps)
        if (r->*s.field != nullptr) JqtEventSetProp(event, s.name, r->*s.field);
    JqtEventSetPropInt(event, "processId", CxProcessGetPid());
    // Thread ids are 64-bit here; stored as their decimal text.
    char tid[32];
    CxSprintf(tid, "%llu", static_cast<unsigned long long>(CxThreadSelf()));
    JqtEventSetProp(event, "threadId", tid);
    // Has to run before the dispatch, so that listeners find the id on the event.
    JqtEnsureMessageId(r->msgIdFormatter, event, args);
    JqtDispatchToListeners(logger, event, args);
}

void JqtRegisterPDLoggerClass() {
    JqtRegisterLoggerClass("jqt_pdlogger", nullptr, JqtPDLoggerCreate, JqtPDLoggerDestroy, JqtPDLoggerConfigure,
                           JqtPDLogEvent);
}

}  // namespace fyrccl
