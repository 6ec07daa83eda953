#include "output/JqtMPFileHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CxFile.h"
#include "CxFilePath.h"
#include "CxStr.h"
#include "CxStringBuff.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "output/JqtFileHandler.h"
#include "output/JqtFileOps.h"
#include "output/JqtFileWatch.h"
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
    // Always a file of its own: a name planted after the clean-up (a link
    // to some other file above all) is refused, not written through.
    e = ops.open(&out, target, O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY, r->filePermission & 0666);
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
    CxError e = record ? JqtMPMutexOpen(record->mutexKey, &record->mutex, g_lockWaitMillis.load())
                       : CxErrorRuntime(EINVAL);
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

namespace {

// The two stages of a roll beside backup 1: the copy being written, and the
// complete copy whose roll is committed.
struct RollNames {
    char* backup1 = nullptr;
    char* rolling = nullptr;
    char* rolled = nullptr;
    explicit RollNames(const JqtFileHandlerRecord* r) : backup1(FileNumber(r, 1)) {
        rolling = WithSuffix(backup1, ".rolling");
        rolled = WithSuffix(backup1, ".rolled");
    }
    ~RollNames() {
        YelMemoryFree(backup1);
        YelMemoryFree(rolling);
        YelMemoryFree(rolled);
    }
    RollNames(const RollNames&) = delete;
    RollNames& operator=(const RollNames&) = delete;
    bool ok() const { return backup1 && rolling && rolled; }

    static char* WithSuffix(const char* name, const char* suffix) {
        if (name == nullptr) return nullptr;
        CxStringBuff b{};
        if (!CxStringBuffAppendStr(&b, name) || !CxStringBuffAppendStr(&b, suffix)) {
            CxStringBuffFree(&b);
            return nullptr;
        }
        return CxStringBuffDetach(&b);
    }
};

// Whether the open current file begins with exactly the bytes of the
// committed copy, which must be a regular file of its own (not a link):
// only then do those bytes have a second home and may leave the current
// file. A copy planted by someone else, or one whose roll already emptied
// the file, does not.
bool CurrentBeginsWithCopy(JqtFileHandlerRecord* r, const char* copyName, int64_t copied) {
    const JqtFileOps& ops = JqtFileOpsGet();
    int copy = -1;
    if (!CxErrorIsOk(ops.open(&copy, copyName, O_RDONLY | O_NOFOLLOW, 0))) return false;
    bool same = CxErrorIsOk(ops.seek(r->file, 0, SEEK_SET));
    int64_t left = copied;
    char mine[kCopyBlock];
    char theirs[kCopyBlock];
    while (same && left > 0) {
        size_t want = left < static_cast<int64_t>(kCopyBlock) ? static_cast<size_t>(left) : kCopyBlock;
        size_t a = 0, b = 0;
        same = CxErrorIsOk(ops.read(copy, theirs, want, &a)) && a > 0 &&
               CxErrorIsOk(ops.read(r->file, mine, a, &b)) && a == b && std::memcmp(mine, theirs, a) == 0;
        left -= static_cast<int64_t>(a);
    }
    ops.close(&copy);
    return same;
}

// Moves the backups up by one below the first missing one (dropping the last
// when none is missing), so that a move cut short resumes where it stopped.
void ShiftBackups(JqtFileHandlerRecord* r) {
    const JqtFileOps& ops = JqtFileOpsGet();
    // A count that keeps no backup has none to move, and the lowest count
    // must not wrap into the highest.
    if (r->maxFiles <= 1) return;
    int n = r->maxFiles - 1;
    int gap = JqtFirstMissingBackup(r, n);
    if (gap == 0) {
        char* last = FileNumber(r, n);
        if (last) ops.remove(last);
        YelMemoryFree(last);
        gap = n;
    }
    for (int i = gap - 1; i >= 1; --i) {
        char* from = FileNumber(r, i);
        char* to = FileNumber(r, i + 1);
        if (from && to) ops.rename(from, to);
        YelMemoryFree(from);
        YelMemoryFree(to);
    }
}

// The committed part of a roll: empty the current file unless that was done
// (the copy holds its bytes, and under the mutex nobody appends), move the
// backups up, and name the copy backup 1. Each step may be run again.
// madeNow: this holder has just made the copy, under the mutex, so it holds
// the file's bytes without a look; one found on disk is compared first.
CxError FinishCommittedRoll(JqtFileHandlerRecord* r, const RollNames& names, bool madeNow) {
    const JqtFileOps& ops = JqtFileOpsGet();
    int64_t copied = 0, size = 0;
    CxError e = CxFileSizeByName(names.rolled, &copied);
    if (CxErrorIsOk(e)) e = ops.size(r->file, &size);
    if (!CxErrorIsOk(e)) return e;
    if (copied > 0 && size >= copied && (madeNow || CurrentBeginsWithCopy(r, names.rolled, copied))) {
        e = ops.truncate(r->file);
        if (CxErrorIsOk(e)) e = ops.seek(r->file, 0, SEEK_SET);
        if (!CxErrorIsOk(e)) return e;
    }
    ShiftBackups(r);
    return ops.rename(names.rolled, names.backup1);
}

}  // namespace

