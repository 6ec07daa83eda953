#include "output/JqtFileOps.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "CxFile.h"
#include "CxUString.h"

namespace fyrccl {

namespace {

// Log file names come from the configuration, and the files are the
// process's own: regular files only, none reached through a link or owned
// by another user (one placed in a shared directory in advance).
CxError OpenLogFile(int* file, const char* name, int flags, int mode) {
    return CxFileOpenOwn(file, name, flags, mode);
}

const JqtFileOps kSystemOps = {OpenLogFile, CxFileRead,  CxFileWrite,  CxFileSeek,   CxFileTruncate,
                               CxFileSize,     CxFileFlush, CxFileClose, CxFileDelete, CxFileRename};

std::atomic<const JqtFileOps*> g_ops{&kSystemOps};

}  // namespace

const JqtFileOps& JqtFileOpsGet() { return *g_ops.load(std::memory_order_acquire); }

const JqtFileOps& JqtFileOpsDefault() { return kSystemOps; }

void JqtFileOpsSet(const JqtFileOps* ops) { g_ops.store(ops ? ops : &kSystemOps, std::memory_order_release); }

CxError JqtFileWriteAll(int file, const void* data, size_t count) {
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    CxError e = CxErrorOk();
    while (done < count) {
        size_t written = 0;
        e = JqtFileOpsGet().write(file, p + done, count - done, &written);
        if (CxErrorIsOk(e) && written == 0) e = CxErrorRuntime(EIO);
        if (!CxErrorIsOk(e)) break;
        done += written;
    }
    // A piece of a record (the disk filled in the middle of it) would run
    // into the next record once there is room again: it is taken back.
    if (!CxErrorIsOk(e) && done > 0) CxFileTakeBack(file, done);
    return e;
}

JqtRecordBytes::JqtRecordBytes(const UChar* text) {
    if (text == nullptr) return;
    int64_t n = CxUStringToUtf8Within(text, small_, sizeof small_);
    if (n >= 0) {
        data_ = small_;
        size_ = static_cast<size_t>(n);
        return;
    }
    heap_ = CxUStringDupUCharToStr(text);
    data_ = heap_;
    size_ = heap_ ? std::strlen(heap_) : 0;
    lost_ = heap_ == nullptr;
}

JqtRecordBytes::~JqtRecordBytes() { YelMemoryFree(heap_); }

}  // namespace fyrccl
