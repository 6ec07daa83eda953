#include "output/JqtBasicFormatter.h"

#include <unicode/ucal.h>
#include <unicode/ucnv.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "CxError.h"
#include "CxStr.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "JqtTypedProps.h"
#include "UCharBuffer.h"
#include "output/CxPWKID.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

constexpr std::u16string_view kDefaultPattern = u"yyyy-MM-dd HH:mm:ss.SSS";
// The default stamp has the fixed shape 2006-08-16 10:48:55.123+02:00 that
// readers of logs sort and parse: Gregorian dates in ASCII digits, like the
// offset written after it. The default locale could bring another calendar
// (Persian, Buddhist) or digits of its own into that shape; its pattern has
// no words, so a locale has nothing else to give it. A dateTimeFormat of
// the user's own keeps the default locale.
constexpr const char* kDefaultStampLocale = "en_US_POSIX";

// Opening an ICU date formatter costs far more than formatting with it, so
// each thread keeps its last one. It is reused only while the pattern, the
// locale and the default time zone are the ones it was opened with,
// so the text is the same as with a formatter opened for every call.
//
// Formatting is costly too, and within one second only the fraction of the
// second changes: the text of the last second is kept with the place of its
// fraction digits, and a later time in the same second gets a copy with its
// own digits written in. Patterns where that cannot be shown to give ICU's
// text (fractions twice, milliseconds in day, digits other than ASCII) are
// formatted in full every time.
struct DateFormatCache {
    std::u16string pattern;
    std::string locale;
    std::u16string zone;
    UDateFormat* format = nullptr;
    // Text of the last second formatted, kept while `reusable`.
    bool reusable = false;
    int64_t second = 0;
    std::u16string text;
    int32_t fracBegin = 0;   // where the fraction digits stand in `text`
    int32_t fracDigits = 0;  // how many (0: the pattern shows none)
    // Zone offset of the default stamp for `zoneSecond`, while `zoneKnown`.
    bool zoneKnown = false;
    int64_t zoneSecond = 0;
    int32_t zoneMinutes = 0;
    DateFormatCache() = default;
    DateFormatCache(const DateFormatCache&) = delete;
    DateFormatCache& operator=(const DateFormatCache&) = delete;
    ~DateFormatCache() { udat_close(format); }
};

thread_local DateFormatCache t_dateFormat;

// Equality of two texts; memcmp is much faster than the ordering compare.
bool SameText(const std::u16string& kept, std::u16string_view text) {
    return kept.size() == text.size() && std::memcmp(kept.data(), text.data(), text.size() * sizeof(char16_t)) == 0;
}

// locale null: the default locale.
UDateFormat* DateFormatFor(std::u16string_view patternText, const char* locale) {
    DateFormatCache& c = t_dateFormat;
    if (locale == nullptr) locale = uloc_getDefault();
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t zoneLength = ucal_getDefaultTimeZone(zone, 128, &status);
    if (U_FAILURE(status) || zoneLength >= 128) zoneLength = 0;
    std::u16string_view zoneId(zone, static_cast<size_t>(zoneLength));
    if (c.format != nullptr && SameText(c.pattern, patternText) && c.locale == locale && SameText(c.zone, zoneId))
        return c.format;
    udat_close(c.format);
    c.format = nullptr;
    c.reusable = false;
    c.zoneKnown = false;
    status = U_ZERO_ERROR;
    UDateFormat* fmt = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale, nullptr, -1, patternText.data(),
                                 static_cast<int32_t>(patternText.size()), &status);
    if (U_FAILURE(status)) {
        udat_close(fmt);
        return nullptr;
    }
    c.pattern = patternText;
    c.locale = locale;
    c.zone = zoneId;
    c.format = fmt;
    return fmt;
}

// Letters of the pattern's one run of fraction letters ('S'), 0 when it has
// none; -1 when it has several or shows milliseconds in day ('A'), which a
// kept second cannot serve. Quoted text is skipped.
int32_t FractionLetters(const std::u16string& pattern) {
    int32_t letters = 0;
    int runs = 0;
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t ch = pattern[i];
        if (ch == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (ch == u'A') return -1;
        if (ch == u'S') {
            if (i == 0 || pattern[i - 1] != u'S') ++runs;
            ++letters;
        }
    }
    return runs > 1 ? -1 : letters;
}

