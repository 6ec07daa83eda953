/*
 * Turns one event into a Message or Trace element of UTF-16 text, built piece by piece in a single
 * buffer. Stamps due once per output go ahead of the element; the opening tag, time, other stamps,
 * log text, free attributes and source follow inside it. Property values are escaped with
 * entities, while the log text and the message parameters go into CDATA sections. The pending bits
 * in the formatter's record carry state between records: asking for the head sets them all, and a
 * finished record clears those it wrote.
 */
#include "output/JqtXmlFormatter.h"

#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "CxError.h"
#include "CxStr.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "UCharBuffer.h"
#include "output/CxPWKID.h"
#include "output/JqtBasicFormatter.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

JqtXmlFormatterRecord* RecordOf(JqtObj* formatter) {
    return formatter ? static_cast<JqtXmlFormatterRecord*>(formatter->privateData) : nullptr;
}

// Appends text, replacing what XML cannot carry by U+FFFD; escape chooses
// the entity for markup characters (null keeps the character).
template <class Escape>
void AppendChecked(std::u16string& out, const UChar* text, Escape escape) {
    if (text == nullptr) return;
    // The replacement works in place, so it is done on a copy and the caller's text stays as it
    // was.
    std::u16string carried(text);
    UCharReplaceUncarried(carried.data(), static_cast<uint32_t>(carried.size()), UCharCarry::kXml);
    for (char16_t c : carried) {
        if (const char16_t* entity = escape(c)) out.append(entity);
        else out.push_back(c);
    }
}

// Null tells AppendChecked to keep the character. Each source character is looked up once and the
// entity goes straight to the output, so the "&" of an entity is not escaped again; an "&lt;"
// already in the text becomes "&amp;lt;" and reads back as written.
const char16_t* MarkupEntity(char16_t c) {
    switch (c) {
        case u'&': return u"&amp;";
        case u'<': return u"&lt;";
        case u'>': return u"&gt;";
        case u'"': return u"&quot;";
        case u'\'': return u"&apos;";
        // A reader turns a tab or line end inside an attribute into a blank,
        // and a carriage return anywhere into a line feed: as references
        // they come back as written.
        case u'\t': return u"&#9;";
        case u'\n': return u"&#10;";
        case u'\r': return u"&#13;";
        default: return nullptr;
    }
}

void Append(UCharBuffer* buf, const char* text) { UCharBufferAppendStr(buf, text); }

// One stamp element: open, escaped value of the event's property, close.
void WriteStamp(UCharBuffer* buf, JqtEvent* event, const char* prop, const char* open, const char* close) {
    if (const char* v = JqtRecordProp(event, prop)) {
        Append(buf, open);
        JqtXmlAppendEscapedStr(buf, v);
        Append(buf, close);
    }
}

// Each argument is read with the C type its placeholder calls for, so types must agree with what
// the caller really passed. The loop ends at the first kJqtArgNone: without a type for that
// argument, the ones behind it cannot be reached. Types of string, integer, none, string give two
// Param elements.
void WriteParams(UCharBuffer* buf, const JqtXmlArgType types[10], va_list args) {
    va_list ap;
    // Reading moves a va_list, and on some platforms that would move the caller's list too; the
    // copy leaves args where it was.
    va_copy(ap, args);
    for (int i = 0; i < 10 && types[i] != kJqtArgNone; ++i) {
        UCharBuffer value{};
        switch (types[i]) {
            case kJqtArgString: UCharBufferAppendUStr(&value, va_arg(ap, const UChar*)); break;
            case kJqtArgInteger: UCharBufferAppendInt32(&value, va_arg(ap, int32_t)); break;
            default: UCharBufferAppendNumber(&value, va_arg(ap, double)); break;
        }
        // A value that found no memory is no value to write as one.
        if (value.failed) UCharBufferFail(buf);
        Append(buf, "<Param>");
        JqtXmlAppendCData(buf, value.data ? value.data : u"");
        Append(buf, "</Param>");
        UCharBufferFree(&value);
    }
    va_end(ap);
}

bool HasProp(JqtEvent* event, const char* name) { return JqtRecordProp(event, name) != nullptr; }

