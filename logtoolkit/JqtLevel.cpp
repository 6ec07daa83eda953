/*
 * Turns level text from a caller into a number, trying a decimal reading first and a table of
 * names second.
 */
#include "JqtLevel.h"

#include <cctype>
#include <cstring>

#include "CxStr.h"
#include "JqtTypedProps.h"

namespace fyrccl {

int32_t JqtLevelFromString(const char* text) {
    if (text == nullptr) return kJqtLevelNone;
    bool found = false;
    int32_t number = JqtTextToInt(text, &found);
    // Any number found is returned as is, so 4500 passes though no named level has it.
    if (found) return number;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Blank text thus equals kJqtLevelAll, unlike null.
    if (*p == '\0') return 0;
    static const struct {
        const char* name;
        int32_t level;
    } kNames[] = {
        {"FATAL", kJqtLevelFatal},         {"ERROR", kJqtLevelError},         {"WARN", kJqtLevelWarn},
        {"INFO", kJqtLevelInfo},           {"DEBUG_MIN", kJqtLevelDebugMin},  {"MIN", kJqtLevelDebugMin},
        {"DEBUG_MID", kJqtLevelDebugMid},  {"MID", kJqtLevelDebugMid},        {"DEBUG_MAX", kJqtLevelDebugMax},
        {"MAX", kJqtLevelDebugMax},        {"ALL", kJqtLevelAll},             {"OFF", kJqtLevelOff},
    };
    // Only the name's length is compared: "WARNING" gives 5000, while plain "DEBUG" matches
    // nothing.
    for (const auto& n : kNames)
        if (CxStrNICmp(text, n.name, std::strlen(n.name)) == 0) return n.level;
    return kJqtLevelNone;
}

}  // namespace fyrccl
