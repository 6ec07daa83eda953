#include "output/JqtBasicFormatter.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "CxError.h"
#include "CxStr.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "UCharBuffer.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

constexpr const UChar kDefaultPattern[] = u"yyyy-MM-dd HH:mm:ss.SSS";

// Opening an ICU date formatter costs far more than formatting with it, so
// each thread keeps its last one. It is reused only while the pattern, the
// default locale and the default time zone are the ones it was opened with,
// so the text is the same as with a formatter opened for every call.
struct DateFormatCache {
    std::u16string pattern;
    std::string locale;
    std::u16string zone;
    UDateFormat* format = nullptr;
    DateFormatCache() = default;
    DateFormatCache(const DateFormatCache&) = delete;
    DateFormatCache& operator=(const DateFormatCache&) = delete;
    ~DateFormatCache() { udat_close(format); }
};

thread_local DateFormatCache t_dateFormat;

UDateFormat* DateFormatFor(const UChar* pattern) {
    DateFormatCache& c = t_dateFormat;
    const char* locale = uloc_getDefault();
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t zoneLength = ucal_getDefaultTimeZone(zone, 128, &status);
    if (U_FAILURE(status) || zoneLength >= 128) zoneLength = 0;
    std::u16string_view zoneId(zone, static_cast<size_t>(zoneLength));
    if (c.format != nullptr && c.pattern == pattern && c.locale == locale && c.zone == zoneId) return c.format;
    udat_close(c.format);
    c.format = nullptr;
    status = U_ZERO_ERROR;
    UDateFormat* fmt = udat_open(UDAT_PATTERN, UDAT_PATTERN, nullptr, nullptr, -1, pattern, -1, &status);
    if (U_FAILURE(status)) {
        udat_close(fmt);
        return nullptr;
    }
    c.pattern = pattern;
    c.locale = locale;
    c.zone = zoneId;
    c.format = fmt;
    return fmt;
}

// Formats time with pattern; the empty text when ICU refuses either.
UChar* FormatDate(const UChar* pattern, double time) {
    UDateFormat* fmt = DateFormatFor(pattern);
    UChar* text = nullptr;
    if (fmt != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t needed = udat_format(fmt, time, nullptr, 0, nullptr, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
            text = static_cast<UChar*>(CxMemAlloc((static_cast<size_t>(needed) + 1) * sizeof(UChar)));
            if (text != nullptr) {
                status = U_ZERO_ERROR;
                udat_format(fmt, time, text, needed + 1, nullptr, &status);
                if (U_FAILURE(status)) text[0] = 0;
                text[needed] = 0;
            }
        }
    }
    if (text == nullptr) text = static_cast<UChar*>(CxMemCalloc(1, sizeof(UChar)));
    return text;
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

void AppendSep(UCharBuffer* buf, const char* sep) { UCharBufferAppendStr(buf, sep ? sep : " "); }

// Text properties stamped by the problem-determination logger, in line order.
constexpr const char* kStampProps[] = {"organization", "product", "component", "client", "server"};

void ReplaceWord(char** word, JqtObj* formatter, const char* name) {
    char* value = JqtGetObjProp(formatter, name, nullptr);
    YelMemoryFree(*word);
    *word = value;
}

}  // namespace

UChar* JqtFormatTimestamp(JqtObj* formatter, double time) {
    const char* pattern = formatter ? formatter->dateTimePattern : nullptr;
    if (pattern != nullptr) {
        UChar* u = CxUStringDupStrToUChar(pattern);
        if (u == nullptr) return nullptr;
        UChar* text = FormatDate(u, time);
        YelMemoryFree(u);
        return text;
    }
    UChar* date = FormatDate(kDefaultPattern, time);
    if (date == nullptr) return nullptr;
    int32_t minutes = ZoneOffsetMillis(time) / 60000;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                  std::abs(minutes) % 60);
    UCharBuffer buf{};
    UCharBufferAppendUStr(&buf, date);
    UCharBufferAppendStr(&buf, zone);
    YelMemoryFree(date);
    return UCharBufferDetach(&buf);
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

    UChar* stamp = JqtFormatTimestamp(formatter, event->time);
    if (stamp != nullptr) UCharBufferAppendUStr(&buf, stamp);
    YelMemoryFree(stamp);
    AppendSep(&buf, sep);

    // Each property stands by itself: a line without a file still shows.
    bool found = false;
    for (const char* name : {kJqtPropSrcFile, kJqtPropSrcFunction}) {
        char* v = JqtEventGetProp(event, name, &found);
        if (found) {
            UCharBufferAppendStr(&buf, v ? v : "");
            AppendSep(&buf, sep);
        }
        YelMemoryFree(v);
    }
    int32_t line = JqtEventGetPropInt(event, kJqtPropSrcLine, &found);
    if (found) {
        UCharBufferAppendInt32(&buf, line);
        AppendSep(&buf, sep);
    }
    for (const char* name : kStampProps) {
        char* v = JqtEventGetProp(event, name, &found);
        if (found) {
            UCharBufferAppendStr(&buf, v ? v : "");
            AppendSep(&buf, sep);
        }
        YelMemoryFree(v);
    }

    if (formatter->localeName != nullptr) JqtEventSetLocale(event, formatter->localeName);
    UChar* text = JqtEventFormatMessage(event, formatter->cls->formatMessage, args);
    if (text != nullptr) UCharBufferAppendUStr(&buf, text);
    YelMemoryFree(text);
    UCharBufferAppendStr(&buf, "\n");
    return UCharBufferDetach(&buf);
}

UChar* JqtBasicFormatterFormat(JqtObj* formatter, JqtEvent* event, va_list args) {
    return JqtBasicFormat(formatter, event, args);
}

void JqtRegisterBasicFormatterClass() {
    JqtRegisterFormatterClass("jqt_basicformatter", nullptr, nullptr, nullptr, JqtBasicFormatterConfigure,
                              JqtBasicFormat, nullptr, nullptr, nullptr);
}

}  // namespace fyrccl