// The once-only stamps still due for the current output that this event
// carries. A stamp stays due until a record carries its property, so a
// first record without stamps (from a logger that sets none) does not
// leave the whole output without them.
uint8_t DueStamps(const JqtXmlFormatterRecord* r, JqtEvent* event) {
    uint8_t due = 0;
    if (r->singleComponent && HasProp(event, "component")) due |= kJqtXmlStampComponent;
    if (r->singleProduct && HasProp(event, "product")) due |= kJqtXmlStampProduct;
    if (r->singleProductId && HasProp(event, "productInstance")) due |= kJqtXmlStampProductId;
    if (r->singleServer && HasProp(event, "server")) due |= kJqtXmlStampServer;
    // Bits of stamps already written drop out here. With singleComponent and singleServer on but
    // only the component bit pending, an event that carries both properties yields just the
    // component bit.
    return due & r->singlePending;
}

// Only the word "true" turns a flag on; "1" or "yes" turns it off.
bool ReadTruth(JqtObj* formatter, const char* name) {
    char* v = JqtGetObjProp(formatter, name, nullptr);
    bool on = CxStrICmp(v, "true") == 0;
    YelMemoryFree(v);
    return on;
}

}  // namespace

void JqtXmlAppendEscaped(UCharBuffer* buf, const UChar* text) {
    std::u16string out;
    AppendChecked(out, text, MarkupEntity);
    UCharBufferAppendUStr(buf, out.c_str());
}

void JqtXmlAppendEscapedStr(UCharBuffer* buf, const char* text) {
    if (text == nullptr) return;
    UChar* u = CxUStringDupStrToUChar(text);
    if (UCharBufferNeed(buf, u)) JqtXmlAppendEscaped(buf, u);
    YelMemoryFree(u);
}

// Null text gives an empty section. As an example of the splitting, the data "a]]>b" comes out as
// "<![CDATA[a]]]]><![CDATA[>b]]>", which a reader joins back to "a]]>b".
void JqtXmlAppendCData(UCharBuffer* buf, const UChar* text) {
    std::u16string data;
    // Inside a section "&" and "<" stand for themselves, so no entities are used; only characters
    // XML cannot carry are replaced.
    AppendChecked(data, text, [](char16_t) -> const char16_t* { return nullptr; });
    std::u16string out = u"<![CDATA[";
    // The 12 are the 9 characters of the opening mark and the 3 of the closing one; splits can
    // still make the text grow.
    out.reserve(data.size() + 12);
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == u'\r') {
            // A reader turns a carriage return in a section into a line
            // feed: it leaves the section as a reference.
            out.append(u"]]>&#13;<![CDATA[");
        } else if (data.compare(i, 3, u"]]>") == 0) {
            // "]]>" inside the data would end the section: split it across two.
            out.append(u"]]]]><![CDATA[>");
            // Together with the loop's own step this passes all three characters.
            i += 2;
        } else {
            out.push_back(data[i]);
        }
    }
    out.append(u"]]>");
    UCharBufferAppendUStr(buf, out.c_str());
}

// Levels match exactly, not by range: 4000 is INFO, but 4500 is OTHER.
const char* JqtXmlSeverityName(int32_t level) {
    switch (level) {
        case 1000: return "MAX";
        case 2000: return "MID";
        case 3000: return "MIN";
        case 4000: return "INFO";
        case 5000: return "WARN";
        case 6000:
        case 7000: return "ERROR";
        default: return "OTHER";
    }
}

// The names listed here are kept out of LogAttribs because the format has places of its own for
// them. A property that gets its own element must be added, or its value appears twice. A message
// writes no thread or process element, so there these two properties do not appear at all.
bool JqtIsFreeAttribute(const char* name) {
    static constexpr const char* kReserved[] = {
        "threadId",  "correlationId", "client",  "jqt_prop_srcfile", "jqt_prop_srcline", "jqt_prop_srcfunction",
        "server",    "serverFormat",  "product", "component",        "productInstance",  "processId"};
    if (name == nullptr) return false;
    for (const char* r : kReserved)
        if (std::strcmp(name, r) == 0) return false;
    return true;
}

