/*
 * Types of the fyrccl interface (see fyrccl.h for the calls).
 */
#ifndef FYRCCL_TYPES_H
#define FYRCCL_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error pair: kind '-' success (code 0), 'p' C library error number,
 * 'w' operating-system error code. */
typedef struct CxError {
    char kind;
    int32_t code;
} CxError;

/* Outcome of one logging call: the last failing handler's error pair
 * (kind '-' when none failed or nothing was logged) and the ICU status that
 * formatting the message left (0 when it was not formatted or succeeded). */
typedef struct JqtLogResult {
    int32_t errorKind; /* character in the low byte */
    int32_t errorCode;
    int32_t formatStatus;
} JqtLogResult;

/* A named, reference-counted toolkit object (logger, filter, handler or
 * formatter). Opaque to callers. */
typedef struct JqtObj JqtObj;

/* UTF-16 code unit, the same type as ICU's UChar. */
#ifdef __cplusplus
typedef char16_t JqtUChar;
#else
#include <uchar.h>
typedef char16_t JqtUChar;
#endif

#ifdef __cplusplus
}
#endif

#endif
