// Feeds arbitrary bytes to the message catalogue check as a ".res" file and
// as a ".dat" package. A file the check passes is then read whole by ICU,
// which must find every resource in it, and its texts are formatted.
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ures.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CxError.h"
#include "JqtBundleCheck.h"
#include "JqtI18Msg.h"

namespace {

// Every resource below r, as a caller could ask for it.
void Walk(UResourceBundle* r, int depth, int* budget) {
    if (depth > 8) return;
    ures_resetIterator(r);
    while (ures_hasNext(r) && --*budget > 0) {
        UErrorCode status = U_ZERO_ERROR;
        UResourceBundle* item = ures_getNextResource(r, nullptr, &status);
        if (U_SUCCESS(status)) {
            int32_t length = 0;
            UErrorCode s = U_ZERO_ERROR;
            switch (ures_getType(item)) {
                case URES_STRING: ures_getString(item, &length, &s); break;
                case URES_BINARY: ures_getBinary(item, &length, &s); break;
                case URES_INT_VECTOR: ures_getIntVector(item, &length, &s); break;
                case URES_INT: ures_getInt(item, &s); break;
                case URES_TABLE:
                case URES_ARRAY: Walk(item, depth + 1, budget); break;
                default: break;
            }
            if (const char* key = ures_getKey(item)) {
                s = U_ZERO_ERROR;
                ures_getStringByKey(r, key, &length, &s);
            }
        }
        ures_close(item);
    }
}

// Each input gets a directory of its own: ICU keeps a bundle it opened
// under its path for the rest of the process.
std::string FreshDirectory() {
    static int count = 0;
    std::string dir = "/tmp/fyrccl_bundle_fuzz." + std::to_string(getpid()) + "." + std::to_string(count++);
    mkdir(dir.c_str(), 0700);
    return dir;
}

// Writes the input to dir/name and reads the bundle called bundle with ICU
// where the check passes it, and through messages in any case.
void Try(const uint8_t* data, size_t size, const std::string& dir, const char* name, const std::string& bundle) {
    const std::string file = dir + "/" + name;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    // ICU keeps every bundle it opened mapped for the rest of the process:
    // a long run reads the first few thousand sound ones through ICU, then
    // checks only.
    static int opened = 0;
    const bool sound = fyrccl::JqtBundleFilesSound(bundle.c_str());
    if (sound && ++opened > 5000) {
        unlink(file.c_str());
        return;
    }
    if (sound) {
        UErrorCode status = U_ZERO_ERROR;
        UResourceBundle* b = ures_open(bundle.c_str(), "de", &status);
        if (U_SUCCESS(status)) {
            int budget = 10000;
            Walk(b, 0, &budget);
        }
        ures_close(b);
    }
    for (const char* key : {"greeting", "a", "%%ALIAS", "x/y"}) {
        JqtI18Msg* m = fyrccl::JqtI18MsgCreate(bundle.c_str(), key, nullptr);
        // Without arguments: the texts of a made-up catalogue say nothing of
        // what a caller would pass.
        fyrccl::YelMemoryFree(fyrccl::JqtI18MsgFormatWithoutArguments(m));
        fyrccl::JqtI18MsgFree(m);
    }
    unlink(file.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fyrccl::JqtBundleDataSound(data, size, nullptr, nullptr);
    fyrccl::JqtBundlePackageSound(data, size);
    const std::string dir = FreshDirectory();
    // As a bundle file of a directory, and as a package named "cat".
    Try(data, size, dir, "root.res", dir);
    Try(data, size, dir, "cat.dat", dir + "/cat");
    rmdir(dir.c_str());
    return 0;
}