// JqtXmlFormat calls this twice per record: first with the stamps due once per output, then with
// those whose single flag is off. A stamp with its flag on is skipped by the second call, so none
// appears twice in one record. The order written is fixed and differs from the order of the
// parameters.
void JqtXmlWriteStamps(UCharBuffer* buf, JqtEvent* event, bool component, bool product, bool productInstance,
                       bool server) {
    if (buf == nullptr || event == nullptr) return;
    if (server) {
        if (const char* name = JqtRecordProp(event, "server")) {
            Append(buf, " <Server Format=\"");
            // Without a format property nothing is appended, which leaves an empty Format
            // attribute.
            JqtXmlAppendEscapedStr(buf, JqtRecordProp(event, "serverFormat"));
            Append(buf, "\">");
            JqtXmlAppendEscapedStr(buf, name);
            Append(buf, "</Server>\n");
        }
    }
    if (product) WriteStamp(buf, event, "product", " <ProductId>", "</ProductId>\n");
    if (component) WriteStamp(buf, event, "component", " <Component>", "</Component>\n");
    if (productInstance) WriteStamp(buf, event, "productInstance", " <ProductInstance>", "</ProductInstance>\n");
}

// False means that nothing was written, not even a known function or line, because the element
// hangs on the file name. The caller uses it to write a placeholder for traces.
bool JqtXmlWriteSource(UCharBuffer* buf, JqtEvent* event) {
    const char* file = JqtRecordProp(event, kJqtPropSrcFile);
    if (file == nullptr) return false;
    Append(buf, " <Source FileName=\"");
    JqtXmlAppendEscapedStr(buf, file);
    if (const char* function = JqtRecordProp(event, kJqtPropSrcFunction)) {
        // Each optional attribute first closes the quote of the value before it; the quote of the
        // last one is closed together with the element.
        Append(buf, "\" Method=\"");
        JqtXmlAppendEscapedStr(buf, function);
    }
    bool found = false;
    int32_t line = JqtEventGetPropInt(event, kJqtPropSrcLine, &found);
    if (found) {
        Append(buf, "\" Line=\"");
        UCharBufferAppendInt32(buf, line);
    }
    Append(buf, "\"/>\n");
    return true;
}

// On false, and for a null pattern, all ten types stay kJqtArgNone, so no argument would be read.
// Kinds without a type here leave a gap: text, date, integer gives string, none, integer, and
// WriteParams stops after the first. Placeholders beyond the tenth are ignored.
bool JqtXmlLearnArgTypes(const UChar* pattern, JqtXmlArgType types[10]) {
    for (int i = 0; i < 10; ++i) types[i] = kJqtArgNone;
    if (pattern == nullptr) return true;
    // The parameters are read from the caller's argument list as the
    // message formatting reads them, classified by the one reading the
    // formatting itself is checked against. Named arguments take no argument
    // list at all.
    std::vector<JqtArgKind> kinds;
    bool named = false;
    if (!JqtI18MsgArgumentKinds(pattern, &kinds, &named) || named) return false;
    for (size_t i = 0; i < kinds.size() && i < 10; ++i) {
        switch (kinds[i]) {
            case kJqtArgKindText: types[i] = kJqtArgString; break;
            case kJqtArgKindInteger: types[i] = kJqtArgInteger; break;
            case kJqtArgKindNumber: types[i] = kJqtArgNumber; break;
            default: break;  // dates, selects, plurals and the like end the parameters
        }
    }
    return true;
}