// Writes the fraction digits ICU shows for `millis` (0..999) with `letters`
// 'S': the leading digits of the three, then zeros.
void PutFractionDigits(char16_t* out, int32_t millis, int32_t letters) {
    const char16_t three[3] = {static_cast<char16_t>(u'0' + millis / 100),
                               static_cast<char16_t>(u'0' + millis / 10 % 10),
                               static_cast<char16_t>(u'0' + millis % 10)};
    for (int32_t i = 0; i < letters; ++i) out[i] = i < 3 ? three[i] : u'0';
}

std::u16string FractionDigits(int32_t millis, int32_t letters) {
    std::u16string out(static_cast<size_t>(letters), u'0');
    PutFractionDigits(out.data(), millis, letters);
    return out;
}

// Full ICU text of time, and where the fraction digits stand; false when
// ICU refuses.
bool FormatFull(UDateFormat* fmt, double time, std::u16string& text, UFieldPosition& fraction) {
    UChar small[64];
    fraction = UFieldPosition{UDAT_FRACTIONAL_SECOND_FIELD, 0, 0};
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = udat_format(fmt, time, small, 64, &fraction, &status);
    if (U_SUCCESS(status) && needed < 64) {
        text.assign(small, static_cast<size_t>(needed));
        return true;
    }
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
    text.assign(static_cast<size_t>(needed) + 1, u'\0');
    status = U_ZERO_ERROR;
    fraction = UFieldPosition{UDAT_FRACTIONAL_SECOND_FIELD, 0, 0};
    udat_format(fmt, time, text.data(), needed + 1, &fraction, &status);
    if (U_FAILURE(status)) return false;
    text.resize(static_cast<size_t>(needed));
    return true;
}

// Whole milliseconds of time split into second and fraction; false for
// times that are no whole number of milliseconds or lie far out.
bool SplitMillis(double time, int64_t& second, int32_t& millis) {
    if (!(time > -1e15 && time < 1e15) || std::floor(time) != time) return false;
    auto ms = static_cast<int64_t>(time);
    second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    millis = static_cast<int32_t>(ms - second * 1000);
    return true;
}

// Appends the text of time with pattern in locale (null: the default one) to
// out; nothing when ICU refuses either. False only when memory runs out.
bool AppendDate(UCharBuffer* out, std::u16string_view pattern, const char* locale, double time) {
    UDateFormat* fmt = DateFormatFor(pattern, locale);
    if (fmt == nullptr) return true;
    DateFormatCache& c = t_dateFormat;
    int64_t second = 0;
    int32_t millis = 0;
    bool whole = SplitMillis(time, second, millis);
    if (whole && c.reusable && c.second == second) {
        // The kept second with this time's fraction digits written in.
        uint32_t at = out->length;
        if (!UCharBufferAppendUnits(out, c.text.data(), static_cast<uint32_t>(c.text.size()))) return false;
        PutFractionDigits(out->data + at + c.fracBegin, millis, c.fracDigits);
        return true;
    }
    std::u16string text;
    UFieldPosition fraction;
    bool ok = FormatFull(fmt, time, text, fraction);
    c.reusable = false;
    int32_t letters = ok && whole ? FractionLetters(c.pattern) : -1;
    if (letters >= 0) {
        // Kept only when a second time in the same second, formatted in
        // full, differs from this text in the fraction digits alone and both
        // show the digits computed here.
        int32_t probeMillis = millis == 987 ? 123 : 987;
        std::u16string probe;
        UFieldPosition probeFraction;
        bool same = FormatFull(fmt, static_cast<double>(second * 1000 + probeMillis), probe, probeFraction) &&
                    probe.size() == text.size() && probeFraction.beginIndex == fraction.beginIndex &&
                    probeFraction.endIndex == fraction.endIndex;
        if (same && letters > 0) {
            size_t at = static_cast<size_t>(fraction.beginIndex);
            same = fraction.endIndex - fraction.beginIndex == letters &&
                   text.compare(at, static_cast<size_t>(letters), FractionDigits(millis, letters)) == 0 &&
                   probe.compare(at, static_cast<size_t>(letters), FractionDigits(probeMillis, letters)) == 0 &&
                   text.compare(0, at, probe, 0, at) == 0 &&
                   text.compare(at + letters, std::u16string::npos, probe, at + letters) == 0;
        } else if (same) {
            same = probe == text;
        }
        if (same) {
            c.reusable = true;
            c.second = second;
            c.text = text;
            c.fracBegin = letters > 0 ? fraction.beginIndex : 0;
            c.fracDigits = letters;
        }
    }
    if (!ok) return true;
    return UCharBufferAppendUnits(out, text.data(), static_cast<uint32_t>(text.size()));
}

// The formatter's date pattern in UTF-16. Each thread keeps the last one
// converted, for as long as the text and the code page it was converted
// from stay the same.
struct PatternCache {
    std::string bytes;
    std::string codePage;
    std::u16string pattern;
    bool valid = false;
};

