// The trace formatter "jqt_keshtraceformatter": one line of fixed fields
// separated by " - ": a record separator (code 30), the bracketed time, a
// five-character level word, the short host name, process and thread, the
// source position, the message identifier and the message text. It has no
// settings of its own.
#pragma once

#include <unicode/utypes.h>

#include <cstdarg>
#include <cstdint>

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

// "INFO ", "WARN ", "ERROR", " MIN ", " MID ", " MAX " or "OTHER".
const char* JqtKeshTraceLevelWord(int32_t level);
// The event's line (owned UTF-16) or null for a missing formatter or event.
UChar* JqtKeshTraceFormat(JqtObj* formatter, JqtEvent* event, va_list args);

}  // namespace fyrccl
