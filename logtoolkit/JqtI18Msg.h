// Translatable messages: an ICU resource bundle and key, or (for traces) a
// UTF-16 pattern, formatted with the caller's arguments only when a
// formatter needs the text.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "JqtContainers.h"

struct JqtI18Msg {
    char* bundleName;            // owned or null: bundle directory or name
    char* key;                   // owned or null: string resource key
    UChar* pattern;              // owned or null: used without a bundle name
    fyrccl::JqtParmList* parms;  // made on request; formatting ignores it
    char* locale;                // owned or null (ICU default locale)
    int32_t status;              // ICU error code the last formatting left
};

namespace fyrccl {

// New message with copies of the three (each may be null); null when memory
// is short.
JqtI18Msg* JqtI18MsgCreate(const char* bundleName, const char* key, const UChar* pattern);
JqtI18Msg* JqtI18MsgCopy(const JqtI18Msg* message);
void JqtI18MsgFree(JqtI18Msg* message);
// The formatted text (owned) or null; failures leave their ICU code in the
// status. A bundle message formats the text JqtI18MsgBundlePattern gives.
// args is copied, never consumed, so one list serves any number of
// formattings. The default formatMessage of every formatter class.
UChar* JqtI18MsgFormat(JqtI18Msg* message, va_list args);
// The text of a message that is given no arguments (a class description):
// formatted as JqtI18MsgFormat would, except that a placeholder the text
// holds shows as "{n}" and no argument list is read at all.
UChar* JqtI18MsgFormatWithoutArguments(JqtI18Msg* message);
// True when the message's own pattern (the bundle text, or the trace
// pattern) begins with prefix, character for character: the prefix is then
// the message's literal text, not something an argument put there. Leaves
// the status alone. *noMemory (when given) tells a pattern that could not be
// looked at for want of memory from one that does not begin so.
bool JqtI18MsgPatternStartsWith(JqtI18Msg* message, const char* prefix, bool* noMemory = nullptr);
// The text a bundle message's caller passes its arguments for: the bundle's
// root text of the key when there is one the formatting reads, else the text
// the message is formatted with (the text of its key for its locale, see
// JqtI18MsgFormat). Its arguments are what a record's parameters show, even
// where a translation leaves some of them out. False when there is none.
// Leaves the status alone.
bool JqtI18MsgBundlePattern(JqtI18Msg* message, std::u16string* pattern);
JqtParmList* JqtI18MsgGetParms(JqtI18Msg* message);
// False when the copy of locale found no memory: the message keeps its own.
bool JqtI18MsgSetLocale(JqtI18Msg* message, const char* locale);
// False when the pattern nests arguments in sub-messages deeper than ICU's
// parser can follow on a thread's stack (64 levels); such a pattern is never
// handed to ICU. Quoting is read as ICU reads it.
bool JqtI18MsgPatternNestingWithinBound(std::u16string_view pattern);
// How a pattern uses one argument number, and so what the message
// formatting takes off the caller's argument list for it.
enum JqtArgKind : uint8_t {
    kJqtArgKindUnused = 0,  // no placeholder uses the number: a word dropped
    kJqtArgKindText,        // a plain placeholder: a UTF-16 text pointer
    kJqtArgKindSelect,      // a select: a text pointer as well
    kJqtArgKindInteger,     // "number" styled "integer": a 32-bit integer
    kJqtArgKindNumber,      // "number" otherwise, or "choice": a double
    kJqtArgKindCounted,     // plural, selectordinal, spellout, ordinal or duration: a double
    kJqtArgKindDate,        // "date" or "time": a double holding a date
};
// The kinds pattern uses, one per argument number from 0 up to its highest;
// an argument used twice is read as its last use asks. *named tells whether
// the pattern also names arguments, which take nothing off the list. False
// (and no kinds) for a pattern whose syntax or types the formatting refuses,
// or that nests too deep; such a pattern reads nothing.
bool JqtI18MsgArgumentKinds(std::u16string_view pattern, std::vector<JqtArgKind>* kinds, bool* named);
// Whether formatting text takes from the argument list only what formatting
// reference takes: no more arguments, each read as the same kind (a word
// dropped for an unused number only where reference reads a word, not a
// double). False when text cannot be formatted but reference can, so the
// reference is formatted in its place; true when reference cannot be.
bool JqtI18MsgReadsWithin(std::u16string_view text, std::u16string_view reference);
// Writes the text and a line feed to stream in the default code page; the
// stream stays open.
void JqtWriteUTextLine(FILE* stream, const UChar* text);

}  // namespace fyrccl
