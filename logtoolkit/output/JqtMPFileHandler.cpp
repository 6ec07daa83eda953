#include "output/JqtMPFileHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CxFilePath.h"
#include "CxStr.h"
#include "CxStringBuff.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "output/JqtFileHandler.h"
#include "output/JqtFileOps.h"
#include "output/JqtHandler.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

constexpr int32_t kDefaultLockWaitMillis = 10000;
constexpr size_t kCopyBlock = 8192;

std::atomic<int32_t> g_lockWaitMillis{kDefaultLockWaitMillis};

JqtFileHandlerRecord* RecordOf(JqtObj* handler) {
    return handler ? static_cast<JqtFileHandlerRecord*>(handler->privateData) : nullptr;
}

char* FileNumber(const JqtFileHandlerRecord* r, int n) {
    return JqtBuildFileName(r->directory, r->baseName, n, r->extension);
}

// Copies the open current file from its start into a new file of that name,
// written through to the device.
CxError CopyCurrentTo(JqtFileHandlerRecord* r, const char* target, const char* backupName) {
    const JqtFileOps& ops = JqtFileOpsGet();
    CxError e = ops.seek(r->file, 0, SEEK_SET);
    if (!CxErrorIsOk(e)) return e;
    int out = -1;
    e = ops.open(&out, target, O_CREAT | O_WRONLY | O_TRUNC, r->filePermission & 0666);
    if (!CxErrorIsOk(e)) {
        std::printf("ERR opening %s pre rollover\n", backupName);
        std::fflush(stdout);
        return e;
    }
    char block[kCopyBlock];
    for (;;) {
        size_t got = 0;
        e = ops.read(r->file, block, sizeof block, &got);
        if (!CxErrorIsOk(e) || got == 0) break;
        e = JqtFileWriteAll(out, block, got);
        if (!CxErrorIsOk(e)) break;
    }
    if (CxErrorIsOk(e)) e = ops.flush(out);
    CxError closed = ops.close(&out);
    return CxErrorIsOk(e) ? closed : e;
}

}  // namespace

void JqtMPSetLockWaitMillis(int32_t millis) {
    g_lockWaitMillis.store(millis > 0 ? millis : kDefaultLockWaitMillis);
}

int32_t JqtMPGetLockWaitMillis() { return g_lockWaitMillis.load(); }

bool JqtMPCreateMutex(JqtFileHandlerRecord* record, CxError* error) {
    CxError e = record ? JqtMPMutexOpen(record->mutexKey, &record->mutex) : CxErrorRuntime(EINVAL);
    if (error) *error = e;
    return CxErrorIsOk(e);
}

JqtMPLockOutcome JqtMPLock(JqtFileHandlerRecord* record) {
    if (record == nullptr || !record->mutexCreated) return JqtMPLockOutcome::kFailed;
    return JqtMPMutexLock(record->mutex, g_lockWaitMillis.load());
}

void JqtMPUnlock(JqtFileHandlerRecord* record) {
    if (record != nullptr && record->mutexCreated) JqtMPMutexUnlock(record->mutex);
}

void JqtMPDestroyMutex(JqtFileHandlerRecord* record) {
    if (record == nullptr) return;
    JqtMPMutexClose(record->mutex);
    record->mutex = nullptr;
    record->mutexCreated = 0;
}

