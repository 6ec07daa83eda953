/*
 * Copies, compares, frees and prints a tagged value whose type field says which union member is
 * valid. Only the text type owns memory, so copy and free treat it apart from the numbers and
 * characters. Printing formats into a UTF-16 buffer first and then converts that to a newly
 * allocated byte text.
 */
#include "JqtParm.h"

#include <unicode/ustdio.h>

#include <cstdint>
#include <cstring>

#include "CxError.h"
#include "CxStr.h"
#include "CxUString.h"

namespace fyrccl {

// Relies on the parameter types being consecutive, 501 to 507.
static bool Known(int32_t type) { return type >= kJqtParmChar && type <= kJqtParmText; }

JqtParm* JqtParmCopy(const JqtParm* parm) {
    if (parm == nullptr) return nullptr;
    auto* c = static_cast<JqtParm*>(CxMemAlloc(sizeof(JqtParm)));
    if (c == nullptr) return nullptr;
    *c = *parm;
    // The plain struct copy shares the text pointer; without a duplicate, freeing both parameters
    // would free the same text twice.
    if (parm->type == kJqtParmText && parm->value.s != nullptr) {
        c->value.s = CxStrDup(parm->value.s);
        if (c->value.s == nullptr) {
            YelMemoryFree(c);
            return nullptr;
        }
    }
    return c;
}

void JqtParmFree(JqtParm* parm) {
    if (parm == nullptr) return;
    // For other types the union holds a number or character, whose bits must not be taken for a
    // pointer.
    if (parm->type == kJqtParmText) YelMemoryFree(parm->value.s);
    YelMemoryFree(parm);
}

bool JqtParmEquals(const JqtParm* a, const JqtParm* b) {
    if (a == nullptr || b == nullptr) return a == b;
    // An unknown type says nothing about which member is valid, so such a parameter does not even
    // equal itself.
    if (a->type != b->type || !Known(a->type)) return false;
    switch (a->type) {
        case kJqtParmChar:
        case kJqtParmChar2:
            return a->value.c == b->value.c;
        case kJqtParmInt:
        case kJqtParmInt2:
            return a->value.i == b->value.i;
        case kJqtParmFloat:
            // Exact comparison without tolerance; a NaN is unequal to itself, here and for
            // doubles.
            return a->value.f == b->value.f;
        case kJqtParmDouble:
            return a->value.d == b->value.d;
        default:
            return CxStrCmp(a->value.s, b->value.s) == 0 || (a->value.s == nullptr && b->value.s == nullptr);
    }
}

// Room for any number in "%f": the largest double has 309 integer digits,
// then a sign, a point and six decimals.
constexpr size_t kNumberRoom = 400;

char* JqtParmToText(const JqtParm* parm) {
    if (parm == nullptr || !Known(parm->type)) return nullptr;
    // A text gets room for all of it (never more units than bytes), so a
    // long value is neither cut short nor cut inside a character.
    const char* s = parm->type == kJqtParmText && parm->value.s ? parm->value.s : "";
    // "abc" needs room 4. Up to 399 bytes (room 400) the stack buffer serves; longer texts go to
    // the heap.
    const size_t room = parm->type == kJqtParmText ? std::strlen(s) + 1 : kNumberRoom;
    // The formatter takes its capacity as int32_t, so a larger room would not survive the cast
    // below.
    if (room > static_cast<size_t>(INT32_MAX)) return nullptr;
    UChar small[kNumberRoom];
    UChar* text = room <= kNumberRoom ? small : static_cast<UChar*>(CxMemAlloc(room * sizeof(UChar)));
    if (text == nullptr) return nullptr;
    const auto count = static_cast<int32_t>(room);
    int32_t n = 0;
    switch (parm->type) {
        case kJqtParmChar:
        case kJqtParmChar2:
            n = u_snprintf(text, count, "%c", parm->value.c);
            break;
        case kJqtParmInt:
        case kJqtParmInt2:
            n = u_snprintf(text, count, "%d", parm->value.i);
            break;
        case kJqtParmFloat:
            n = u_snprintf(text, count, "%f", static_cast<double>(parm->value.f));
            break;
        case kJqtParmDouble:
            n = u_snprintf(text, count, "%f", parm->value.d);
            break;
        default:
            n = u_snprintf(text, count, "%s", s);
            break;
    }
    char* out = nullptr;
    // Requiring n below count keeps the terminator inside the buffer; a failed or overfull result
    // gives null.
    if (n >= 0 && n < count) {
        text[n] = 0;
        out = CxUStringDupUCharToStr(text);
    }
    if (text != small) YelMemoryFree(text);
    return out;
}

}  // namespace fyrccl
