// Typed message parameters, also used to turn numbers into property text.
#pragma once

#include <cstdint>

enum JqtParmType : int32_t {
    kJqtParmChar = 501,
    kJqtParmInt = 502,
    kJqtParmInt2 = 503,
    kJqtParmFloat = 504,
    kJqtParmDouble = 505,
    kJqtParmChar2 = 506,
    kJqtParmText = 507,
};

struct JqtParm {
    int32_t type;  // JqtParmType
    union {
        char c;
        int32_t i;
        float f;
        double d;
        char* s;  // owned
    } value;
};

namespace fyrccl {

// Deep copy; null for null or lack of memory.
JqtParm* JqtParmCopy(const JqtParm* parm);
void JqtParmFree(JqtParm* parm);
// Same type and equal value; two nulls are equal; unknown types never are.
bool JqtParmEquals(const JqtParm* a, const JqtParm* b);
// The value as owned text ("%c", "%d", "%f", "%s" through ICU's formatting),
// in the process code page; null for an unknown type.
char* JqtParmToText(const JqtParm* parm);

}  // namespace fyrccl
