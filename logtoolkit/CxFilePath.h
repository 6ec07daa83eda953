// A path of at most 260 characters held with "/" separators only.
#pragma once

namespace fyrccl {

inline constexpr int kCxFilePathMax = 260;

struct CxFilePathRecord {
    char text[kCxFilePathMax + 1];
    int length;         // index of the terminator; -1 when unset
    int lastSeparator;  // index of the last "/"; -1 when none
};

// Copies text, turning "\" and "/" into "/"; false (record unset) for null
// or a text that does not end within 260 characters.
bool CxFilePathInit(CxFilePathRecord* record, const char* text);
// 0 directory, 2 missing, 20 not a directory, 22 unset record; other errno
// values when the file system refuses to say.
int CxFilePathIsDir(const CxFilePathRecord* record);
// 0 exists, 2 missing, 22 unset record.
int CxFilePathExists(const CxFilePathRecord* record);
// The record up to its last separator; false when it has none.
bool CxFilePathParent(const CxFilePathRecord* record, CxFilePathRecord* parent);
// Creates the directory and missing ancestors; 0 or an errno value. An
// existing non-directory gives 20.
int CxFilePathMakeDirs(const CxFilePathRecord* record, int permission);

}  // namespace fyrccl
