// The message-id filter "jqt_msgidfilter": decides by an event's message
// identifier. In BLOCK mode (the default, with the patterns "*W *I") it
// drops identifiers that match a pattern; in PASSTHRU mode it passes only
// those. With a repeat time it passes one identifier at most once per that
// many milliseconds of event time, measured from the last time it passed.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "JqtContainers.h"

struct JqtObj;
struct JqtEvent;

namespace fyrccl {

enum JqtMsgIdFilterMode : int32_t { kJqtMsgIdBlock = 1, kJqtMsgIdPassThru = 2 };

struct JqtMsgIdFilterRecord {
    int32_t mode;                   // JqtMsgIdFilterMode
    JqtStringList* patterns;        // identifier patterns, "*" for any run
    JqtObj* messageFormatter;       // "msgFormatter", one reference held
    int64_t repeatTime;             // ms; 0 suppresses no repeats
    JqtStringToStringMap* lastPassed;  // identifier -> event time (ms, decimal) it last passed
};

// Identifiers the repeat suppression remembers at most (see MakeRoom).
inline constexpr uint32_t kJqtMsgIdRemembered = 8192;

void* JqtMsgIdFilterCreate();
void JqtMsgIdFilterDestroy(void* record);
// "mode", "msgIds" and "msgIdRepeatTime"; other names go to JqtConfigureCommon.
void JqtMsgIdFilterConfigure(JqtObj* filter, const char* name);
// The filter's test. An event without identifier gets the one its message
// text starts with, or the empty one.
bool JqtMsgIdFilterIsLoggable(JqtObj* filter, JqtEvent* event, va_list args);

// The text split at blanks, tabs, line feeds and carriage returns (owned;
// null text gives an empty list).
JqtStringList* JqtParseMsgIdList(const char* text);
bool JqtMsgIdListMatch(JqtStringList* list, const char* id);
// "*" stands for any run of characters (a glob: each run may match at any
// occurrence that lets the rest match). A "*" that ends a pattern with an
// earlier "*" adds nothing ("*W*" is "*W"); a pattern without text matches
// every identifier.
bool JqtMsgIdMatch(const char* pattern, const char* id);

}  // namespace fyrccl
