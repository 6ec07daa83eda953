// The library's exported interface: locked forms over the plain operations.
#include "fyrccl.h"

#include "CxUString.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "JqtToolkit.h"

extern "C" {

// The result is narrowed to a C int, 1 for success and 0 for failure, so callers need no C++ bool.
FYRCCL_API int JqtOpenToolkit(const char* path, CxError* error) {
    return fyrccl::JqtOpenToolkit(path, error) ? 1 : 0;
}

FYRCCL_API JqtObj* JqtGetObject(const char* name, const char* className) {
    return fyrccl::JqtWithLock<JqtObj*>(nullptr, [&] { return fyrccl::JqtGetObject(name, className); });
}

FYRCCL_API char* JqtGetObjProp(JqtObj* object, const char* name, unsigned char* found) {
    // Cleared before the locked call, so the caller reads 0 even if the lambda does not run.
    if (found) *found = 0;
    return fyrccl::JqtWithLock<char*>(nullptr, [&] {
        // A local bool stands between the two flag types, and gives the inner call a valid pointer
        // even when found is null.
        bool present = false;
        char* value = fyrccl::JqtGetObjProp(object, name, &present);
        if (found) *found = present ? 1 : 0;
        return value;
    });
}

FYRCCL_API void JqtSetObjProp(JqtObj* object, const char* name, const char* value) {
    fyrccl::JqtWithLockVoid([&] { fyrccl::JqtSetObjProp(object, name, value); });
}

FYRCCL_API JqtLogResult JqtLogInfoVA(JqtObj* logger, const char* bundle, const char* key, va_list args) {
    // No JqtWithLock is taken at this level, unlike the property calls. The caller still owns args
    // and must end it with va_end, without reading further from it.
    return fyrccl::JqtLogInfoVA(logger, bundle, key, args);
}

FYRCCL_API JqtLogResult JqtLogWarnVA(JqtObj* logger, const char* bundle, const char* key, va_list args) {
    return fyrccl::JqtLogWarnVA(logger, bundle, key, args);
}

FYRCCL_API JqtLogResult JqtLogErrorVA(JqtObj* logger, const char* bundle, const char* key, va_list args) {
    return fyrccl::JqtLogErrorVA(logger, bundle, key, args);
}

FYRCCL_API const char* JqtGetPlatformErrStr(char kind, int32_t code) {
    return fyrccl::JqtGetPlatformErrStr(kind, code);
}

FYRCCL_API JqtUChar* CxUStringDupStrToUChar(const char* text) { return fyrccl::CxUStringDupStrToUChar(text); }

// Blocks from CxMemAlloc and CxMemCalloc are released through this function, so memory returns to
// the allocator it came from.
FYRCCL_API void YelMemoryFree(void* block) { fyrccl::YelMemoryFree(block); }

}  // extern "C"
