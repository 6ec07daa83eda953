// The file operations the file handlers write through. They default to the
// system layer (CxFile); tests replace single entries to make one operation
// fail at a chosen moment, which the file system alone cannot do reliably.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CxError.h"

namespace fyrccl {

struct JqtFileOps {
    // Regular files only (CxFileOpenRegular): a log file name comes from the
    // configuration, and a FIFO or device must never hold the toolkit lock.
    CxError (*open)(int* file, const char* name, int flags, int mode);
    CxError (*read)(int file, void* buffer, size_t count, size_t* bytesRead);
    CxError (*write)(int file, const void* data, size_t count, size_t* bytesWritten);
    CxError (*seek)(int file, int64_t offset, int origin);
    CxError (*truncate)(int file);
    CxError (*size)(int file, int64_t* size);
    CxError (*flush)(int file);
    CxError (*close)(int* file);
    CxError (*remove)(const char* name);
    CxError (*rename)(const char* oldName, const char* newName);
};

// The table in force (never null).
const JqtFileOps& JqtFileOpsGet();
// The system layer's table.
const JqtFileOps& JqtFileOpsDefault();
// Replaces the table; null restores the default. For tests: the caller keeps
// ops alive while it is installed and installs it while no handler writes.
void JqtFileOpsSet(const JqtFileOps* ops);

// Writes all count bytes (short writes continue); the first failure is
// returned. A write that makes no progress gives 'p' EIO.
CxError JqtFileWriteAll(int file, const void* data, size_t count);

}  // namespace fyrccl
