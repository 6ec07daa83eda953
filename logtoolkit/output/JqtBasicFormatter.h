// The basic formatter "jqt_basicformatter": one line per event of time
// stamp, source position, the problem-determination stamps and the message,
// joined by a separator. It is the default formatter of every handler, and
// its time stamp is shared by the XML and trace formatters.
//
// Settings live in the formatter object's three words: separator (null means
// " "), dateTimePattern (an ICU date pattern; null means the default stamp
// with zone offset) and localeName (the language of the message text).
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>

struct JqtObj;
struct JqtEvent;
struct JqtI18Msg;

namespace fyrccl {

struct UCharBuffer;

// "separator", "dateTimeFormat" and "locale" replace the word with a copy of
// the property's value; other names go to JqtConfigureCommon.
void JqtBasicFormatterConfigure(JqtObj* formatter, const char* name);
// The event's line (owned UTF-16, ending in a line feed) or null when the
// formatter or event is missing or the formatter has no formatMessage slot.
UChar* JqtBasicFormat(JqtObj* formatter, JqtEvent* event, va_list args);
// Owned text of time (ms since 1970 UTC) in the process's default locale
// and time zone: the formatter's pattern, or "yyyy-MM-dd HH:mm:ss.SSS" plus
// "+hh:mm"/"-hh:mm". A pattern ICU refuses gives the empty text. Null only
// when memory is short.
UChar* JqtFormatTimestamp(JqtObj* formatter, double time);
// Appends the same text to out; false only when memory is short, which
// marks out failed.
bool JqtAppendTimestamp(UCharBuffer* out, JqtObj* formatter, double time);

// The pieces of a record that formatters take from the event. A record
// lacking a piece for want of memory is not written (JqtEventTakeRecord):
// - the stored text of an event property, or null when the event has none;
//   read in place, so the piece needs no memory of its own;
const char* JqtRecordProp(JqtEvent* event, const char* name);
// - the event's message text (owned), or null when it has none; a text that
//   found no memory marks buf failed. The message's status keeps the failure
//   an earlier formatting of the call left, unless this one left its own.
UChar* JqtRecordMessageText(UCharBuffer* buf, JqtEvent* event, UChar* (*formatMessage)(JqtI18Msg*, va_list),
                            va_list args);
// - the message's own identifier that text, its formatted message, starts
//   with (owned), or null when there is none; one that cannot be told for
//   want of memory marks buf failed.
char* JqtRecordRecognisedId(UCharBuffer* buf, JqtEvent* event, const UChar* text);
// - the record's message identifier: the event's own, read in place, or,
//   when it has none or an empty one, the one recognised in text as above,
//   made for the record and handed over in *made (the caller frees it;
//   null when none was made). Null when there is neither. An empty own
//   identifier only says none was found in the text the event was last
//   looked at in, which may be in another language than this record's.
const char* JqtRecordMessageId(UCharBuffer* buf, JqtEvent* event, const UChar* text, char** made);

// The formatter's locale (when it has one) on the event and its message for
// as long as this lives. Both get their own locale back afterwards: the
// event goes on to the listeners after this formatter's handler, whose
// formatters have a language of their own.
class JqtFormatterLocale {
  public:
    // record: the formatter's record, marked failed when the formatter's
    // locale finds no memory (the text would be in another language).
    JqtFormatterLocale(JqtObj* formatter, JqtEvent* event, UCharBuffer* record);
    ~JqtFormatterLocale();
    JqtFormatterLocale(const JqtFormatterLocale&) = delete;
    JqtFormatterLocale& operator=(const JqtFormatterLocale&) = delete;

  private:
    JqtEvent* event_ = nullptr;  // null: nothing was changed
    char* eventLocale_ = nullptr;    // the event's own, set aside
    char* messageLocale_ = nullptr;  // the message's own, set aside
};

}  // namespace fyrccl
