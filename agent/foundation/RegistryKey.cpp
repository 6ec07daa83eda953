/*
 * Serves the registry in two ways: an object that keeps a root handle and a current handle between
 * calls, and a free function that walks down to one text value with handles of its own. Open
 * obtains the root handle, Position swaps the current one for another, and EnumVals steps through
 * its values until a move, a close or the end resets the count. Along the way the object notes its
 * operation and the status of its registry calls, which GetInfo copies out, so a small return code
 * can be traced to its cause.
 */
#include "foundation/RegistryKey.h"

#include <cstring>
#include <string>
#include <vector>

#include "juv/ras1.h"
#include "win/registry.h"

RAS1_UNIT("RegistryKey");

namespace {

// Copies `text` into `buf` of `size` bytes, always terminated.
void copyText(char* buf, std::size_t size, const char* text) {
  // Without this, size - 1 would wrap round to a huge count.
  if (size == 0) return;
  std::strncpy(buf, text, size - 1);
  buf[size - 1] = '\0';
}

}  // namespace

RegistryKey::RegistryKey() : access_(KEY_ALL_ACCESS) {
  Reset(1);
  setOperation("Constructor");
}

RegistryKey::RegistryKey(HKEY root, const char* path) : access_(KEY_ALL_ACCESS) {
  // The handle members have no initialisers, so this must come before Open, which tests key_.
  Reset(1);
  setOperation("Constructor");
  Open(root, path);
}

RegistryKey::~RegistryKey() {
  setOperation("Destructor");
  if (key_ != nullptr) Close();
}

void RegistryKey::Reset(int full) {
  key_ = nullptr;
  root_ = nullptr;
  path_[0] = '\0';
  enumMode_ = 0;
  enumIndex_ = 0;
  if (full) {
    lastFunction_[0] = '\0';
    lastOperation_[0] = '\0';
    lastStatus_ = 0;
  }
}

void RegistryKey::recordCall(const char* function, LONG status) {
  copyText(lastFunction_, sizeof lastFunction_, function);
  lastStatus_ = static_cast<int>(status);
}

void RegistryKey::setOperation(const char* operation) {
  copyText(lastOperation_, sizeof lastOperation_, operation);
}

int RegistryKey::Open(HKEY root, const char* path) {
  setOperation("Open");
  if (key_ != nullptr) return 1;
  if (root == nullptr) root = HKEY_LOCAL_MACHINE;
  if (root != HKEY_CLASSES_ROOT && root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE &&
      root != HKEY_USERS)
    return 5;
  HKEY opened = nullptr;
  LONG rc = RegOpenKeyEx(root, nullptr, 0, access_, &opened);
  recordCall("RegOpenKeyEx", rc);
  if (rc != ERROR_SUCCESS) opened = nullptr;
  // Both members share one handle until Position moves; Close and Position compare them to tell
  // whether the current key has a handle of its own to close.
  key_ = opened;
  root_ = opened;
  path_[0] = '\0';
  if (path != nullptr) return Position(path);
  return 0;
}

int RegistryKey::Close() {
  setOperation("Close");
  if (key_ == nullptr) return 2;
  LONG rc = ERROR_SUCCESS;
  // The current key may be the root itself; close that handle once.
  if (key_ != root_) {
    rc = RegCloseKey(key_);
    recordCall("RegCloseKey", rc);
  }
  if (root_ != nullptr) {
    rc = RegCloseKey(root_);
    recordCall("RegCloseKey", rc);
  }
  // A partial reset keeps the recorded function and status, so GetInfo can still explain a failed
  // close.
  Reset(0);
  return rc == ERROR_SUCCESS ? 0 : 8;
}

// Expects the form path_ has, without a leading "\": "A\B" becomes "\A", and "A" or "" becomes
// "\". Only the empty text grows, by one character.
void RegistryKey::ParentPath(char* path) {
  std::string text(path);
  std::size_t last = text.rfind('\\');
  std::string parent(1, '\\');
  if (last != std::string::npos) parent.append(text, 0, last);
  std::memcpy(path, parent.c_str(), parent.size() + 1);
}

int RegistryKey::Position(const char* path) {
  setOperation("Position");
  if (key_ == nullptr) return 3;
  if (path == nullptr || *path == '\0') return 5;

  char target[kPathMax + 2];
  copyText(target, sizeof target, path);
  // The parent is turned into an absolute path and opened from the root: at "A\B", ".." becomes
  // "\A", which opens "A". At the root it becomes "\", so the cursor stays there.
  if (std::strcmp(target, "..") == 0) {
    copyText(target, sizeof target, path_);
    ParentPath(target);
  }

  HKEY base;
  const char* sub;
  std::string newPath;
  if (target[0] == '\\') {
    base = root_;
    sub = target + 1;
    newPath = sub;
  } else {
    base = key_;
    sub = target;
    newPath = path_;
    // At the root path_ is empty and gets no separator: moving to "A" and then "B" gives "A", then
    // "A\B".
    if (!newPath.empty()) newPath += '\\';
    newPath += target;
  }
  if (newPath.size() > static_cast<std::size_t>(kPathMax)) newPath.resize(kPathMax);

  // The new key is opened before the old one is let go, so a failure leaves the cursor where it
  // was.
  HKEY opened = nullptr;
  LONG rc = RegOpenKeyEx(base, sub, 0, access_, &opened);
  recordCall("RegOpenKeyEx", rc);
  if (rc != ERROR_SUCCESS) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Position %s failed, status %d", target, static_cast<int>(rc));
    return 8;
  }
  HKEY previous = key_;
  key_ = opened;
  copyText(path_, sizeof path_, newPath.c_str());
  // An enumeration belongs to the key it started on.
  enumMode_ = 0;
  enumIndex_ = 0;
  // The root handle stays open, since absolute paths and ".." start from it.
  if (previous != root_) {
    rc = RegCloseKey(previous);
    recordCall("RegCloseKey", rc);
  }
  return rc == ERROR_SUCCESS ? 0 : 8;
}

