#include "CxError.h"

#include <cstring>

namespace fyrccl {

const char* JqtGetPlatformErrStr(char kind, int32_t code) {
    if (kind != kCxRuntime && kind != kCxSystem) return nullptr;
    // Both kinds are errno-style numbers on this platform: pthread and the
    // other system calls report through the same table.
    thread_local char text[512];
    const char* msg = strerror_r(static_cast<int>(code), text, sizeof text);
    if (msg != text) {
        std::strncpy(text, msg, sizeof text - 1);
        text[sizeof text - 1] = '\0';
    }
    return text;
}

}  // namespace fyrccl