// An event without a message object gets no element. Without a bundle, or with a pattern that
// cannot be used, the element is still written with its key but holds no parameters.
void JqtXmlWriteTranslationInfo(UCharBuffer* buf, JqtEvent* event, const char* bundle, va_list args) {
    if (buf == nullptr || event == nullptr || event->message == nullptr) return;
    JqtI18Msg* m = event->message;
    Append(buf, " <TranslationInfo ResourceBundle=\"");
    JqtXmlAppendEscapedStr(buf, bundle);
    Append(buf, "\" MsgKey=\"");
    JqtXmlAppendEscapedStr(buf, m->key);
    Append(buf, "\">");
    // The parameters are the call's arguments, read as the bundle's root
    // text of the key reads them: the calls are written for it, whatever a
    // translation leaves out.
    std::u16string pattern;
    JqtXmlArgType types[10];
    // The order of the tests matters: types is uninitialised until JqtXmlLearnArgTypes fills it,
    // and WriteParams runs only after that succeeded.
    if (bundle != nullptr && JqtI18MsgBundlePattern(m, &pattern) && JqtXmlLearnArgTypes(pattern.c_str(), types))
        WriteParams(buf, types, args);
    Append(buf, "</TranslationInfo>\n");
}

void* JqtXmlFormatterCreate() {
    auto* r = static_cast<JqtXmlFormatterRecord*>(CxMemCalloc(1, sizeof(JqtXmlFormatterRecord)));
    // All bits start pending although the zeroed record has every single flag off: DueStamps also
    // tests the flags, so a bit has no effect until its flag is turned on.
    if (r != nullptr) r->singlePending = kJqtXmlStampAll;
    return r;
}

void JqtXmlFormatterDestroy(void* record) { YelMemoryFree(record); }

// A flag's name ends here even when the formatter has no record; other names go to the basic
// formatter. The pending bits are left alone, so a single flag turned on in the middle of an
// output still gets its stamp written, by the next record that carries the property.
void JqtXmlFormatterConfigure(JqtObj* formatter, const char* name) {
    JqtXmlFormatterRecord* r = RecordOf(formatter);
    if (formatter == nullptr || name == nullptr) return;
    struct Flag {
        const char* name;
        uint8_t JqtXmlFormatterRecord::*field;
    };
    static constexpr Flag kFlags[] = {
        {"singleComponent", &JqtXmlFormatterRecord::singleComponent},
        {"singleProduct", &JqtXmlFormatterRecord::singleProduct},
        {"singleProductId", &JqtXmlFormatterRecord::singleProductId},
        {"singleServer", &JqtXmlFormatterRecord::singleServer},
        {"forceAsMessage", &JqtXmlFormatterRecord::forceAsMessage},
        {"forceAsTrace", &JqtXmlFormatterRecord::forceAsTrace},
    };
    for (const Flag& f : kFlags) {
        if (std::strcmp(name, f.name) == 0) {
            if (r != nullptr) r->*f.field = ReadTruth(formatter, name);
            return;
        }
    }
    JqtBasicFormatterConfigure(formatter, name);
}

// Returns no head text, but the call matters: it makes all once-only stamps due again, so each new
// output must ask for its head before its first record.
char* JqtXmlFormatterGetHead(JqtObj* formatter) {
    if (JqtXmlFormatterRecord* r = RecordOf(formatter)) r->singlePending = kJqtXmlStampAll;
    return nullptr;
}

char* JqtXmlFormatterGetTail(JqtObj*) { return nullptr; }