// A roll copies the current file to "<backup 1>.rolling" (written through to
// the device), commits by renaming that to "<backup 1>.rolled", then empties
// the current file, moves the backups up and names the copy backup 1. A
// writer that dies at any step leaves either an uncommitted copy, which is
// dropped, or a committed one, whose roll the next lock finishes: no record
// is lost, and none is kept twice.
CxError JqtMPFinishRoll(JqtFileHandlerRecord* r) {
    if (r == nullptr || r->file < 0) return CxErrorRuntime(EINVAL);
    RollNames names(r);
    if (!names.ok()) return CxErrorRuntime(ENOMEM);
    struct stat st {};
    if (stat(names.rolled, &st) == 0) return FinishCommittedRoll(r, names, false);
    JqtFileOpsGet().remove(names.rolling);  // missing is normal
    return CxErrorOk();
}

CxError JqtMPRollFiles(JqtFileHandlerRecord* r) {
    if (r == nullptr || r->file < 0) return CxErrorRuntime(EINVAL);
    // A roll left unfinished goes first, so its copy is never replaced.
    CxError e = JqtMPFinishRoll(r);
    if (!CxErrorIsOk(e)) return e;
    const JqtFileOps& ops = JqtFileOpsGet();
    RollNames names(r);
    if (!names.ok()) return CxErrorRuntime(ENOMEM);
    e = CopyCurrentTo(r, names.rolling, names.backup1);
    if (CxErrorIsOk(e)) e = ops.rename(names.rolling, names.rolled);
    if (!CxErrorIsOk(e)) {
        ops.remove(names.rolling);
        return e;
    }
    return FinishCommittedRoll(r, names, true);
}

namespace {

CxError OpenCurrent(JqtFileHandlerRecord* r) {
    CxFilePathRecord dir;
    if (r->directory != nullptr && CxFilePathInit(&dir, r->directory)) CxFilePathMakeDirs(&dir, r->dirPermission);
    CxError e = JqtFileOpsGet().open(&r->file, r->fileName, O_CREAT | O_RDWR | O_APPEND, r->filePermission & 0666);
    if (!CxErrorIsOk(e)) r->file = -1;
    JqtFileHandlerRememberIdentity(r);
    return e;
}

// Closes the open file and opens the name again (under the mutex).
CxError Reopen(JqtFileHandlerRecord* r) {
    JqtFileHandlerCloseFile(r);
    r->rollChecked = 0;
    CxError e = OpenCurrent(r);
    r->open = CxErrorIsOk(e);
    return e;
}

// The file's size under the mutex, with what the other processes wrote:
// where the last holder's record ended, when usable and that holder wrote
// this file; else the descriptor's end (the cheapest question), or what a
// replaced size operation answers. An end that calls for a roll is read
// again from the file first. *exact: the size counts every byte the
// handlers of this mutex wrote.
uint64_t ReadSize(JqtFileHandlerRecord* r, bool endUsable, CxError* error, bool* exact) {
    const JqtFileOps& ops = JqtFileOpsGet();
    bool systemSize = ops.size == JqtFileOpsDefault().size;
    *error = CxErrorOk();
    *exact = false;
    uint64_t end = 0;
    if (endUsable && systemSize && r->identityKnown && JqtMPMutexKnownEnd(r->mutex, r->fileDev, r->fileIno, &end) &&
        JqtFileHandlerTakeKnownSize(r, end)) {
        *exact = true;
        return end;
    }
    r->endsTaken = 0;
    int64_t size = 0;
    if (r->file < 0) *error = CxErrorRuntime(EBADF);
    else if (systemSize) *error = CxFileEnd(r->file, &size);
    else *error = ops.size(r->file, &size);
    *exact = systemSize && CxErrorIsOk(*error);
    return CxErrorIsOk(*error) ? static_cast<uint64_t>(size) : 0;
}

}  // namespace

