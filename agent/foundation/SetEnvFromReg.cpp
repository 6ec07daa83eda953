#include "foundation/SetEnvFromReg.h"

#include <cstring>

#include "foundation/OutsideFile.h"
#include "foundation/RegistryKey.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "win/sysinfo.h"

RAS1_UNIT("SetEnvFromReg");

namespace {

constexpr const char* kBase = "SOFTWARE\\Morvish";
constexpr DWORD kNameSize = 128;
constexpr DWORD kDataSize = 512;

// Reads the values of the "Environment" key the cursor is on.
void loadLevel(RegistryKey& key) {
  char name[kNameSize];
  // One byte more than the size handed out, so the text always ends.
  char data[kDataSize + 1] = {0};
  for (;;) {
    DWORD nameSize = kNameSize;
    DWORD dataSize = kDataSize;
    DWORD type = 0;
    int rc = key.EnumVals(name, &nameSize, reinterpret_cast<BYTE*>(data), &dataSize, &type, nullptr);
    if (rc == 4) {
      // Too long for the buffer: only this value is passed over. Ending the
      // level here would lose the values after it (VYDFILEPATH among them)
      // and start the agent on another command file.
      name[kNameSize - 1] = '\0';
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("SetEnvFromReg: value %s longer than %u bytes or name too long, value skipped", name,
                    static_cast<unsigned>(kDataSize));
      continue;
    }
    if (rc != 0) break;
    data[kDataSize] = '\0';
    const char* value = data;
    char expanded[kDataSize];
    if (type == REG_EXPAND_SZ) {
      DWORD needed = ExpandEnvironmentStrings(data, expanded, kDataSize);
      if (needed == 0 || needed > kDataSize) {
        RAS1_PRINTF("SetEnvFromReg: expansion of %s does not fit, value skipped", name);
        continue;
      }
      value = expanded;
    } else if (type != REG_SZ) {
      continue;
    }
    // setenv copies the text; a name it refuses (empty, or with "=") is
    // skipped. "NAME=" put into the environment removes NAME: an emptied
    // value takes the variable away (an inherited one, or one a lower level
    // set), so that its users fall back to their default rather than to an
    // empty host, cell or directory name.
    rc = BSS1_SetEnv(name, value[0] != '\0' ? value : nullptr);
    if (rc != 0)
      RAS1_PRINTF("SetEnvFromReg: cannot set %s, errno %d", name, rc);
    else if (RAS1_FLAGS() & RAS1_DETAIL)
      RAS1_PRINTF("SetEnvFromReg: %s=%s", name, value);
  }
}

}  // namespace

int SetEnvFromReg(const char* keyPath) {
  RAS1_ENTRY("SetEnvFromReg");
  RegistryKey key(HKEY_LOCAL_MACHINE, kBase);
  int rc = key.Position(keyPath);
  if (rc != 0) return rc;
  if (std::strcmp(keyPath, kBase) == 0) return 0;

  for (int level = 0; level < 100; ++level) {
    if (key.Position("Environment") == 0) {
      loadLevel(key);
      rc = key.Position("..");
      if (rc != 0) return rc;
    }
    rc = key.Position("..");
    if (rc != 0) return rc;
    char path[512];
    key.GetInfo(nullptr, nullptr, 0, path, sizeof path, nullptr, 0, nullptr);
    if (std::strcmp(path, kBase) == 0) return 0;
  }
  return 0;
}

std::string AgentDirectory(const std::string& vydPath) {
  std::string dir = vydPath;
  while (dir.size() > 1 && dir.back() == ' ') dir.pop_back();
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

std::string FindAgentCommandFile(bool normaliseVydPath, std::string* agentDir) {
  std::string file;
  std::string dir;
  {
    // Other threads read the environment meanwhile: copies taken, and the
    // write made, under the lock they read under; VYDPATH read and
    // rewritten as one step.
    win::EnvironmentLock envLock;
    std::string vydPath;
    if (!win::CopyEnvironmentVariable("VYDFILEPATH", &file) || file.empty()) {
      file.clear();
      if (win::CopyEnvironmentVariable("VYDPATH", &vydPath) && !vydPath.empty()) {
        dir = AgentDirectory(vydPath);
        if (normaliseVydPath) SetEnvironmentVariable("VYDPATH", dir.c_str());
      }
    }
  }
  if (agentDir != nullptr) *agentDir = dir;
  if (!file.empty() || dir.empty()) return file;
  for (const char* name : {"zb.cfg", "sample.txt"})
    if (CanReadOutsideFile((dir + name).c_str())) return dir + name;
  return "";
}