thread_local PatternCache t_pattern;

std::u16string_view PatternFor(const char* bytes) {
    PatternCache& c = t_pattern;
    const char* codePage = ucnv_getDefaultName();
    if (c.valid && c.bytes == bytes && c.codePage == codePage) return c.pattern;
    UChar* u = CxUStringDupStrToUChar(bytes);
    if (u == nullptr) return {};
    c.bytes = bytes;
    c.codePage = codePage;
    c.pattern = u;
    c.valid = true;
    YelMemoryFree(u);
    return c.pattern;
}

// Offset of the default zone at time, daylight saving included, in ms.
int32_t ZoneOffsetMillis(double time) {
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal = ucal_open(nullptr, -1, nullptr, UCAL_DEFAULT, &status);
    int32_t offset = 0;
    if (U_SUCCESS(status)) {
        ucal_setMillis(cal, time, &status);
        int32_t raw = ucal_get(cal, UCAL_ZONE_OFFSET, &status);
        int32_t dst = ucal_get(cal, UCAL_DST_OFFSET, &status);
        if (U_SUCCESS(status)) offset = raw + dst;
    }
    ucal_close(cal);
    return offset;
}

// The default stamp's zone offset in minutes; an offset changes only on a
// whole second, so it is looked up once per second (the zone itself was
// checked by the AppendDate just before).
int32_t ZoneMinutes(double time) {
    DateFormatCache& c = t_dateFormat;
    int64_t second = 0;
    int32_t millis = 0;
    bool whole = SplitMillis(time, second, millis);
    if (whole && c.zoneKnown && c.zoneSecond == second) return c.zoneMinutes;
    int32_t minutes = ZoneOffsetMillis(time) / 60000;
    c.zoneKnown = whole && c.format != nullptr;
    c.zoneSecond = second;
    c.zoneMinutes = minutes;
    return minutes;
}

void AppendSep(UCharBuffer* buf, const char* sep) { UCharBufferAppendStr(buf, sep ? sep : " "); }

// Text properties stamped by the problem-determination logger, in line order.
constexpr const char* kStampProps[] = {"organization", "product", "component", "client", "server"};

void ReplaceWord(char** word, JqtObj* formatter, const char* name) {
    char* value = JqtGetObjProp(formatter, name, nullptr);
    YelMemoryFree(*word);
    *word = value;
}

}  // namespace

bool JqtAppendTimestamp(UCharBuffer* out, JqtObj* formatter, double time) {
    const char* pattern = formatter ? formatter->dateTimePattern : nullptr;
    if (pattern != nullptr) {
        std::u16string_view u = PatternFor(pattern);
        return u.data() != nullptr ? AppendDate(out, u, nullptr, time) : UCharBufferFail(out);
    }
    if (!AppendDate(out, kDefaultPattern, kDefaultStampLocale, time)) return false;
    int32_t minutes = ZoneMinutes(time);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                  std::abs(minutes) % 60);
    return UCharBufferAppendStr(out, zone);
}

UChar* JqtFormatTimestamp(JqtObj* formatter, double time) {
    UCharBuffer buf{};
    if (!JqtAppendTimestamp(&buf, formatter, time)) {
        UCharBufferFree(&buf);
        return nullptr;
    }
    UChar* text = UCharBufferDetach(&buf);
    if (text == nullptr) text = static_cast<UChar*>(CxMemCalloc(1, sizeof(UChar)));
    return text;
}

const char* JqtRecordProp(JqtEvent* event, const char* name) {
    return event != nullptr ? JqtPropsPeek(event->props, name, nullptr) : nullptr;
}

UChar* JqtRecordMessageText(UCharBuffer* buf, JqtEvent* event, UChar* (*formatMessage)(JqtI18Msg*, va_list),
                            va_list args) {
    JqtI18Msg* m = event != nullptr ? event->message : nullptr;
    // The status tells this formatting's failure apart from one an earlier
    // formatter of the same call left there.
    const int32_t earlier = m != nullptr ? m->status : U_ZERO_ERROR;
    if (m != nullptr) m->status = U_ZERO_ERROR;
    UChar* text = JqtEventFormatMessage(event, formatMessage, args);
    if (m == nullptr) return text;
    if (text == nullptr && m->status == U_MEMORY_ALLOCATION_ERROR) UCharBufferFail(buf);
    if (m->status == U_ZERO_ERROR) m->status = earlier;
    return text;
}

