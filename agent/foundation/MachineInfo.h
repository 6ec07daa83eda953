// The names of the machine and the fixed facts of the local queue-manager
// installation in this platform's form.
#ifndef FOUNDATION_MACHINEINFO_H
#define FOUNDATION_MACHINEINFO_H

#include <cstdint>

// The name under which the agent reports its system: the agent NAME when the
// first queue manager is REMOTE(YES), else the computer name, else
// "UNKNOWN". At most `length` characters; the rest of the buffer is filled
// with NULs, and there is no terminator when the name fills all of it.
void GetSystemName(char* buffer, int length);

// The queue manager's version id: the empty text on this platform.
void GetZBVersionID(char* buffer, int size);

// The queue manager's start date and time: both empty on this platform.
// The first argument is not read.
void GetZBMStartDateTime(const void* unused, char* date, char* time);

// 'N' for an NT-family system, 'W' for the old Windows family, 'R' for any
// other or when the version cannot be read.
char GetZBMgrType();

// Sets *platform to 11 (Windows NT) for 'N', 5 (Windows) for 'W'; 'R'
// leaves it unchanged.
void GetZBMPlatform(std::int32_t* platform);

#endif  // FOUNDATION_MACHINEINFO_H
