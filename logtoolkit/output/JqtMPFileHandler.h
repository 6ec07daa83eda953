// The multi-process file handler "jqt_multiproc_filehandler": several
// processes append to one log file. Every size check, roll-over and write is
// serialised across processes by the named mutex of "MPFileSemKey". Other
// processes keep the file open, so a roll copies the current file to
// backup 1 and empties it in place instead of renaming it. Record,
// properties, create, destroy and configure are the file handler's.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "CxError.h"
#include "output/JqtMPMutex.h"

struct JqtObj;
struct JqtEvent;
struct JqtFileHandlerRecord;

namespace fyrccl {

// Creates or opens the named mutex of the record's key (once per handler; a
// later key change keeps the first mutex). The failure in *error.
bool JqtMPCreateMutex(JqtFileHandlerRecord* record, CxError* error);
// Waits for the mutex (see JqtMPSetLockWaitMillis). kOwned and kAbandoned
// mean the caller holds it and must call JqtMPUnlock.
JqtMPLockOutcome JqtMPLock(JqtFileHandlerRecord* record);
void JqtMPUnlock(JqtFileHandlerRecord* record);
// Releases this handler's hold on the mutex (record destruction).
void JqtMPDestroyMutex(JqtFileHandlerRecord* record);
// How long JqtMPLock waits; 10000 ms unless a test shortens it.
void JqtMPSetLockWaitMillis(int32_t millis);
int32_t JqtMPGetLockWaitMillis();

// Opens the file for appending once the mutex exists; the first failure.
CxError JqtMPFileHandlerOpen(JqtObj* handler);
void JqtMPFileHandlerOpenSlot(JqtObj* handler);
// Writes the record under the mutex, rolling first when the file reached
// its limit. A record that cannot be written leaves its failure in the
// event's error pair. Events reach the handler's listeners only while the
// file is open.
void JqtMPFileHandlerPublish(JqtObj* handler, JqtEvent* event, va_list args);
// Closes the file; no tail.
void JqtMPFileHandlerClose(JqtObj* handler);

// Under the mutex: copies the current file completely to "<backup 1>.rolling"
// and commits the copy by renaming it "<backup 1>.rolled"; then empties the
// current file, shifts older backups up by one (dropping the last) and names
// the copy backup 1. A failed copy leaves the current file and every backup
// as they were. A roll left unfinished is finished first.
CxError JqtMPRollFiles(JqtFileHandlerRecord* record);
// Under the mutex: finishes a committed roll that a writer left (killed at
// any step after the commit) and drops an uncommitted copy. Success when
// there was nothing to do.
CxError JqtMPFinishRoll(JqtFileHandlerRecord* record);

}  // namespace fyrccl
