/*
 * Builds one trace line per event by appending fixed fields, left to right, to a single UTF-16
 * buffer. Text taken from the event goes through the one-line carry rule, while the separators,
 * brackets and final newline are written directly. All six separators are appended whatever the
 * event lacks, so a missing value leaves an empty field and later ones keep their place.
 * Registration hands the format function to the formatter class table.
 */
#include "output/JqtKeshTraceFormatter.h"

#include <cstring>

#include "CxError.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtObjClass.h"
#include "UCharBuffer.h"
#include "output/CxPWKID.h"
#include "output/JqtBasicFormatter.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

constexpr const char* kSep = " - ";
// A record is one line opened by the record separator; no data may end it
// early or open a forged one.
constexpr UCharCarry kCarry = UCharCarry::kOneLine;

}  // namespace

// Matches exact values only: 5000 gives "WARN ", but 5500 gives "OTHER". Every word is five
// characters wide, so the next field starts in the same column.
const char* JqtKeshTraceLevelWord(int32_t level) {
    switch (level) {
        case 4000: return "INFO ";
        case 5000: return "WARN ";
        case 6000:
        case 7000: return "ERROR";
        case 3000: return " MIN ";
        case 2000: return " MID ";
        case 1000: return " MAX ";
        default: return "OTHER";
    }
}

UChar* JqtKeshTraceFormat(JqtObj* formatter, JqtEvent* event, va_list args) {
    if (formatter == nullptr || event == nullptr) return nullptr;
    UCharBuffer buf{};
    UCharBufferAppendStr(&buf, "\x1e[");
    JqtAppendTimestamp(&buf, formatter, event->time);
    UCharBufferAppendStr(&buf, "]");

    UCharBufferAppendStr(&buf, kSep);
    UCharBufferAppendStr(&buf, JqtKeshTraceLevelWord(event->level));

    // The short host name: the server stamp up to its first dot.
    UCharBufferAppendStr(&buf, kSep);
    if (const char* server = JqtRecordProp(event, "server")) {
        const char* dot = std::strchr(server, '.');
        // Marks where the host name starts, so that the replacement below touches only these
        // characters and not the record separator that opens the line.
        uint32_t from = buf.length;
        if (UCharBufferAppendBytes(&buf, server, dot ? static_cast<int32_t>(dot - server) : -1))
            UCharReplaceUncarried(buf.data + from, buf.length - from, kCarry);
    }

    UCharBufferAppendStr(&buf, kSep);
    // Presence is tracked apart from the value, so an id of 0 is still printed. Process 12 and
    // thread 7 give "p12:t7"; a thread alone gives "t7".
    bool hasPid = false, hasTid = false;
    int64_t pid = JqtEventGetPropInt64(event, "processId", &hasPid);
    int64_t tid = JqtEventGetPropInt64(event, "threadId", &hasTid);
    if (hasPid) {
        UCharBufferAppendStr(&buf, "p");
        UCharBufferAppendInt64(&buf, pid);
    }
    if (hasPid && hasTid) UCharBufferAppendStr(&buf, ":");
    if (hasTid) {
        UCharBufferAppendStr(&buf, "t");
        UCharBufferAppendInt64(&buf, tid);
    }

    UCharBufferAppendStr(&buf, kSep);
    bool hasLine = false;
    const char* file = JqtRecordProp(event, kJqtPropSrcFile);
    const char* function = JqtRecordProp(event, kJqtPropSrcFunction);
    int32_t line = JqtEventGetPropInt(event, kJqtPropSrcLine, &hasLine);
    if (file) UCharBufferAppendCarriedStr(&buf, file, kCarry);
    if (file && function) UCharBufferAppendStr(&buf, ":");
    if (function) UCharBufferAppendCarriedStr(&buf, function, kCarry);
    if (hasLine) {
        UCharBufferAppendStr(&buf, "(");
        UCharBufferAppendInt32(&buf, line);
        UCharBufferAppendStr(&buf, ")");
    }

    // The text is the last field but is fetched first, because the identifier lookup takes it as
    // input.
    UChar* text = JqtRecordMessageText(&buf, event, JqtI18MsgFormat, args);
    UCharBufferAppendStr(&buf, kSep);
    char* recognised = nullptr;
    const char* id = JqtRecordMessageId(&buf, event, text, &recognised);
    if (id != nullptr) UCharBufferAppendCarriedStr(&buf, id, kCarry);
    // Freed only after the identifier is appended, since id may point into it.
    YelMemoryFree(recognised);

    UCharBufferAppendStr(&buf, kSep);
    if (text != nullptr) UCharBufferAppendCarried(&buf, text, kCarry);
    YelMemoryFree(text);
    UCharBufferAppendStr(&buf, "\n");
    return JqtEventTakeRecord(event, &buf);
}

void JqtRegisterKeshTraceFormatterClass() {
    JqtRegisterFormatterClass("jqt_keshtraceformatter", nullptr, nullptr, nullptr, nullptr, JqtKeshTraceFormat,
                              nullptr, nullptr, nullptr);
}

}  // namespace fyrccl
