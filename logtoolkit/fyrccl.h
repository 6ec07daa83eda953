/*
 * fyrccl: logging toolkit of named loggers, filters, handlers and formatters,
 * configured from a properties file.
 *
 * Calling order: JqtOpenToolkit once, JqtGetObject for a logger, JqtLog*VA to
 * log, YelMemoryFree for every text the toolkit handed out. Objects fetched
 * here live until the process ends; no call closes the toolkit.
 * Every call may be made from any thread; one process-wide lock serialises
 * them, and all output is written on the calling thread.
 */
#ifndef FYRCCL_H
#define FYRCCL_H

#include <stdarg.h>
#include <stdint.h>

#include "fyrccl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(FYRCCL_BUILDING)
#define FYRCCL_API __attribute__((visibility("default")))
#else
#define FYRCCL_API
#endif

/* Opens the toolkit and reads the properties file at path (may be null for
 * an empty configuration). Returns non-zero when the toolkit is open. A
 * second call returns non-zero without reading its file. On a file failure
 * *error receives the file layer's pair; on a syntax error it is left as the
 * caller set it. error may be null. */
FYRCCL_API int JqtOpenToolkit(const char* path, CxError* error);

/* Returns the object of that name, creating it from its configuration (or
 * with className when given) if needed; null when it cannot be had. The
 * caller gets one reference; objects are never released through this
 * interface, so they live until the process ends. */
FYRCCL_API JqtObj* JqtGetObject(const char* name, const char* className);

/* Returns a copy of a property value (release with YelMemoryFree) or null.
 * *found (if given) is set to 1 when the property exists. */
FYRCCL_API char* JqtGetObjProp(JqtObj* object, const char* name, unsigned char* found);

/* Stores a copy of value under name and tells the object's class about it. */
FYRCCL_API void JqtSetObjProp(JqtObj* object, const char* name, const char* value);

/* Log a message from an ICU resource bundle (directory or name) by key at
 * INFO, WARN or ERROR. args holds the message's arguments as ICU's message
 * formatting reads them: double for number and date, int32_t for integer
 * type, const JqtUChar* for plain placeholders. */
FYRCCL_API JqtLogResult JqtLogInfoVA(JqtObj* logger, const char* bundle, const char* key, va_list args);
FYRCCL_API JqtLogResult JqtLogWarnVA(JqtObj* logger, const char* bundle, const char* key, va_list args);
FYRCCL_API JqtLogResult JqtLogErrorVA(JqtObj* logger, const char* bundle, const char* key, va_list args);

/* Message text of an error pair of kind 'p' or 'w'; null for other kinds.
 * Not owned by the caller; valid until the next call on the same thread. */
FYRCCL_API const char* JqtGetPlatformErrStr(char kind, int32_t code);

/* New UTF-16 copy of text (release with YelMemoryFree); null for null. */
FYRCCL_API JqtUChar* CxUStringDupStrToUChar(const char* text);

/* Releases memory handed out by the toolkit; null is ignored. */
FYRCCL_API void YelMemoryFree(void* block);

#ifdef __cplusplus
}
#endif

#endif
