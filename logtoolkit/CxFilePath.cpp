/*
 * Turns a path text into a fixed-size record and answers questions about it from the file system.
 * A record has to be filled by the init call first; the other calls refuse one whose length is -1.
 * Creating a directory climbs through parent records until it meets one that exists or runs out of
 * parents, then makes the missing levels on the way back.
 */
#include "CxFilePath.h"

#include <sys/stat.h>

#include <cerrno>

namespace fyrccl {

bool CxFilePathInit(CxFilePathRecord* record, const char* text) {
    if (record == nullptr) return false;
    record->length = -1;
    record->lastSeparator = -1;
    record->text[0] = '\0';
    if (text == nullptr) return false;
    int sep = -1;
    // The bound is inclusive so that a text of exactly 260 characters still has its terminator
    // seen, in the last slot.
    for (int i = 0; i <= kCxFilePathMax; ++i) {
        char c = text[i];
        if (c == '\0') {
            record->text[i] = '\0';
            record->length = i;
            record->lastSeparator = sep;
            return true;
        }
        if (c == '\\' || c == '/') {
            c = '/';
            sep = i;
        }
        record->text[i] = c;
    }
    record->text[0] = '\0';
    return false;
}

static bool IsSet(const CxFilePathRecord* r) { return r != nullptr && r->length > 0; }

int CxFilePathIsDir(const CxFilePathRecord* record) {
    if (!IsSet(record)) return 22;
    struct stat st{};
    if (stat(record->text, &st) != 0) return errno == ENOENT ? 2 : errno;
    return S_ISDIR(st.st_mode) ? 0 : 20;
}

int CxFilePathExists(const CxFilePathRecord* record) {
    if (!IsSet(record)) return 22;
    struct stat st{};
    return stat(record->text, &st) == 0 ? 0 : 2;
}

bool CxFilePathParent(const CxFilePathRecord* record, CxFilePathRecord* parent) {
    if (record == nullptr || parent == nullptr || record->length < 0 || record->lastSeparator < 0) return false;
    int n = record->lastSeparator;
    for (int i = 0; i < n; ++i) parent->text[i] = record->text[i];
    parent->text[n] = '\0';
    parent->length = n;
    // The separator is searched anew in the shortened text: "a/b/c" gives "a/b" with length 3 and
    // separator 1.
    parent->lastSeparator = -1;
    for (int i = n - 1; i >= 0; --i) {
        if (parent->text[i] == '/') {
            parent->lastSeparator = i;
            break;
        }
    }
    return true;
}

int CxFilePathMakeDirs(const CxFilePathRecord* record, int permission) {
    int status = CxFilePathIsDir(record);
    if (status != 2) return status;
    CxFilePathRecord parent;
    // The parent of "/x" is the empty text: the root, which always exists.
    if (CxFilePathParent(record, &parent) && parent.length > 0) {
        int rc = CxFilePathMakeDirs(&parent, permission);
        if (rc != 0) return rc;
    }
    // EEXIST counts as success: for "a/b/" the parent step has already made "a/b".
    if (mkdir(record->text, static_cast<mode_t>(permission)) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace fyrccl
