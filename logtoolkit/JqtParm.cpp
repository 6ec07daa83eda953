#include "JqtParm.h"

#include <unicode/ustdio.h>

#include "CxError.h"
#include "CxStr.h"
#include "CxUString.h"

namespace fyrccl {

static bool Known(int32_t type) { return type >= kJqtParmChar && type <= kJqtParmText; }

JqtParm* JqtParmCopy(const JqtParm* parm) {
    if (parm == nullptr) return nullptr;
    auto* c = static_cast<JqtParm*>(CxMemAlloc(sizeof(JqtParm)));
    if (c == nullptr) return nullptr;
    *c = *parm;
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
    if (parm->type == kJqtParmText) YelMemoryFree(parm->value.s);
    YelMemoryFree(parm);
}

bool JqtParmEquals(const JqtParm* a, const JqtParm* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->type != b->type || !Known(a->type)) return false;
    switch (a->type) {
        case kJqtParmChar:
        case kJqtParmChar2:
            return a->value.c == b->value.c;
        case kJqtParmInt:
        case kJqtParmInt2:
            return a->value.i == b->value.i;
        case kJqtParmFloat:
            return a->value.f == b->value.f;
        case kJqtParmDouble:
            return a->value.d == b->value.d;
        default:
            return CxStrCmp(a->value.s, b->value.s) == 0 || (a->value.s == nullptr && b->value.s == nullptr);
    }
}

char* JqtParmToText(const JqtParm* parm) {
    if (parm == nullptr || !Known(parm->type)) return nullptr;
    UChar text[256];
    int32_t n = 0;
    switch (parm->type) {
        case kJqtParmChar:
        case kJqtParmChar2:
            n = u_snprintf(text, 256, "%c", parm->value.c);
            break;
        case kJqtParmInt:
        case kJqtParmInt2:
            n = u_snprintf(text, 256, "%d", parm->value.i);
            break;
        case kJqtParmFloat:
            n = u_snprintf(text, 256, "%f", static_cast<double>(parm->value.f));
            break;
        case kJqtParmDouble:
            n = u_snprintf(text, 256, "%f", parm->value.d);
            break;
        default:
            n = u_snprintf(text, 256, "%s", parm->value.s ? parm->value.s : "");
            break;
    }
    // A result longer than the room is cut at the room, never overrun.
    if (n < 0 || n > 255) n = 255;
    text[n] = 0;
    return CxUStringDupUCharToStr(text);
}

}  // namespace fyrccl