CxError JqtMPRollFiles(JqtFileHandlerRecord* r) {
    if (r == nullptr || r->file < 0) return CxErrorRuntime(EINVAL);
    const JqtFileOps& ops = JqtFileOpsGet();
    int n = r->maxFiles - 1;
    char* backup1 = FileNumber(r, 1);
    CxStringBuff aside{};
    CxStringBuffAppendStr(&aside, backup1);
    CxStringBuffAppendStr(&aside, ".rolling");
    const char* asideName = CxStringBuffData(&aside);
    CxError e = (backup1 && asideName) ? CopyCurrentTo(r, asideName, backup1) : CxErrorRuntime(ENOMEM);
    if (CxErrorIsOk(e)) {
        // The copy is complete and on the device: now the backups move.
        if (n >= 1) {
            char* last = FileNumber(r, n);
            if (last) ops.remove(last);  // missing is normal
            YelMemoryFree(last);
        }
        for (int i = n - 1; i >= 1; --i) {
            char* from = FileNumber(r, i);
            char* to = FileNumber(r, i + 1);
            if (from && to) ops.rename(from, to);
            YelMemoryFree(from);
            YelMemoryFree(to);
        }
        e = ops.rename(asideName, backup1);
        if (CxErrorIsOk(e)) e = ops.truncate(r->file);
        if (CxErrorIsOk(e)) e = ops.seek(r->file, 0, SEEK_SET);
    }
    if (!CxErrorIsOk(e) && asideName) ops.remove(asideName);
    CxStringBuffFree(&aside);
    YelMemoryFree(backup1);
    return e;
}

CxError JqtMPFileHandlerOpen(JqtObj* handler) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (r == nullptr || r->fileName == nullptr || r->open) return CxErrorOk();
    if (!r->mutexCreated) {
        CxError e = CxErrorOk();
        // Tried again at the next record; nothing is opened without it.
        if (!JqtMPCreateMutex(r, &e)) return e;
        r->mutexCreated = 1;
    }
    CxFilePathRecord dir;
    if (r->directory != nullptr && CxFilePathInit(&dir, r->directory)) CxFilePathMakeDirs(&dir, r->dirPermission);
    CxError e = JqtFileOpsGet().open(&r->file, r->fileName, O_CREAT | O_RDWR | O_APPEND, r->filePermission & 0666);
    if (!CxErrorIsOk(e)) {
        r->file = -1;
        return e;
    }
    r->open = 1;
    return CxErrorOk();
}

void JqtMPFileHandlerOpenSlot(JqtObj* handler) { JqtMPFileHandlerOpen(handler); }

void JqtMPFileHandlerClose(JqtObj* handler) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (r == nullptr) return;
    if (r->file >= 0) JqtFileOpsGet().close(&r->file);
    r->file = -1;
    r->open = 0;
}

void JqtMPFileHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (handler == nullptr || !handler->enabled || r == nullptr) return;
    CxError e = JqtMPFileHandlerOpen(handler);
    if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
    if (!r->open) return;

    UChar* text = JqtHandlerFormat(handler, event, args);
    char* bytes = text ? CxUStringDupUCharToStr(text) : nullptr;
    YelMemoryFree(text);
    if (bytes != nullptr) {
        JqtMPLockOutcome got = JqtMPLock(r);
        if (got == JqtMPLockOutcome::kOwned || got == JqtMPLockOutcome::kAbandoned) {
            // The size comes from the file under the mutex, so the roll
            // decision sees what the other processes wrote.
            int64_t size = 0;
            e = JqtFileOpsGet().size(r->file, &size);
            if (!CxErrorIsOk(e)) {
                JqtEventSetError(event, e);
            } else {
                r->size = static_cast<uint64_t>(size);
                if (r->maxFiles > 1 && JqtFileHandlerIsFull(r, r->size)) {
                    e = JqtMPRollFiles(r);
                    if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
                }
            }
            size_t n = std::strlen(bytes);
            e = JqtFileWriteAll(r->file, bytes, n);
            if (CxErrorIsOk(e)) r->size += n;
            else JqtEventSetError(event, e);
            JqtMPUnlock(r);
        } else {
            JqtEventSetError(event, CxErrorRuntime(got == JqtMPLockOutcome::kTimedOut ? ETIMEDOUT : ENOLCK));
        }
    }
    YelMemoryFree(bytes);
    JqtDispatchToListeners(handler, event, args);
}

void JqtRegisterMultiProcFileHandlerClass() {
    JqtRegisterHandlerClass("jqt_multiproc_filehandler", nullptr, JqtFileHandlerCreate, JqtFileHandlerDestroy,
                            JqtFileHandlerConfigure, JqtMPFileHandlerPublish, JqtMPFileHandlerOpenSlot,
                            JqtMPFileHandlerClose);
}

}  // namespace fyrccl
