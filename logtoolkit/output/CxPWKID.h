// Message identifiers at the start of a message text: three to six letters,
// two to six digits and a severity letter I, W or E (capital), in eleven
// fixed formats such as "ABC1234I" (format 341).
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>

struct JqtObj;
struct JqtEvent;

struct CxPWKIDResult {
    int32_t format;  // letters, digits, severity letters (e.g. 341); 0 none
    int32_t length;  // 7 to 10; 0 none
    char id[11];     // the identifier, zero-terminated
};

namespace fyrccl {

// Null gives the empty result. Anything may follow the identifier.
CxPWKIDResult CxPWKIDRecognize(const char* text);
// Owned copy of the recognised identifier, or null.
char* JqtMessageIdFromText(const char* text);
char* JqtMessageIdFromUText(const UChar* text);
// Gives an event without a message id the one its formatted message starts
// with, or the empty text when there is none (so it is not examined again).
void JqtEnsureMessageId(JqtObj* formatter, JqtEvent* event, va_list args);

}  // namespace fyrccl