UChar* JqtXmlFormat(JqtObj* formatter, JqtEvent* event, va_list args) {
    JqtXmlFormatterRecord* r = RecordOf(formatter);
    if (formatter == nullptr || event == nullptr || r == nullptr) return nullptr;
    UCharBuffer buf{};
    // Kept for the end of the function, where exactly these bits are cleared.
    const uint8_t due = r->singlePending ? DueStamps(r, event) : 0;
    if (due != 0)
        JqtXmlWriteStamps(&buf, event, due & kJqtXmlStampComponent, due & kJqtXmlStampProduct,
                          due & kJqtXmlStampProductId, due & kJqtXmlStampServer);
    // One force flag alone decides. With both or neither set they cancel out, and the event's own
    // kind is used.
    bool asMessage = r->forceAsMessage != r->forceAsTrace ? r->forceAsMessage != 0 : event->isMessage != 0;
    JqtFormatterLocale inLocale(formatter, event, &buf);
    // Formatted before the opening tag is written, because the message id may have to be
    // recognised from this text.
    UChar* text = JqtRecordMessageText(&buf, event, JqtI18MsgFormat, args);
    // The value -9999 marks an event without level: its message gets no Severity and its trace no
    // Level attribute.
    bool hasLevel = event->level != -9999;

    if (asMessage) {
        char* recognised = nullptr;
        const char* id = JqtRecordMessageId(&buf, event, text, &recognised);
        Append(&buf, "<Message Id=\"");
        JqtXmlAppendEscapedStr(&buf, id && id[0] ? id : "None");
        // Freed only once the id is written, since id may point into it.
        YelMemoryFree(recognised);
        if (hasLevel) {
            Append(&buf, "\" Severity=\"");
            Append(&buf, JqtXmlSeverityName(event->level));
        }
        Append(&buf, "\">\n");
    } else if (hasLevel) {
        Append(&buf, "<Trace Level=\"");
        Append(&buf, JqtXmlSeverityName(event->level));
        Append(&buf, "\">\n");
    } else {
        Append(&buf, "<Trace>\n");
    }

    Append(&buf, " <Time Millis=\"");
    UCharBufferAppendMillis(&buf, event->time);
    Append(&buf, "\">");
    UChar* stamp = JqtFormatTimestamp(formatter, event->time);
    if (UCharBufferNeed(&buf, stamp)) JqtXmlAppendEscaped(&buf, stamp);
    YelMemoryFree(stamp);
    Append(&buf, "</Time>\n");

    JqtXmlWriteStamps(&buf, event, !r->singleComponent, !r->singleProduct, !r->singleProductId, !r->singleServer);

    Append(&buf, " <LogText>");
    JqtXmlAppendCData(&buf, text ? text : u"");
    Append(&buf, "</LogText>\n");
    YelMemoryFree(text);

    bool any = false;
    for (auto* e = JqtStringToStringMap::First(event->props); e; e = e->next) {
        if (!JqtIsFreeAttribute(e->key)) continue;
        // The wrapper is opened by the first free attribute, so an event without any gets no empty
        // LogAttribs.
        if (!any) Append(&buf, " <LogAttribs>");
        any = true;
        Append(&buf, "<Key>");
        JqtXmlAppendEscapedStr(&buf, e->key);
        Append(&buf, "</Key><Value>");
        JqtXmlAppendEscapedStr(&buf, e->value);
        Append(&buf, "</Value>");
    }
    if (any) Append(&buf, "</LogAttribs>\n");

    if (asMessage) {
        JqtXmlWriteSource(&buf, event);
        JqtXmlWriteTranslationInfo(&buf, event, event->message ? event->message->bundleName : nullptr, args);
    } else {
        // A trace always has a Source element, with "None" standing in for an unknown file; a
        // message simply goes without one.
        if (!JqtXmlWriteSource(&buf, event)) Append(&buf, " <Source FileName=\"None\" Method=\"None\"/>\n");
        bool found = false;
        int64_t tid = JqtEventGetPropInt64(event, "threadId", &found);
        if (found) {
            Append(&buf, " <Thread>");
            UCharBufferAppendInt64(&buf, tid);
            Append(&buf, "</Thread>\n");
        }
        WriteStamp(&buf, event, "processId", " <Process>", "</Process>\n");
    }
    WriteStamp(&buf, event, "correlationId", " <CorrelationId>", "</CorrelationId>\n");
    WriteStamp(&buf, event, "client", " <Principal>", "</Principal>\n");
    Append(&buf, asMessage ? "</Message>\n" : "</Trace>\n");
    // If this gives null, the stamps in due stay pending and a later record writes them.
    UChar* record = JqtEventTakeRecord(event, &buf);
    // The once-only stamps are written when the record that carries them is.
    if (record != nullptr) r->singlePending &= static_cast<uint8_t>(~due);
    return record;
}

void JqtRegisterXmlFormatterClass() {
    JqtRegisterFormatterClass("jqt_xmlformatter", nullptr, JqtXmlFormatterCreate, JqtXmlFormatterDestroy,
                              JqtXmlFormatterConfigure, JqtXmlFormat, JqtXmlFormatterGetHead,
                              JqtXmlFormatterGetTail, nullptr);
}

}  // namespace fyrccl
