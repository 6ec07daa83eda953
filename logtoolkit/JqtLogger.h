// Loggers: the level test, the logging entry points and the basic logger
// and level filter classes.
//
// Entry points take the toolkit lock for the whole call (except
// JqtLogToolkitError, for callers that already hold it), create one event,
// hand it with the caller's arguments to the logger's logEvent and report
// the outcome. Arguments are read by ICU's message formatting: double for
// number and date placeholders, int32_t for integer types, const UChar* for
// plain ones.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>

#include "JqtObjClass.h"
#include "fyrccl_types.h"

namespace fyrccl {

bool JqtLoggerIsLoggable(JqtObj* logger, int32_t level);
// The class's logEvent when the object is an enabled logger, else null.
JqtEventFn JqtGetLogFunction(JqtObj* logger);
// The filter's isLoggable answer; false when it is no filter or has none.
bool JqtFilterIsLoggable(JqtObj* filter, JqtEvent* event, va_list args);
// The level test of filters (default isLoggable).
bool JqtFilterLevelIsLoggable(JqtObj* filter, JqtEvent* event, va_list args);
// "level" sets the level; any other name goes to JqtConfigureCommon.
void JqtBasicLoggerConfigure(JqtObj* logger, const char* name);
void JqtLevelFilterConfigure(JqtObj* filter, const char* name);
void JqtRegisterBasicLoggerClass();
void JqtRegisterLevelFilterClass();

JqtLogResult JqtLog(JqtObj* logger, const char* bundle, const char* key, ...);
JqtLogResult JqtLogVA(JqtObj* logger, const char* bundle, const char* key, va_list args);
JqtLogResult JqtLogInfo(JqtObj* logger, const char* bundle, const char* key, ...);
JqtLogResult JqtLogInfoVA(JqtObj* logger, const char* bundle, const char* key, va_list args);
JqtLogResult JqtLogWarn(JqtObj* logger, const char* bundle, const char* key, ...);
JqtLogResult JqtLogWarnVA(JqtObj* logger, const char* bundle, const char* key, va_list args);
JqtLogResult JqtLogError(JqtObj* logger, const char* bundle, const char* key, ...);
JqtLogResult JqtLogErrorVA(JqtObj* logger, const char* bundle, const char* key, va_list args);
JqtLogResult JqtLogFatal(JqtObj* logger, const char* bundle, const char* key, ...);
JqtLogResult JqtLogFatalVA(JqtObj* logger, const char* bundle, const char* key, va_list args);

// A source line is recorded only together with a source file.
JqtLogResult JqtTraceMin(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,
                         const UChar* pattern, ...);
JqtLogResult JqtTraceMinVA(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,
                           const UChar* pattern, va_list args);
JqtLogResult JqtTraceMid(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,
                         const UChar* pattern, ...);
JqtLogResult JqtTraceMidVA(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,
                           const UChar* pattern, va_list args);
JqtLogResult JqtTraceMax(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,
                         const UChar* pattern, ...);
JqtLogResult JqtTraceMaxVA(JqtObj* logger, const char* srcFile, const char* srcFunction, int32_t srcLine,
                           const UChar* pattern, va_list args);
JqtLogResult JqtTrace(JqtObj* logger, const UChar* pattern, ...);
JqtLogResult JqtTraceVA(JqtObj* logger, const UChar* pattern, va_list args);

// Logs through the toolkit's error logger while the toolkit is open; the
// caller holds the lock.
JqtLogResult JqtLogToolkitError(int32_t level, const char* bundle, const char* key, ...);
JqtLogResult JqtLogToolkitErrorVA(int32_t level, const char* bundle, const char* key, va_list args);

}  // namespace fyrccl
