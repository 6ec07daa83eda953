// Feeds arbitrary bytes to the properties reader, both into a pair table and
// into the configuration tree, and creates the objects the input names.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CxStringPairs.h"
#include "JqtObj.h"
#include "JqtObjCfg.h"
#include "JqtReadProps.h"
#include "JqtToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("props", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    fyrccl::CxStringPairs table{};
    fyrccl::JqtReadProps(path.c_str(), &table, nullptr);
    fyrccl::CxStringPairsFreeAll(&table);

    if (fyrccl::JqtOpenToolkit(path.c_str(), nullptr) && fyrccl::JqtLockToolkit()) {
        // Build every object the file configures, then let them all go.
        for (auto* n = fyrccl::JqtGetObjCfgNames(); n; n = n->next) {
            JqtObj* o = fyrccl::JqtGetObject(n->item, nullptr);
            fyrccl::JqtReleaseObject(o);
        }
        fyrccl::JqtUnlockToolkit();
        fyrccl::JqtCloseToolkit();
    }
    close(fd);
    return 0;
}
