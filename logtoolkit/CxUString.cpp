#include "CxUString.h"

#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>

#include "CxError.h"

namespace fyrccl {

UChar* CxUStringDupStrToUChar(const char* text) {
    if (text == nullptr) return nullptr;
    size_t len = std::strlen(text);
    auto* out = static_cast<UChar*>(CxMemAlloc(len * 2 + 2));
    if (out == nullptr) return nullptr;
    u_uastrcpy(out, text);
    return out;
}

char* CxUStringDupUCharToStr(const UChar* text) {
    if (text == nullptr) return nullptr;
    size_t len = static_cast<size_t>(u_strlen(text));
    auto* out = static_cast<char*>(CxMemAlloc(len * 4 + 4));
    if (out == nullptr) return nullptr;
    u_austrncpy(out, text, static_cast<int32_t>(len * 4 + 3));
    out[len * 4 + 3] = '\0';
    return out;
}

UChar* CxUStringDup(const UChar* text) {
    if (text == nullptr) return nullptr;
    int32_t len = u_strlen(text);
    auto* out = static_cast<UChar*>(CxMemAlloc((static_cast<size_t>(len) + 1) * sizeof(UChar)));
    if (out == nullptr) return nullptr;
    u_memcpy(out, text, len + 1);
    return out;
}

void CxUStringPrintLine(const UChar* text) {
    if (text == nullptr) return;
    UFILE* f = u_finit(stdout, nullptr, nullptr);
    if (f == nullptr) return;
    u_file_write(text, u_strlen(text), f);
    u_fputc(u'\n', f);
    u_fclose(f);
}

}  // namespace fyrccl
