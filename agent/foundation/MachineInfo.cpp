/*
 * Reports the machine's name and platform from the configuration and the system calls.
 * GetSystemName tries its sources in order and stops at the first that answers. GetZBMPlatform
 * turns the letter from GetZBMgrType into a number, and no state is kept here between calls.
 */
#include "foundation/MachineInfo.h"

#include <cstring>
#include <string>

#include "foundation/ConfigFacts.h"
#include "win/sysinfo.h"

namespace {

// Copies name into buffer like strncpy: NUL-padded, unterminated when full.
void CopyPadded(char* buffer, int length, const char* name) {
  std::size_t n = std::strlen(name);
  std::size_t len = static_cast<std::size_t>(length);
  std::memset(buffer, 0, len);
  // A 5-character name in a buffer of 8 leaves three NULs; one of 8 or more leaves none.
  std::memcpy(buffer, name, n < len ? n : len);
}

}  // namespace

void GetSystemName(char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return;
  if (ConfigFacts::FirstManagerRemote()) {
    CopyPadded(buffer, length, ConfigFacts::AgentName().c_str());
    return;
  }
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof computer;
  if (GetComputerNameA(computer, &size)) {
    CopyPadded(buffer, length, computer);
    return;
  }
  if (length >= 8) {
    std::memcpy(buffer, "UNKNOWN", 8);
  } else {
    // With length 4 the buffer holds "UNKN" and no terminator.
    std::memcpy(buffer, "UNKNOWN", static_cast<std::size_t>(length));
  }
}

void GetZBVersionID(char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

void GetZBMStartDateTime(const void*, char* date, char* time) {
  if (date != nullptr) date[0] = '\0';
  if (time != nullptr) time[0] = '\0';
}

char GetZBMgrType() {
  OSVERSIONINFOA info{};
  // GetVersionExA fails unless the structure's size is set first.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 'R';
  if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) return 'N';
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 'W';
  return 'R';
}

void GetZBMPlatform(std::int32_t* platform) {
  if (platform == nullptr) return;
  switch (GetZBMgrType()) {
    case 'N': *platform = 11; break;
    case 'W': *platform = 5; break;
    default: break;
  }
}
