/*
 * Keeps typed values in a map of texts. The numeric and truth-value getters find the text with
 * JqtPropsPeek and pass it to the matching JqtTextTo function, which alone decides the found flag.
 * Every setter ends in JqtPropsSet, which creates the map when needed and puts the entry. No lock
 * is taken here, so callers hold the toolkit lock as for other plain forms.
 */
#include "JqtTypedProps.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "CxStr.h"
#include "JqtParm.h"

namespace fyrccl {

namespace {

void Miss(bool* found) {
    if (found) *found = false;
}

// The type tag and T must agree: the tag goes to JqtParmToText, while T picks the union member
// filled here. Any T other than char, int32_t or float lands in the double member.
template <class T>
bool SetParm(JqtStringToStringMap** map, const char* name, int32_t type, T value) {
    JqtParm p{};
    p.type = type;
    if constexpr (std::is_same_v<T, char>) p.value.c = value;
    else if constexpr (std::is_same_v<T, int32_t>) p.value.i = value;
    else if constexpr (std::is_same_v<T, float>) p.value.f = value;
    else p.value.d = value;
    char* text = JqtParmToText(&p);
    if (text == nullptr) return false;
    bool ok = JqtPropsSet(map, name, text);
    YelMemoryFree(text);
    return ok;
}

template <class T>
bool ScanFloat(const char* text, T* out) {
    if (text == nullptr) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod leaves end at text when it converts nothing, so "abc" fails and *out stays untouched.
    // Text after the number is ignored: "2.5ms" gives 2.5.
    if (end == text) return false;
    *out = static_cast<T>(v);
    return true;
}

}  // namespace

const char* JqtPropsPeek(JqtStringToStringMap* map, const char* name, bool* found) {
    auto* e = JqtStringToStringMap::Find(map, name);
    const char* v = e ? e->value : nullptr;
    // An entry whose value is null counts as not found.
    if (found) *found = v != nullptr;
    return v;
}

bool JqtScanInt64(const char* text, int64_t* value) {
    if (text == nullptr) return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-') ++digits;
    // strtoll gives 0 both for "0" and for no number at all, so a digit is required first. It then
    // reads from p, not digits, to keep the sign: "-12px" gives -12.
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    errno = 0;
    long long v = std::strtoll(p, nullptr, 10);
    *value = static_cast<int64_t>(v);
    return true;
}

char* JqtPropsGet(JqtStringToStringMap* map, const char* name, bool* found) {
    return CxStrDup(JqtPropsPeek(map, name, found));
}

// A text that is neither word, such as "yes", gives false with the flag cleared again by Miss.
bool JqtTextToBool(const char* text, bool* found) {
    if (found) *found = text != nullptr;
    if (CxStrICmp(text, "true") == 0) return true;
    if (CxStrICmp(text, "false") == 0) return false;
    Miss(found);
    return false;
}

int64_t JqtTextToInt64(const char* text, bool* found) {
    int64_t v = 0;
    bool ok = JqtScanInt64(text, &v);
    if (found) *found = ok;
    return ok ? v : 0;
}

int32_t JqtTextToInt(const char* text, bool* found) {
    int64_t v = JqtTextToInt64(text, found);
    // Reading in 64 bits first lets a large value be clamped instead of wrapped: "3000000000"
    // gives 2147483647, with found still set.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

float JqtTextToFloat(const char* text, bool* found) {
    float v = 0;
    bool ok = ScanFloat(text, &v);
    if (found) *found = ok;
    return ok ? v : 0;
}

double JqtTextToDouble(const char* text, bool* found) {
    double v = 0;
    bool ok = ScanFloat(text, &v);
    if (found) *found = ok;
    return ok ? v : 0;
}

bool JqtPropsGetBool(JqtStringToStringMap* map, const char* name, bool* found) {
    // The lookup gets no flag, because a text that is present but unreadable must also count as
    // not found.
    return JqtTextToBool(JqtPropsPeek(map, name, nullptr), found);
}

char JqtPropsGetChar(JqtStringToStringMap* map, const char* name, bool* found) {
    const char* v = JqtPropsPeek(map, name, found);
    // An empty value also gives '\0', but with found set; only the flag tells it from a missing
    // one.
    return v ? v[0] : '\0';
}

int32_t JqtPropsGetInt(JqtStringToStringMap* map, const char* name, bool* found) {
    return JqtTextToInt(JqtPropsPeek(map, name, nullptr), found);
}

int64_t JqtPropsGetInt64(JqtStringToStringMap* map, const char* name, bool* found) {
    return JqtTextToInt64(JqtPropsPeek(map, name, nullptr), found);
}

float JqtPropsGetFloat(JqtStringToStringMap* map, const char* name, bool* found) {
    return JqtTextToFloat(JqtPropsPeek(map, name, nullptr), found);
}

double JqtPropsGetDouble(JqtStringToStringMap* map, const char* name, bool* found) {
    return JqtTextToDouble(JqtPropsPeek(map, name, nullptr), found);
}

bool JqtPropsSet(JqtStringToStringMap** map, const char* name, const char* value) {
    if (map == nullptr || name == nullptr) return false;
    if (*map == nullptr) *map = JqtStringToStringMap::Create();
    if (*map == nullptr) return false;
    return JqtStringToStringMap::Put(*map, name, const_cast<char*>(value));
}

bool JqtPropsSetBool(JqtStringToStringMap** map, const char* name, bool value) {
    return JqtPropsSet(map, name, value ? "true" : "false");
}

bool JqtPropsSetChar(JqtStringToStringMap** map, const char* name, char value) {
    return SetParm(map, name, kJqtParmChar, value);
}

bool JqtPropsSetInt(JqtStringToStringMap** map, const char* name, int32_t value) {
    return SetParm(map, name, kJqtParmInt, value);
}

bool JqtPropsSetInt64(JqtStringToStringMap** map, const char* name, int64_t value) {
    // The longest value, "-9223372036854775808", takes 21 bytes with its terminator. SetParm would
    // not do here: an int64_t would go through double and lose digits beyond 2^53.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return JqtPropsSet(map, name, text);
}

bool JqtPropsSetFloat(JqtStringToStringMap** map, const char* name, float value) {
    return SetParm(map, name, kJqtParmFloat, value);
}

bool JqtPropsSetDouble(JqtStringToStringMap** map, const char* name, double value) {
    return SetParm(map, name, kJqtParmDouble, value);
}

}  // namespace fyrccl