char* JqtRecordRecognisedId(UCharBuffer* buf, JqtEvent* event, const UChar* text) {
    if (event == nullptr) return nullptr;
    bool noMemory = false;
    char* id = JqtMessageIdOfMessage(event->message, text, &noMemory);
    if (noMemory) UCharBufferFail(buf);
    return id;
}

const char* JqtRecordMessageId(UCharBuffer* buf, JqtEvent* event, const UChar* text, char** made) {
    *made = nullptr;
    if (event == nullptr) return nullptr;
    const char* own = event->messageId;
    if (own != nullptr && own[0] != '\0') return own;
    *made = JqtRecordRecognisedId(buf, event, text);
    return *made != nullptr ? *made : own;
}

// The event's and the message's own locales are set aside as they are, not
// copied, so giving them back needs no memory: a copy that found none would
// leave the event in the formatter's language, or in none, for the
// listeners after this one.
JqtFormatterLocale::JqtFormatterLocale(JqtObj* formatter, JqtEvent* event, UCharBuffer* record) {
    if (formatter == nullptr || event == nullptr || formatter->localeName == nullptr) return;
    char* own = CxStrDup(formatter->localeName);
    if (!UCharBufferNeed(record, own)) return;
    event_ = event;
    eventLocale_ = event->locale;
    event->locale = own;
    if (event->message != nullptr) {
        // The message takes the event's locale when it is formatted.
        messageLocale_ = event->message->locale;
        event->message->locale = nullptr;
    }
}

JqtFormatterLocale::~JqtFormatterLocale() {
    if (event_ == nullptr) return;
    YelMemoryFree(event_->locale);
    event_->locale = eventLocale_;
    if (event_->message != nullptr) {
        YelMemoryFree(event_->message->locale);
        event_->message->locale = messageLocale_;
    }
}

void JqtBasicFormatterConfigure(JqtObj* formatter, const char* name) {
    if (formatter == nullptr || name == nullptr) return;
    if (CxStrCmp(name, "separator") == 0) ReplaceWord(&formatter->separator, formatter, name);
    else if (CxStrCmp(name, "dateTimeFormat") == 0) ReplaceWord(&formatter->dateTimePattern, formatter, name);
    else if (CxStrCmp(name, "locale") == 0) ReplaceWord(&formatter->localeName, formatter, name);
    else JqtConfigureCommon(formatter, name);
}

UChar* JqtBasicFormat(JqtObj* formatter, JqtEvent* event, va_list args) {
    if (formatter == nullptr || event == nullptr || formatter->cls->type != kJqtFormatter ||
        formatter->cls->formatMessage == nullptr)
        return nullptr;
    const char* sep = formatter->separator;
    UCharBuffer buf{};

    JqtAppendTimestamp(&buf, formatter, event->time);
    AppendSep(&buf, sep);

    // Each property stands by itself: a line without a file still shows.
    if (event->props != nullptr) {
        for (const char* name : {kJqtPropSrcFile, kJqtPropSrcFunction}) {
            if (const char* v = JqtRecordProp(event, name)) {
                UCharBufferAppendCarriedStr(&buf, v, UCharCarry::kOneLine);
                AppendSep(&buf, sep);
            }
        }
        bool found = false;
        int32_t line = JqtEventGetPropInt(event, kJqtPropSrcLine, &found);
        if (found) {
            UCharBufferAppendInt32(&buf, line);
            AppendSep(&buf, sep);
        }
        for (const char* name : kStampProps) {
            if (const char* v = JqtRecordProp(event, name)) {
                UCharBufferAppendCarriedStr(&buf, v, UCharCarry::kOneLine);
                AppendSep(&buf, sep);
            }
        }
    }

    UChar* text = nullptr;
    {
        JqtFormatterLocale inLocale(formatter, event, &buf);
        text = JqtRecordMessageText(&buf, event, formatter->cls->formatMessage, args);
    }
    // A record is one line whatever its data holds.
    if (text != nullptr) UCharBufferAppendCarried(&buf, text, UCharCarry::kOneLine);
    YelMemoryFree(text);
    UCharBufferAppendStr(&buf, "\n");
    return JqtEventTakeRecord(event, &buf);
}

UChar* JqtBasicFormatterFormat(JqtObj* formatter, JqtEvent* event, va_list args) {
    return JqtBasicFormat(formatter, event, args);
}

void JqtRegisterBasicFormatterClass() {
    JqtRegisterFormatterClass("jqt_basicformatter", nullptr, nullptr, nullptr, JqtBasicFormatterConfigure,
                              JqtBasicFormat, nullptr, nullptr, nullptr);
}

}  // namespace fyrccl
