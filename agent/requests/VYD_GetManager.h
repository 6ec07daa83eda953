// The manager record of the monitored queue manager for callers outside the
// collection thread (tables, the collection cycle after a pass).
#ifndef REQUESTS_VYD_GETMANAGER_H
#define REQUESTS_VYD_GETMANAGER_H

class VYD_GetManager_Data;

// Result codes of VYD_GetManager.
constexpr int kGetManagerOk = 0;
constexpr int kGetManagerUnknown = 1;   // no monitored queue manager of that name
constexpr int kGetManagerNoMemory = 2;  // logged with message 3

// Hands a freshly allocated copy of the manager record in *result (the
// caller frees it with VYD_FreeData1); *result is null on failure.
// `managerName` null, empty or blank means the monitored queue manager;
// otherwise it must name it (trailing blanks ignored). When `reparse` is 1,
// or the record holds no command level yet (not above 0), the record is first filled
// again from the last manager reply (command level, dead-letter queue).
// Takes the resource lock itself: the caller must not hold it.
int VYD_GetManager(const char* managerName, VYD_GetManager_Data** result, int reparse);

#endif  // REQUESTS_VYD_GETMANAGER_H
