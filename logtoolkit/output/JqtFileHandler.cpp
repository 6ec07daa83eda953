#include "output/JqtFileHandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "CxError.h"
#include "CxFile.h"
#include "CxFilePath.h"
#include "CxProcess.h"
#include "CxStr.h"
#include "CxStringBuff.h"
#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtObj.h"
#include "JqtObjClass.h"
#include "output/JqtFileOps.h"
#include "output/JqtHandler.h"
#include "output/JqtMPFileHandler.h"
#include "output/JqtOutputClasses.h"

namespace fyrccl {

namespace {

constexpr int32_t kDefaultMaxFileSize = 1048576;
constexpr int32_t kUnreadableMaxFileSize = 1024;
constexpr int32_t kDefaultMaxFiles = 3;
constexpr int32_t kDefaultFilePermission = 0744;
constexpr int32_t kDefaultDirPermission = 0771;
constexpr int32_t kDefaultMutexKey = 31821;
constexpr size_t kMaxNameLength = 260;

JqtFileHandlerRecord* RecordOf(JqtObj* handler) {
    return handler ? static_cast<JqtFileHandlerRecord*>(handler->privateData) : nullptr;
}

void ClearNameFields(JqtFileHandlerRecord* r) {
    for (char** f : {&r->fileName, &r->directory, &r->baseName, &r->extension}) {
        YelMemoryFree(*f);
        *f = nullptr;
    }
}

// A log file is never a program: execute bits are not handed on.
int FileMode(const JqtFileHandlerRecord* r) { return r->filePermission & 0666; }

void MakeDirectory(const JqtFileHandlerRecord* r) {
    CxFilePathRecord path;
    if (r->directory != nullptr && CxFilePathInit(&path, r->directory))
        CxFilePathMakeDirs(&path, r->dirPermission);
}

// mayEmpty: false after a roll that failed, when the name still holds the
// records that could not be moved: they are appended to, not emptied.
CxError OpenFile(JqtFileHandlerRecord* r, bool mayEmpty) {
    int flags = O_CREAT | O_RDWR | (r->appending || !mayEmpty ? O_APPEND : O_TRUNC);
    CxError e = JqtFileOpsGet().open(&r->file, r->fileName, flags, FileMode(r));
    JqtFileHandlerRememberIdentity(r);
    return e;
}

// Writes the formatter's head into the freshly opened file.
CxError WriteHead(JqtObj* handler, JqtFileHandlerRecord* r) {
    char* head = JqtHandlerGetHead(handler);
    CxError e = CxErrorOk();
    if (head != nullptr) {
        size_t n = std::strlen(head);
        e = JqtFileWriteAll(r->file, head, n);
        if (CxErrorIsOk(e)) r->size += n;
    }
    YelMemoryFree(head);
    return e;
}

void Keep(CxError* first, CxError e) {
    if (CxErrorIsOk(*first) && !CxErrorIsOk(e)) *first = e;
}

// Reads an octal permission of at most four digits; false when unreadable.
// A negative permission is unreadable: read as octal it would wrap round to
// every bit, a file or directory open to all.
bool ReadOctal(const char* text, int32_t* value) {
    unsigned v = 0;
    if (text == nullptr) return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '-' || std::sscanf(text, "%4o", &v) != 1) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// A base name must not end in a digit of its own, or app2.log and backup
// number 2 of app.log would share a name: "_" goes after such a digit.
char* GuardTrailingDigit(const char* value) {
    size_t n = std::strlen(value);
    if (n == 0) return CxStrDup(value);
    const char* dot = std::strrchr(value, '.');
    size_t at = dot ? static_cast<size_t>(dot - value) : n;  // insert before index at
    if (at == 0) return CxStrDup(value);
    char c = value[at - 1];
    if (c < '0' || c > '9') return CxStrDup(value);
    // A piece that found no memory would leave a name of the wrong file:
    // no name at all then.
    CxStringBuff buf{};
    if (at > INT32_MAX || !CxStringBuffAppendBytes(&buf, value, static_cast<int32_t>(at)) ||
        !CxStringBuffAppendChar(&buf, '_') || !CxStringBuffAppendStr(&buf, value + at)) {
        CxStringBuffFree(&buf);
        return nullptr;
    }
    return CxStringBuffDetach(&buf);
}

void SetFileName(JqtFileHandlerRecord* r, const char* value) {
    char* guarded = value ? GuardTrailingDigit(value) : nullptr;
    JqtSplitFileName(guarded, r);
    // The opens and rolls of a name that could not be made say why.
    if (value != nullptr && guarded == nullptr) r->nameError = CxErrorRuntime(ENOMEM);
    YelMemoryFree(guarded);
}

bool IsFileProperty(const char* name) {
    static constexpr const char* kNames[] = {"maxFileSize", "maxFileBytes", "maxFiles",     "fileName",
                                             "appending",   "fileEncoding", "MPFileSemKey"};
    for (const char* n : kNames)
        if (CxStrCmp(name, n) == 0) return true;
    return false;
}

// The backup numbers from `last` down to 1 that the backups' directory
// lists: a roll moves up only those, since moving one that is not there
// does nothing, so that it costs what is on disk and not what maxFiles
// allows, which may be billions. False when the directory cannot be listed.
bool ListedBackups(const JqtFileHandlerRecord* r, int last, std::vector<int>* numbers) {
    DIR* dir = opendir(r->directory && r->directory[0] ? r->directory : ".");
    if (dir == nullptr) return false;
    bool listed = true;
    try {
        // The number follows the base name inside one path component, which
        // the extension's text ends up to its first separator.
        std::string ext = r->extension ? std::string(".") + r->extension : std::string();
        ext = ext.substr(0, ext.find('/'));
        const std::string base = r->baseName ? r->baseName : "";
        for (;;) {
            // A listing cut short would leave a backup in place for the one
            // below it to replace.
            errno = 0;
            dirent* e = readdir(dir);
            if (e == nullptr) {
                listed = errno == 0;
                break;
            }
            std::string_view name(e->d_name);
            if (name.size() <= base.size() + ext.size() || name.substr(0, base.size()) != base ||
                name.substr(name.size() - ext.size()) != ext)
                continue;
            std::string_view digits = name.substr(base.size(), name.size() - base.size() - ext.size());
            if (digits[0] == '0' || digits.size() > 10) continue;
            int64_t n = 0;
            for (char c : digits) n = (c >= '0' && c <= '9' && n >= 0) ? n * 10 + (c - '0') : -1;
            if (n >= 1 && n <= last) numbers->push_back(static_cast<int>(n));
        }
        if (listed) std::sort(numbers->begin(), numbers->end(), std::greater<int>());
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    closedir(dir);
    return listed;
}

// Drops the last backup and moves the others up by one, as far as maxFiles
// keeps them; backup 1 is then free. Failures are not reported: a missing
// backup is normal.
void ShiftBackups(const JqtFileHandlerRecord* record) {
    const JqtFileOps& ops = JqtFileOpsGet();
    // A count that keeps no backup has none to move, and the lowest count must
    // not wrap into the highest.
    const int n = record->maxFiles > 1 ? record->maxFiles - 1 : 0;
    if (n >= 1) {
        char* last = JqtBuildFileName(record->directory, record->baseName, n, record->extension);
        if (last) ops.remove(last);
        YelMemoryFree(last);
    }
    auto moveUp = [&](int i) {
        char* from = JqtBuildFileName(record->directory, record->baseName, i, record->extension);
        char* to = JqtBuildFileName(record->directory, record->baseName, i + 1, record->extension);
        if (from && to) ops.rename(from, to);
        YelMemoryFree(from);
        YelMemoryFree(to);
    };
    std::vector<int> listed;
    if (ListedBackups(record, n - 1, &listed)) {
        for (int i : listed) moveUp(i);
    } else {
        // Unlisted, the backups below the first missing one are moved up:
        // still what is on disk, not what maxFiles allows.
        int gap = JqtFirstMissingBackup(record, n - 1);
        for (int i = (gap == 0 ? n : gap) - 1; i >= 1; --i) moveUp(i);
    }
}

// A regular file of this user's under name itself (not through a link).
bool IsOwnRegularFile(const char* name) {
    struct stat st {};
    return lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

// A descriptor keeps its file for as long as it is open, so the name still
// names that file exactly when it leads to the same device and inode.
void JqtFileHandlerRememberIdentity(JqtFileHandlerRecord* r) {
    CxFileFactsRecord facts{};
    r->identityKnown = r->file >= 0 && CxErrorIsOk(CxFileFacts(r->file, &facts));
    r->fileDev = r->identityKnown ? facts.device : 0;
    r->fileIno = r->identityKnown ? facts.inode : 0;
}

bool JqtFileHandlerNamesOpenFile(JqtFileHandlerRecord* r, CxFileFactsRecord* named) {
    if (r->file < 0 || r->fileName == nullptr) return false;
    if (!r->identityKnown) JqtFileHandlerRememberIdentity(r);
    return r->identityKnown && CxErrorIsOk(CxFileFactsByName(r->fileName, named)) && named->regular &&
           named->device == r->fileDev && named->inode == r->fileIno;
}

bool JqtFileHandlerWroteIntoDeletedFile(JqtFileHandlerRecord* r) {
    if (r == nullptr || r->file < 0 || !JqtFileWatchReported(&r->watch)) return false;
    struct stat st {};
    return fstat(r->file, &st) == 0 && st.st_nlink == 0;
}

void JqtFileHandlerCloseFile(JqtFileHandlerRecord* r) {
    JqtFileWatchStop(&r->watch);
    if (r->file >= 0) JqtFileOpsGet().close(&r->file);
    r->file = -1;
    r->open = 0;
    r->identityKnown = 0;
}

bool JqtFileHandlerIsFull(const JqtFileHandlerRecord* record, uint64_t size) {
    // Widened with its sign, a negative limit exceeds every size. An empty
    // file is never full: rolled, it would only push a backup that holds
    // records out of the kept set (a limit of 0 would do so at every open).
    return size > 0 && size >= static_cast<uint64_t>(static_cast<int64_t>(record->maxFileSize));
}

bool JqtFileHandlerTakeKnownSize(JqtFileHandlerRecord* r, uint64_t size) {
    constexpr uint8_t kSizesBetweenReads = 16;
    if (r->endsTaken >= kSizesBetweenReads || (r->maxFiles > 1 && JqtFileHandlerIsFull(r, size))) {
        r->endsTaken = 0;
        return false;
    }
    ++r->endsTaken;
    return true;
}

void* JqtFileHandlerCreate() {
    auto* r = static_cast<JqtFileHandlerRecord*>(CxMemCalloc(1, sizeof(JqtFileHandlerRecord)));
    if (r == nullptr) return nullptr;
    r->file = -1;
    r->maxFileSize = kDefaultMaxFileSize;
    r->maxFiles = kDefaultMaxFiles;
    r->filePermission = kDefaultFilePermission;
    r->dirPermission = kDefaultDirPermission;
    r->appending = 1;
    r->mutexKey = kDefaultMutexKey;
    r->logInternalErrs = 1;
    JqtSplitFileName("default.log", r);
    return r;
}

void JqtFileHandlerDestroy(void* record) {
    auto* r = static_cast<JqtFileHandlerRecord*>(record);
    if (r == nullptr) return;
    JqtFileHandlerCloseFile(r);
    ClearNameFields(r);
    YelMemoryFree(r->encoding);
    JqtMPDestroyMutex(r);
    YelMemoryFree(r);
}

void JqtSplitFileName(const char* name, JqtFileHandlerRecord* record) {
    if (record == nullptr) return;
    ClearNameFields(record);
    record->nameError = CxErrorOk();
    if (name == nullptr) return;
    if (std::strlen(name) > kMaxNameLength) {
        record->nameError = CxErrorRuntime(ENAMETOOLONG);
        return;
    }
    char copy[kMaxNameLength + 1];
    std::strcpy(copy, name);
    for (char* p = copy; *p; ++p)
        if (*p == '\\') *p = '/';

    // The extension is what follows the last dot of the whole name, even a
    // dot inside a directory name.
    // A piece that found no memory would name another file (one without its
    // extension, or in the current directory): no name at all then.
    bool whole = true;
    auto piece = [&whole](char** field, const char* text) {
        *field = CxStrDup(text);
        whole = whole && *field != nullptr;
    };
    char* dot = std::strrchr(copy, '.');
    if (dot != nullptr) {
        piece(&record->extension, dot + 1);
        *dot = '\0';
    }
    char* sep = std::strrchr(copy, '/');
    const char* base = copy;
    char cwd[4096];
    if (sep != nullptr) {
        *sep = '\0';
        base = sep + 1;
        // A leading separator names the root.
        piece(&record->directory, copy[0] != '\0' ? copy : "/");
    } else if (CxErrorIsOk(CxProcessGetCwd(cwd, sizeof cwd)) && cwd[0] != '\0') {
        piece(&record->directory, cwd);
    }
    piece(&record->baseName, base);
    if (whole) record->fileName = JqtBuildFileName(record->directory, record->baseName, 0, record->extension);
    if (record->fileName == nullptr) {
        ClearNameFields(record);
        record->nameError = CxErrorRuntime(ENOMEM);
    }
}

char* JqtBuildFileName(const char* directory, const char* baseName, int n, const char* extension) {
    if (baseName == nullptr) return nullptr;
    CxStringBuff buf{};
    bool ok = true;
    if (directory != nullptr && directory[0] != '\0') {
        ok = ok && CxStringBuffAppendStr(&buf, directory);
        if (directory[std::strlen(directory) - 1] != '/') ok = ok && CxStringBuffAppendChar(&buf, '/');
    }
    ok = ok && CxStringBuffAppendStr(&buf, baseName);
    if (n != 0) ok = ok && CxStringBuffAppendInt64(&buf, n);
    if (extension != nullptr) {
        ok = ok && CxStringBuffAppendChar(&buf, '.');
        ok = ok && CxStringBuffAppendStr(&buf, extension);
    }
    if (!ok) {
        CxStringBuffFree(&buf);
        return nullptr;
    }
    char* name = CxStringBuffDetach(&buf);
    return name ? name : CxStrDup("");
}

int JqtFirstMissingBackup(const JqtFileHandlerRecord* record, int last) {
    for (int i = 1; i <= last; ++i) {
        char* name = JqtBuildFileName(record->directory, record->baseName, i, record->extension);
        struct stat st {};
        bool there = name != nullptr && lstat(name, &st) == 0;
        YelMemoryFree(name);
        if (!there) return i;
    }
    return 0;
}

CxError JqtRollFiles(JqtFileHandlerRecord* record) {
    if (record == nullptr || record->fileName == nullptr) return CxErrorRuntime(EINVAL);
    const JqtFileOps& ops = JqtFileOpsGet();
    char* current = JqtBuildFileName(record->directory, record->baseName, 0, record->extension);
    char* backup1 = JqtBuildFileName(record->directory, record->baseName, 1, record->extension);
    CxStringBuff aside{};
    CxStringBuffAppendStr(&aside, current);
    CxStringBuffAppendStr(&aside, ".rolling");
    CxError result = CxErrorOk();
    if (current == nullptr || backup1 == nullptr || CxStringBuffData(&aside) == nullptr) {
        result = CxErrorRuntime(ENOMEM);
    } else {
        // A roll cut short (the process ended between moving the current
        // file aside and naming it backup 1) left records under the aside
        // name; the move aside below would replace them, so they become
        // backup 1 first, older than the file rolled now. Where they cannot
        // be placed the roll stops and the current file goes on growing.
        const bool leftover = IsOwnRegularFile(CxStringBuffData(&aside));
        if (leftover) {
            ShiftBackups(record);
            result = ops.rename(CxStringBuffData(&aside), backup1);
        }
        // The current file moves aside first: if it cannot be moved, every
        // backup is still in place.
        if (CxErrorIsOk(result)) result = ops.rename(current, CxStringBuffData(&aside));
        // A name that (nearly) fills its directory entry leaves no room for
        // the aside name; then the current file moves last, straight to
        // backup 1. Whatever backup name does not fit either is left alone
        // by the moves, so nothing is moved when backup 1 cannot be named.
        const bool direct = !leftover && !CxErrorIsOk(result) && result.code == ENAMETOOLONG;
        if (direct) result = CxErrorOk();
        const char* moving = direct ? current : CxStringBuffData(&aside);
        if (CxErrorIsOk(result)) {
            ShiftBackups(record);
            result = ops.rename(moving, backup1);
            // The records must not end up under a name nobody looks at.
            if (!CxErrorIsOk(result) && !direct) ops.rename(moving, current);
        }
    }
    CxStringBuffFree(&aside);
    YelMemoryFree(current);
    YelMemoryFree(backup1);
    return result;
}

void JqtFileHandlerClose(JqtObj* handler) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (r == nullptr) return;
    if (r->open && r->file >= 0) {
        char* tail = JqtHandlerGetTail(handler);
        if (tail != nullptr) JqtFileWriteAll(r->file, tail, std::strlen(tail));
        YelMemoryFree(tail);
    }
    JqtFileHandlerCloseFile(r);
}

CxError JqtFileHandlerOpen(JqtObj* handler) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (r == nullptr) return CxErrorOk();
    if (r->fileName == nullptr) return r->nameError;
    const JqtFileOps& ops = JqtFileOpsGet();
    CxError first = CxErrorOk();
    // A roll that failed is not tried again in the same open: it would only
    // write another tail into the file it left in place.
    bool rollFailed = false;

    if (r->open) {
        // A replaced size operation is asked itself, before every record.
        bool systemSize = ops.size == JqtFileOpsDefault().size;
        // While the watch heard nothing, the name still names the open file
        // and the size is what this handler wrote; a size that calls for a
        // roll is read from the file first.
        bool quiet = systemSize && JqtFileWatchQuiet(&r->watch);
        if (quiet && JqtFileHandlerTakeKnownSize(r, r->size)) return CxErrorOk();
        r->endsTaken = 0;
        if (systemSize && !quiet) JqtFileWatchStart(&r->watch, r->fileName, r->file);
        // One look at the name answers both questions before a record:
        // whether it still names the open file, and, since it then is that
        // file, how large the file is.
        CxFileFactsRecord named{};
        bool same = JqtFileHandlerNamesOpenFile(r, &named);
        int64_t size = named.size;
        if (!same) {
            // Deleted, moved or replaced by someone else: start a new file
            // under the name.
            JqtFileHandlerClose(handler);
        } else if (!systemSize && !CxErrorIsOk(ops.size(r->file, &size))) {
            JqtFileHandlerClose(handler);
        } else {
            r->size = static_cast<uint64_t>(size);
            if (r->maxFiles <= 1 || !JqtFileHandlerIsFull(r, r->size)) return CxErrorOk();
            JqtFileHandlerClose(handler);
            CxError rolled = JqtRollFiles(r);
            rollFailed = !CxErrorIsOk(rolled);
            Keep(&first, rolled);
            r->size = 0;
        }
    }

    MakeDirectory(r);
    CxError e = OpenFile(r, !rollFailed);
    if (!CxErrorIsOk(e)) {
        Keep(&first, e);
        return first;
    }
    int64_t size = 0;
    e = ops.size(r->file, &size);
    r->size = CxErrorIsOk(e) ? static_cast<uint64_t>(size) : 0;
    if (CxErrorIsOk(e) && !rollFailed && r->maxFiles > 1 && JqtFileHandlerIsFull(r, r->size)) {
        // A full file opened for appending: roll it before the first record.
        r->open = 1;
        JqtFileHandlerClose(handler);
        CxError rolled = JqtRollFiles(r);
        Keep(&first, rolled);
        r->size = 0;
        e = OpenFile(r, CxErrorIsOk(rolled));
        if (!CxErrorIsOk(e)) {
            Keep(&first, e);
            return first;
        }
        if (CxErrorIsOk(ops.size(r->file, &size))) r->size = static_cast<uint64_t>(size);
    }
    Keep(&first, WriteHead(handler, r));
    r->open = 1;
    return first;
}

void JqtFileHandlerOpenSlot(JqtObj* handler) { JqtFileHandlerOpen(handler); }

void JqtFileHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (handler == nullptr || !handler->enabled || r == nullptr) return;
    CxError e = JqtFileHandlerOpen(handler);
    if (!CxErrorIsOk(e)) JqtEventSetError(event, e);

