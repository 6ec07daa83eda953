// The XML formatter "jqt_xmlformatter": each event becomes one Message
// element (translatable message) or Trace element, carrying the time, the
// message text, the problem-determination stamps, the event's other
// properties as key/value pairs and, for messages, the resource bundle, key
// and typed message arguments. The output is a sequence of elements without
// a document element. Every text is escaped, so any message, argument or
// property value stays character data.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

struct UCharBuffer;

// Once-only stamps, as bits of singlePending.
enum : uint8_t {
    kJqtXmlStampComponent = 1,
    kJqtXmlStampProduct = 2,
    kJqtXmlStampProductId = 4,
    kJqtXmlStampServer = 8,
    kJqtXmlStampAll = 15,
};

// Private data. Stamps chosen as "single" are written once per output (after
// each getHead) before the first record that carries them instead of inside
// every record.
struct JqtXmlFormatterRecord {
    uint8_t singlePending;   // stamps not yet written: all at creation and after every getHead
    uint8_t singleComponent;
    uint8_t singleProduct;
    uint8_t singleProductId;
    uint8_t singleServer;
    uint8_t forceAsMessage;  // both equal: the event's own kind decides
    uint8_t forceAsTrace;
};

void* JqtXmlFormatterCreate();
void JqtXmlFormatterDestroy(void* record);
// The six truth properties above; other names go to the basic formatter's
// configure ("dateTimeFormat", "locale", ...).
void JqtXmlFormatterConfigure(JqtObj* formatter, const char* name);
// Marks the single stamps pending; no text.
char* JqtXmlFormatterGetHead(JqtObj* formatter);
char* JqtXmlFormatterGetTail(JqtObj* formatter);
// The event's elements (owned UTF-16) or null for a missing formatter, event
// or private data.
UChar* JqtXmlFormat(JqtObj* formatter, JqtEvent* event, va_list args);

// "MAX", "MID", "MIN", "INFO", "WARN", "ERROR" (6000 and 7000) or "OTHER".
const char* JqtXmlSeverityName(int32_t level);
// False for the property names the record writes in elements of its own.
bool JqtIsFreeAttribute(const char* name);
// Server, ProductId, Component and ProductInstance elements, each when its
// flag is set and the event has the property.
void JqtXmlWriteStamps(UCharBuffer* buf, JqtEvent* event, bool component, bool product, bool productInstance,
                       bool server);
// The Source element; true when it wrote one (the event has a source file).
bool JqtXmlWriteSource(UCharBuffer* buf, JqtEvent* event);
// The TranslationInfo element with one Param per typed message argument.
void JqtXmlWriteTranslationInfo(UCharBuffer* buf, JqtEvent* event, const char* bundle, va_list args);

// Argument types learnt from an ICU message pattern, numbers 0 to 9.
enum JqtXmlArgType : uint8_t { kJqtArgNone = 0, kJqtArgString, kJqtArgInteger, kJqtArgNumber };
// False when the pattern is rejected (then no types are known).
bool JqtXmlLearnArgTypes(const UChar* pattern, JqtXmlArgType types[10]);

// Escaping for element text and attribute values, and CDATA sections that
// cannot be closed early by "]]>" in the data. Characters XML cannot carry
// become U+FFFD.
void JqtXmlAppendEscaped(UCharBuffer* buf, const UChar* text);
void JqtXmlAppendEscapedStr(UCharBuffer* buf, const char* text);
void JqtXmlAppendCData(UCharBuffer* buf, const UChar* text);

}  // namespace fyrccl