int RegistryKey::EnumVals(char* name, DWORD* nameSize, BYTE* data, DWORD* dataSize, DWORD* type, int* index) {
  setOperation("EnumVals");
  if (key_ == nullptr) return 3;
  if (enumMode_ == 2) return 10;
  if (enumMode_ == 0) {
    enumMode_ = 1;
    enumIndex_ = 0;
  }
  if (nameSize == nullptr || *nameSize == 0 || name == nullptr) return 11;
  std::memset(name, 0, *nameSize);
  if (data != nullptr) {
    if (dataSize == nullptr || *dataSize == 0) return 12;
    std::memset(data, 0, *dataSize);
  }
  LONG rc = RegEnumValue(key_, static_cast<DWORD>(enumIndex_), name, nameSize, nullptr, type, data,
                         data != nullptr ? dataSize : nullptr);
  recordCall("RegEnumValue", rc);
  if (index != nullptr) *index = enumIndex_;
  // Counted on whatever the result, so a value too long for the buffers is not met again;
  // loadLevel relies on this when it continues after a 4. With three values the calls report index
  // 0, 1 and 2, then 9 with index 3, and the next call starts at 0.
  ++enumIndex_;
  switch (rc) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_MORE_DATA:
      return 4;
    case ERROR_NO_MORE_ITEMS:
      enumMode_ = 0;
      enumIndex_ = 0;
      return 9;
    default:
      return 8;
  }
}

// Leaves the recorded operation alone, so asking does not disturb the answer.
int RegistryKey::GetInfo(int* isOpen, char* lastOperation, int lastOperationSize, char* path, int pathSize,
                         char* lastFunction, int lastFunctionSize, int* lastStatus) const {
  int rc = 0;
  if (isOpen != nullptr) *isOpen = key_ != nullptr ? 1 : 0;
  struct Item {
    char* buf;
    int size;
    const char* text;
  } items[] = {{lastOperation, lastOperationSize, lastOperation_},
               {path, pathSize, path_},
               {lastFunction, lastFunctionSize, lastFunction_}};
  for (const Item& it : items) {
    if (it.buf == nullptr) continue;
    if (it.size <= 0) {
      rc = 4;
      continue;
    }
    copyText(it.buf, static_cast<std::size_t>(it.size), it.text);
    // The terminator needs a byte too: "Open" fits 5 bytes, while 4 give "Ope" and status 4. The
    // remaining items are still copied.
    if (std::strlen(it.text) >= static_cast<std::size_t>(it.size)) rc = 4;
  }
  if (lastStatus != nullptr) *lastStatus = lastStatus_;
  return rc;
}

bool ReadLocalMachineText(const char* path, std::string* value) {
  if (path == nullptr || path[0] != '\\' || value == nullptr) return false;
  const char* last = std::strrchr(path, '\\');
  // For "\A\B\Name" this is "A\B", and the value name is "Name".
  const std::string keyPath(path + 1, last);
  const char* valueName = last + 1;
  HKEY key = HKEY_LOCAL_MACHINE;
  std::size_t start = 0;
  while (start < keyPath.size()) {
    std::size_t end = keyPath.find('\\', start);
    if (end == std::string::npos) end = keyPath.size();
    const std::string level = keyPath.substr(start, end - start);
    start = end + 1;
    // Doubled separators leave empty levels, which are passed over.
    if (level.empty()) continue;
    HKEY child = nullptr;
    LONG rc = RegOpenKeyEx(key, level.c_str(), 0, KEY_READ, &child);
    // Closed before the result is looked at, so a level that fails to open leaves no handle
    // behind. The predefined root was not opened here and is not closed.
    if (key != HKEY_LOCAL_MACHINE) RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    key = child;
  }
  bool found = false;
  // The value may be set anew between the size and the read: a longer one
  // is asked for again, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    // Registry text may be stored without its terminator; the extra zero byte ends it in any case.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    DWORD got = size;
    LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
    // The value grew after its size was asked for; the next attempt asks afresh, and after four
    // the value counts as not found.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // Cleared rather than deleted, an empty text is as good as none.
      found = buffer[0] != '\0';
      if (found) value->assign(buffer.data());
    } else if (rc == ERROR_SUCCESS && (RAS1_FLAGS() & RAS1_ERROR)) {
      RAS1_PRINTF("Registry value %s is of type %u, not text: ignored", path, static_cast<unsigned>(type));
    }
    break;
  }
  if (key != HKEY_LOCAL_MACHINE) RegCloseKey(key);
  return found;
}