CxError JqtMPFileHandlerOpen(JqtObj* handler) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (r == nullptr || r->open) return CxErrorOk();
    if (r->fileName == nullptr) return r->nameError;
    if (!r->mutexCreated) {
        CxError e = CxErrorOk();
        // Tried again at the next record; nothing is opened without it.
        if (!JqtMPCreateMutex(r, &e)) return e;
        r->mutexCreated = 1;
    }
    CxError e = OpenCurrent(r);
    if (!CxErrorIsOk(e)) return e;
    r->open = 1;
    r->rollChecked = 0;
    return CxErrorOk();
}

void JqtMPFileHandlerOpenSlot(JqtObj* handler) { JqtMPFileHandlerOpen(handler); }

void JqtMPFileHandlerClose(JqtObj* handler) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (r != nullptr) JqtFileHandlerCloseFile(r);
}

void JqtMPFileHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (handler == nullptr || !handler->enabled || r == nullptr) return;
    CxError e = JqtMPFileHandlerOpen(handler);
    if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
    if (!r->open) return;

    UChar* text = JqtHandlerFormat(handler, event, args);
    JqtRecordBytes bytes(text);
    YelMemoryFree(text);
    if (bytes.lost()) JqtEventSetError(event, CxErrorRuntime(ENOMEM));
    if (bytes.data() != nullptr) {
        // Whether the name still names the open file, before the mutex:
        // only someone outside moves or removes it (a roll keeps the file and
        // empties it in place), and that is not ordered by the mutex anyway.
        // The watch answers without a look at the name until it reports
        // something; then it starts again and the name is looked at.
        bool same = JqtFileWatchQuiet(&r->watch);
        if (!same) {
            JqtFileWatchStart(&r->watch, r->fileName, r->file);
            CxFileFactsRecord named{};
            same = JqtFileHandlerNamesOpenFile(r, &named);
        }
        JqtMPLockOutcome got = JqtMPLock(r);
        if (got == JqtMPLockOutcome::kOwned || got == JqtMPLockOutcome::kAbandoned) {
            // The end the last holder left stands for a size read only on a
            // file this handler already wrote under the mutex, after a holder
            // that finished its record.
            bool endUsable = got == JqtMPLockOutcome::kOwned && r->rollChecked && same;
            if (!same) {
                // Moved or replaced by someone else: the records belong
                // under the name, not in a file nobody looks at.
                e = Reopen(r);
                if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
            }
            // A writer that died holding the mutex may have left a roll half
            // done; so may one that died before this file was opened.
            if (r->file >= 0 && (got == JqtMPLockOutcome::kAbandoned || !r->rollChecked)) {
                e = JqtMPFinishRoll(r);
                if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
                r->rollChecked = 1;
            }
            bool exact = false;
            bool rolled = false;
            uint64_t size = ReadSize(r, endUsable, &e, &exact);
            if (!CxErrorIsOk(e)) {
                JqtEventSetError(event, e);
            } else {
                r->size = size;
                if (r->maxFiles > 1 && JqtFileHandlerIsFull(r, r->size)) {
                    rolled = true;
                    e = JqtMPRollFiles(r);
                    if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
                }
            }
            size_t n = bytes.size();
            e = r->file >= 0 ? JqtFileWriteAll(r->file, bytes.data(), n) : CxErrorRuntime(EBADF);
            if (CxErrorIsOk(e)) r->size += n;
            // Deleted by someone else after the look at the name, the file
            // took the record with it: it goes again into the file that the
            // name gets now, whose size is not known here.
            if (CxErrorIsOk(e) && JqtFileHandlerWroteIntoDeletedFile(r)) {
                exact = false;
                e = Reopen(r);
                if (CxErrorIsOk(e)) e = JqtFileWriteAll(r->file, bytes.data(), n);
            }
            if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
            // Where the file ends now, for the next holder; forgotten when
            // that is not known exactly.
            exact = exact && !rolled && CxErrorIsOk(e) && r->identityKnown;
            JqtMPMutexSetEnd(r->mutex, exact ? r->fileDev : 0, exact ? r->fileIno : 0, r->size);
            JqtMPUnlock(r);
        } else {
            JqtEventSetError(event, CxErrorRuntime(got == JqtMPLockOutcome::kTimedOut ? ETIMEDOUT : ENOLCK));
        }
    }
    JqtDispatchToListeners(handler, event, args);
}

void JqtRegisterMultiProcFileHandlerClass() {
    JqtRegisterHandlerClass("jqt_multiproc_filehandler", nullptr, JqtFileHandlerCreate, JqtFileHandlerDestroy,
                            JqtFileHandlerConfigure, JqtMPFileHandlerPublish, JqtMPFileHandlerOpenSlot,
                            JqtMPFileHandlerClose);
}

}  // namespace fyrccl
