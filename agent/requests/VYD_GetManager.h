// The manager record of the monitored queue manager for callers outside the
// collection thread (tables, the collection cycle after a pass).
#ifndef REQUESTS_VYD_GETMANAGER_H
#define REQUESTS_VYD_GETMANAGER_H

class VYD_GetManager_Data;

// Result codes of VYD_GetManager.
constexpr int kGetManagerOk = 0;
constexpr int kGetManagerUnknown = 1;   // no monitored queue manager of that name
constexpr int kGetManagerNoMemory = 2;  // after the fatal stop for lack of storage

// Hands a freshly allocated copy of the manager record in *result (the
// caller frees it with VYD_FreeData1); *result is null on failure.
// `managerName` null, empty or blank means the monitored queue manager;
// otherwise it must name it (trailing blanks ignored). With the resource
// lock free, the record is first filled from the latest manager reply when
// `reparse` is non-zero or no command level is known yet, and the version is
// derived once. With the lock busy nothing is parsed and the copy is the one
// the collection thread last published. Never waits for the lock.
int VYD_GetManager(const char* managerName, VYD_GetManager_Data** result, int reparse);

#endif  // REQUESTS_VYD_GETMANAGER_H
