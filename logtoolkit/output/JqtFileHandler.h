// The file handler "jqt_filehandler": writes each record to a log file and
// keeps the file below a size limit by rolling it into numbered backups
// (app.log, app1.log, app2.log ...). Its record, create, destroy, configure
// and file-name rules are shared with the multi-process file handler.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "CxError.h"
#include "CxFile.h"
#include "output/JqtFileWatch.h"

struct JqtObj;
struct JqtEvent;

namespace fyrccl {
struct JqtMPMutex;
}

// Private data of both file handlers.
struct JqtFileHandlerRecord {
    int file;                    // descriptor; -1 while closed
    uint8_t open;                // 1 while the file is open
    uint64_t size;               // bytes in the current file as last learned
    int32_t maxFileSize;         // limit in bytes; negative never rolls
    int32_t maxFiles;            // files kept, current one included
    char* fileName;              // owned; full name of the current file
    char* directory;             // owned
    char* baseName;              // owned; never ends in a digit of its own
    char* extension;             // owned, without the dot, or null
    char* encoding;              // owned; kept only (output is the process code page)
    int32_t filePermission;      // mode bits for new files
    int32_t dirPermission;       // mode bits for new directories
    uint8_t appending;           // 0 empties the file at every open
    uint8_t mutexCreated;        // multi-process: the named mutex is open
    int32_t mutexKey;            // multi-process: "MPFileSemKey"
    fyrccl::JqtMPMutex* mutex;   // multi-process: owned mapping of the mutex
    uint8_t logInternalErrs;     // kept only
    CxError nameError;           // why the name fields are empty: 'p' ENAMETOOLONG or ENOMEM, else success
    uint8_t rollChecked;         // multi-process: a roll left by a dead writer was looked for
    uint8_t identityKnown;       // fileDev/fileIno hold the open file's identity
    uint8_t endsTaken;           // sizes taken without reading the file since it was last read
    uint64_t fileDev;            // device and inode of the open file, taken at open
    uint64_t fileIno;
    fyrccl::JqtFileWatch watch;  // reports moves of the open file
};

namespace fyrccl {

// New record for "default.log" in the current directory, or null.
void* JqtFileHandlerCreate();
// Closes the file if open (no tail) and frees the record.
void JqtFileHandlerDestroy(void* record);
// The properties of both file handlers (see the handler documentation in the
// README); other names go to JqtHandlerConfigure. Every file property first
// closes the file (tail written); the next record opens it again.
void JqtFileHandlerConfigure(JqtObj* handler, const char* name);
// Opens the file, rolls it first when it reached its limit, writes the
// record, stores any failure in the event's error pair, then passes the
// event to the handler's listeners.
void JqtFileHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args);
// Makes sure the file is open and below its limit; the first failure.
CxError JqtFileHandlerOpen(JqtObj* handler);
// Slot form of JqtFileHandlerOpen.
void JqtFileHandlerOpenSlot(JqtObj* handler);
// Writes the formatter's tail when the file is open, then closes it.
void JqtFileHandlerClose(JqtObj* handler);

// Splits name into directory, base name and extension of the record and
// rebuilds its full name. "\" and "/" both separate; a relative name lives in
// the current directory. A null name or one longer than 260 characters
// leaves the fields cleared (nothing is written); a name that is too long,
// or one whose pieces found no memory, is kept as nameError, which every
// later open reports.
void JqtSplitFileName(const char* name, JqtFileHandlerRecord* record);
// directory "/" base [n] ["." extension]; n = 0 is the current file. Owned
// text, or null without a base name.
char* JqtBuildFileName(const char* directory, const char* baseName, int n, const char* extension);
// Moves the current file to backup 1, shifting backups 1..maxFiles-2 up by
// one and dropping the last. When the current file cannot be moved, returns
// that failure before any backup is touched.
CxError JqtRollFiles(JqtFileHandlerRecord* record);
// The lowest backup number from 1 to last under which nothing is found
// (not even a link), or 0 when every one of them names something: one look
// per backup that is there, whatever last is.
int JqtFirstMissingBackup(const JqtFileHandlerRecord* record, int last);

// Takes the device and inode of the record's open file, for
// JqtFileHandlerNamesOpenFile; right after every open.
void JqtFileHandlerRememberIdentity(JqtFileHandlerRecord* record);
// One look at the name: whether it still names the record's open file (a
// file moved, deleted or replaced by someone else is not), and when it does,
// its facts (size included) in *named.
bool JqtFileHandlerNamesOpenFile(JqtFileHandlerRecord* record, CxFileFactsRecord* named);

// Whether the record just written went into a file that someone else
// deleted after the look at its name: the watch reported a change and the
// open file has no name left. Asked only where the watch answers without a
// system call; the file is looked at only after such a report.
bool JqtFileHandlerWroteIntoDeletedFile(JqtFileHandlerRecord* record);

// Closes the open file, if any, without a tail, and forgets it.
void JqtFileHandlerCloseFile(JqtFileHandlerRecord* record);

// Whether `size`, learned from what the handlers wrote rather than read from
// the file, may stand for the file's size before this record: not for a
// size that calls for a roll (the file decides that), and not more than 16
// records in a row, so that bytes appended by a writer that does not tell
// the handlers (or a file emptied by one) are in the roll decision again
// after at most that many. Counts the records it allows; after a false the
// caller reads the file.
bool JqtFileHandlerTakeKnownSize(JqtFileHandlerRecord* record, uint64_t size);

// Whether size reached the limit; a negative limit is never reached, and an
// empty file is never full.
bool JqtFileHandlerIsFull(const JqtFileHandlerRecord* record, uint64_t size);

}  // namespace fyrccl
