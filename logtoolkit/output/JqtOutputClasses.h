// The output classes (handlers, formatters, the message-id filter and the
// problem-determination logger) as the core's class registry sees them.
// Each JqtRegister...Class registers one built-in class with its slots; the
// core calls them in its fixed built-in order whenever the registry is
// created. Each registrar lives in its class's own file.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

void JqtRegisterPDLoggerClass();             // "jqt_pdlogger"
void JqtRegisterMsgIdFilterClass();          // "jqt_msgidfilter"
void JqtRegisterConsoleHandlerClass();       // "jqt_consolehandler"
void JqtRegisterFileHandlerClass();          // "jqt_filehandler"
void JqtRegisterMultiProcFileHandlerClass(); // "jqt_multiproc_filehandler"
void JqtRegisterBasicFormatterClass();       // "jqt_basicformatter"
void JqtRegisterXmlFormatterClass();         // "jqt_xmlformatter"
void JqtRegisterKeshTraceFormatterClass();   // "jqt_keshtraceformatter"

// The basic formatter's format: the default format slot of every formatter
// class registered without one. Owned UTF-16 text or null.
UChar* JqtBasicFormatterFormat(JqtObj* formatter, JqtEvent* event, va_list args);

}  // namespace fyrccl
