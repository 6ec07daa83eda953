#include "JqtI18Msg.h"

#include <unicode/umsg.h>
#include <unicode/ures.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include <cstring>

#include "CxStr.h"
#include "CxUString.h"
#include "JqtParm.h"

namespace fyrccl {

JqtI18Msg* JqtI18MsgCreate(const char* bundleName, const char* key, const UChar* pattern) {
    auto* m = static_cast<JqtI18Msg*>(CxMemCalloc(1, sizeof(JqtI18Msg)));
    if (m == nullptr) return nullptr;
    m->bundleName = CxStrDup(bundleName);
    m->key = CxStrDup(key);
    m->pattern = CxUStringDup(pattern);
    if ((bundleName && !m->bundleName) || (key && !m->key) || (pattern && !m->pattern)) {
        JqtI18MsgFree(m);
        return nullptr;
    }
    return m;
}

JqtI18Msg* JqtI18MsgCopy(const JqtI18Msg* message) {
    if (message == nullptr) return nullptr;
    JqtI18Msg* c = JqtI18MsgCreate(message->bundleName, message->key, message->pattern);
    if (c == nullptr) return nullptr;
    c->locale = CxStrDup(message->locale);
    if (message->parms) c->parms = JqtParmList::Copy(message->parms);
    c->status = message->status;
    if ((message->locale && !c->locale) || (message->parms && !c->parms)) {
        JqtI18MsgFree(c);
        return nullptr;
    }
    return c;
}

void JqtI18MsgFree(JqtI18Msg* message) {
    if (message == nullptr) return;
    YelMemoryFree(message->bundleName);
    YelMemoryFree(message->key);
    YelMemoryFree(message->pattern);
    JqtParmList::Free(message->parms);
    YelMemoryFree(message->locale);
    YelMemoryFree(message);
}

JqtParmList* JqtI18MsgGetParms(JqtI18Msg* message) {
    if (message == nullptr) return nullptr;
    if (message->parms == nullptr) message->parms = JqtParmList::Create();
    return message->parms;
}

void JqtI18MsgSetLocale(JqtI18Msg* message, const char* locale) {
    if (message == nullptr) return;
    char* copy = CxStrDup(locale);
    if (locale != nullptr && copy == nullptr) return;
    YelMemoryFree(message->locale);
    message->locale = copy;
}

// True when pattern (length -1: terminated) has no argument and no quoting,
// so formatting it gives the text itself.
static bool IsPlainText(const UChar* pattern, int32_t length) {
    for (int32_t i = 0; length < 0 ? pattern[i] != 0 : i < length; ++i)
        if (pattern[i] == u'{' || pattern[i] == u'}' || pattern[i] == u'\'') return false;
    return true;
}

// Formats pattern with its own copies of args: once to learn the length,
// once into a block of that size. A text without arguments or quotes comes
// out as it stands, so it is copied without ICU's message formatting.
static UChar* FormatPattern(JqtI18Msg* m, const UChar* pattern, int32_t length, va_list args) {
    if (pattern != nullptr && IsPlainText(pattern, length)) {
        size_t n = length < 0 ? static_cast<size_t>(u_strlen(pattern)) : static_cast<size_t>(length);
        // ICU gives no text for an empty pattern; neither do we.
        if (n == 0) return nullptr;
        auto* out = static_cast<UChar*>(CxMemAlloc((n + 1) * sizeof(UChar)));
        if (out == nullptr) return nullptr;
        std::memcpy(out, pattern, n * sizeof(UChar));
        out[n] = 0;
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    va_list probe;
    va_copy(probe, args);
    int32_t needed = u_vformatMessage(m->locale, pattern, length, nullptr, 0, probe, &status);
    va_end(probe);
    if (status != U_BUFFER_OVERFLOW_ERROR) return nullptr;
    auto* out = static_cast<UChar*>(CxMemAlloc((static_cast<size_t>(needed) + 1) * sizeof(UChar)));
    if (out == nullptr) return nullptr;
    status = U_ZERO_ERROR;
    va_list real;
    va_copy(real, args);
    u_vformatMessage(m->locale, pattern, length, out, needed + 1, real, &status);
    va_end(real);
    if (U_FAILURE(status)) {
        m->status = status;
        YelMemoryFree(out);
        return nullptr;
    }
    out[needed] = 0;
    return out;
}

// Opens the bundle; a name whose directory is missing falls back to its last
// path component, which ICU then looks for in its own data.
static UResourceBundle* OpenBundle(JqtI18Msg* m) {
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* b = ures_open(m->bundleName, m->locale, &status);
    if (status <= U_ZERO_ERROR) return b;
    ures_close(b);
    const char* slash = std::strrchr(m->bundleName, '\\');
    const char* fwd = std::strrchr(m->bundleName, '/');
    if (fwd > slash) slash = fwd;
    if (slash == nullptr) {
        m->status = status;
        return nullptr;
    }
    status = U_ZERO_ERROR;
    b = ures_open(slash + 1, m->locale, &status);
    if (status > U_ZERO_ERROR) {
        ures_close(b);
        m->status = status;
        return nullptr;
    }
    return b;
}

UChar* JqtI18MsgFormat(JqtI18Msg* message, va_list args) {
    if (message == nullptr) return nullptr;
    if (message->bundleName != nullptr) {
        UResourceBundle* b = OpenBundle(message);
        if (b == nullptr) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        int32_t len = 0;
        const UChar* pattern = ures_getStringByKey(b, message->key, &len, &status);
        UChar* text = nullptr;
        if (status > U_ZERO_ERROR) message->status = status;
        else text = FormatPattern(message, pattern, len, args);
        ures_close(b);
        return text;
    }
    if (message->pattern != nullptr) return FormatPattern(message, message->pattern, -1, args);
    return nullptr;
}

void JqtWriteUTextLine(FILE* stream, const UChar* text) {
    if (stream == nullptr || text == nullptr) return;
    UFILE* f = u_finit(stream, nullptr, nullptr);
    if (f == nullptr) return;
    u_file_write(text, u_strlen(text), f);
    u_fputc(u'\n', f);
    u_fclose(f);
}

}  // namespace fyrccl
