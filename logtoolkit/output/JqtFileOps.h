// The file operations the file handlers write through. They default to the
// system layer (CxFile); tests replace single entries to make one operation
// fail at a chosen moment, which the file system alone cannot do reliably.
#pragma once

#include <unicode/utypes.h>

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
// returned. A write that makes no progress gives 'p' EIO. What a failed call
// wrote in part is cut off again while it still ends the file, so the file
// holds the whole text or none of it.
CxError JqtFileWriteAll(int file, const void* data, size_t count);

// The bytes of a record's text in the process code page; a record of common
// length is converted on the stack. data() is null when memory was short.
class JqtRecordBytes {
  public:
    explicit JqtRecordBytes(const UChar* text);
    ~JqtRecordBytes();
    JqtRecordBytes(const JqtRecordBytes&) = delete;
    JqtRecordBytes& operator=(const JqtRecordBytes&) = delete;
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    // A text was given but found no memory for its bytes: the record is
    // lost, and the logging call must say so.
    bool lost() const { return lost_; }

  private:
    char small_[3072];
    char* heap_ = nullptr;        // owned, for a long record
    const char* data_ = nullptr;  // small_ or heap_
    size_t size_ = 0;
    bool lost_ = false;
};

}  // namespace fyrccl
