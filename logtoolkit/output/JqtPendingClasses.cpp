// Output classes whose implementation has not landed yet. They register
// under their real names so that configurations resolve, but they write
// nothing: every event they see gets 'p' ENOSYS as its error pair, which the
// caller finds in JqtLogResult. Replace each registrar here by the real one
// in the class's own file.
#include <cerrno>

#include "CxError.h"
#include "JqtEvent.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

void NotAvailable(JqtEvent* event) { JqtEventSetError(event, CxErrorRuntime(ENOSYS)); }

void PendingEvent(JqtObj*, JqtEvent* event, va_list) { NotAvailable(event); }

bool PendingIsLoggable(JqtObj*, JqtEvent* event, va_list) {
    NotAvailable(event);
    return false;
}

}  // namespace

UChar* JqtBasicFormatterFormat(JqtObj*, JqtEvent* event, va_list) {
    NotAvailable(event);
    return nullptr;
}

void JqtRegisterPDLoggerClass() {
    JqtRegisterLoggerClass("jqt_pdlogger", nullptr, nullptr, nullptr, JqtBasicLoggerConfigure, PendingEvent);
}

void JqtRegisterMsgIdFilterClass() {
    JqtRegisterFilterClass("jqt_msgidfilter", nullptr, nullptr, nullptr, JqtConfigureCommon, nullptr,
                           PendingIsLoggable, nullptr);
}

void JqtRegisterConsoleHandlerClass() {
    JqtRegisterHandlerClass("jqt_consolehandler", nullptr, nullptr, nullptr, JqtConfigureCommon, PendingEvent,
                            nullptr, nullptr);
}

void JqtRegisterFileHandlerClass() {
    JqtRegisterHandlerClass("jqt_filehandler", nullptr, nullptr, nullptr, JqtConfigureCommon, PendingEvent, nullptr,
                            nullptr);
}

void JqtRegisterMultiProcFileHandlerClass() {
    JqtRegisterHandlerClass("jqt_multiproc_filehandler", nullptr, nullptr, nullptr, JqtConfigureCommon,
                            PendingEvent, nullptr, nullptr);
}

void JqtRegisterBasicFormatterClass() {
    JqtRegisterFormatterClass("jqt_basicformatter", nullptr, nullptr, nullptr, JqtConfigureCommon,
                              JqtBasicFormatterFormat, nullptr, nullptr, nullptr);
}

void JqtRegisterXmlFormatterClass() {
    JqtRegisterFormatterClass("jqt_xmlformatter", nullptr, nullptr, nullptr, JqtConfigureCommon,
                              JqtBasicFormatterFormat, nullptr, nullptr, nullptr);
}

void JqtRegisterKeshTraceFormatterClass() {
    JqtRegisterFormatterClass("jqt_keshtraceformatter", nullptr, nullptr, nullptr, nullptr, JqtBasicFormatterFormat,
                              nullptr, nullptr, nullptr);
}

}  // namespace fyrccl