    UChar* text = JqtHandlerFormat(handler, event, args);
    if (text != nullptr && r->open) {
        JqtRecordBytes bytes(text);
        if (bytes.data() != nullptr) {
            // The size after the record follows from what was written; what
            // another writer added is learned when the file is next read.
            e = JqtFileWriteAll(r->file, bytes.data(), bytes.size());
            if (CxErrorIsOk(e)) r->size += bytes.size();
            // Deleted by someone else between the look at the name and the
            // write, the file took the record with it: it goes again into
            // the file that the name gets now.
            if (CxErrorIsOk(e) && JqtFileHandlerWroteIntoDeletedFile(r)) {
                e = JqtFileHandlerOpen(handler);
                if (CxErrorIsOk(e) && r->open) e = JqtFileWriteAll(r->file, bytes.data(), bytes.size());
                if (CxErrorIsOk(e) && r->open) r->size += bytes.size();
            }
            if (!CxErrorIsOk(e)) JqtEventSetError(event, e);
        } else if (bytes.lost()) {
            JqtEventSetError(event, CxErrorRuntime(ENOMEM));
        }
    }
    YelMemoryFree(text);
    JqtDispatchToListeners(handler, event, args);
}

void JqtFileHandlerConfigure(JqtObj* handler, const char* name) {
    JqtFileHandlerRecord* r = RecordOf(handler);
    if (handler == nullptr || name == nullptr) return;
    if (r == nullptr) {
        JqtHandlerConfigure(handler, name);
        return;
    }
    bool found = false;
    if (IsFileProperty(name)) {
        JqtFileHandlerClose(handler);
        if (CxStrCmp(name, "maxFileSize") == 0 || CxStrCmp(name, "maxFileBytes") == 0) {
            int32_t v = JqtGetObjPropInt(handler, name, &found);
            r->maxFileSize = found ? v : kUnreadableMaxFileSize;
        } else if (CxStrCmp(name, "maxFiles") == 0) {
            int32_t v = JqtGetObjPropInt(handler, name, &found);
            r->maxFiles = found ? v : kDefaultMaxFiles;
        } else if (CxStrCmp(name, "fileName") == 0) {
            char* v = JqtGetObjProp(handler, name, &found);
            SetFileName(r, v);
            // Set, but its copy found no memory: no name, and opens say why
            // instead of writing nowhere with success.
            if (found && v == nullptr) r->nameError = CxErrorRuntime(ENOMEM);
            YelMemoryFree(v);
        } else if (CxStrCmp(name, "appending") == 0) {
            bool v = JqtGetObjPropBool(handler, name, &found);
            r->appending = found ? v : 1;
        } else if (CxStrCmp(name, "fileEncoding") == 0) {
            YelMemoryFree(r->encoding);
            r->encoding = JqtGetObjProp(handler, name, nullptr);
        } else {  // MPFileSemKey
            int32_t v = JqtGetObjPropInt(handler, name, &found);
            r->mutexKey = found ? v : 0;
        }
        return;
    }
    if (CxStrCmp(name, "filePermission") == 0 || CxStrCmp(name, "dirPermission") == 0) {
        char* v = JqtGetObjProp(handler, name, &found);
        if (v != nullptr) {
            JqtFileHandlerClose(handler);
            ReadOctal(v, CxStrCmp(name, "filePermission") == 0 ? &r->filePermission : &r->dirPermission);
        }
        YelMemoryFree(v);
        return;
    }
    if (CxStrCmp(name, "logInternalErrs") == 0) {
        bool v = JqtGetObjPropBool(handler, name, &found);
        r->logInternalErrs = found ? v : 1;
        return;
    }
    JqtHandlerConfigure(handler, name);
}

void JqtRegisterFileHandlerClass() {
    JqtRegisterHandlerClass("jqt_filehandler", nullptr, JqtFileHandlerCreate, JqtFileHandlerDestroy,
                            JqtFileHandlerConfigure, JqtFileHandlerPublish, JqtFileHandlerOpenSlot,
                            JqtFileHandlerClose);
}

}  // namespace fyrccl
