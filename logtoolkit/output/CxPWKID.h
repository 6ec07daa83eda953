// Message identifiers at the start of a message text: three to six letters,
// two to six digits and a severity letter I, W or E (capital), in eleven
// fixed formats such as "ABC1234I" (format 341).
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>

struct JqtObj;
struct JqtEvent;
struct JqtI18Msg;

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
// The identifier that text, the formatted message, starts with, when it is
// the message's own: its pattern starts with it as well. One that a
// caller's argument put at the start of the text identifies nothing, or a
// caller's data would choose what filters drop and how records are shown.
// Owned copy or null. *noMemory (when given) tells null for want of memory
// from a text without an identifier of the message's own.
char* JqtMessageIdOfMessage(JqtI18Msg* message, const UChar* text, bool* noMemory = nullptr);
// Gives an event without a message id its message's own identifier
// (JqtMessageIdOfMessage), or the empty text when there is none (so it is
// not examined again). False when memory ran out first: the event is then
// left without an id, as no id is known.
bool JqtEnsureMessageId(JqtObj* formatter, JqtEvent* event, va_list args);

}  // namespace fyrccl
