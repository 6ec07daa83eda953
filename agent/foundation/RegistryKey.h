// A cursor over one registry key below a root key of the local machine. It
// remembers its path, its last operation and the last registry function
// with its status, and answers with small status codes:
//   0 done, 1 Open while a key is open, 2 Close with no key open,
//   3 no key open, 4 a caller's buffer or size too small (or more data),
//   5 bad argument (empty path, unknown root), 8 the registry call failed
//   (see GetInfo), 9 no more items (enumeration reset), 10 EnumVals while
//   sub-keys are enumerated, 11 EnumVals without a name size, 12 EnumVals
//   with a data buffer but no data size.
// Paths use "\" between levels; a path starting with "\" is taken from the
// root key, any other from the current key, and ".." is the parent.
#pragma once

#include <string>

#include "foundation/PZMemoryManager.h"
#include "win/types.h"

// Reads one text value below HKEY_LOCAL_MACHINE: `path` is "\", the key's
// levels separated by "\", then the value's name. Each level is opened with
// read access and its parent closed. True with the text in *value (up to its
// first NUL; *value untouched otherwise) when the value exists and is REG_SZ
// or REG_EXPAND_SZ (not expanded). A value of any other type counts as
// missing: its bytes are no name or path. So does an empty text: it names
// nothing, and taken as a name or a directory it would disable what it
// configures or point at the file-system root.
bool ReadLocalMachineText(const char* path, std::string* value);

class RegistryKey : public PZMemoryManager {
 public:
  static constexpr int kPathMax = 1024;
  static constexpr int kNameMax = 24;

  RegistryKey();
  // Opens `root` (0 for HKEY_LOCAL_MACHINE) and positions on `path` when
  // given; see Open.
  RegistryKey(HKEY root, const char* path = nullptr);
  // Closes the key when one is open.
  virtual ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens root HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or
  // HKEY_USERS (0: HKEY_LOCAL_MACHINE; others: 5), then Position(path) when
  // a path is given. 1 when a key is already open.
  int Open(HKEY root, const char* path = nullptr);
  // Closes the current and the root key. 2 with no key, 8 when the last close
  // failed, else 0.
  int Close();
  // Moves the cursor to `path` (absolute, relative or ".."). 3 without a key,
  // 5 for an empty path, 8 when the key cannot be opened (cursor unchanged).
  int Position(const char* path);
  // Next value of the current key, first to last. `nameSize`: in, the name
  // buffer's size; out, the name's length. `data`/`dataSize` may be null
  // (no data wanted). `type` may be null. `index` gets the value's index.
  // 0 done, 4 name or data too long (the value is passed over), 9 no more
  // values (the next call starts again), others as listed above.
  int EnumVals(char* name, DWORD* nameSize, BYTE* data, DWORD* dataSize, DWORD* type, int* index);
  // Copies the requested items; a null pointer skips the item. Texts are
  // cut to their buffer; 4 when a buffer has no usable size or is too small.
  int GetInfo(int* isOpen, char* lastOperation, int lastOperationSize, char* path, int pathSize,
              char* lastFunction, int lastFunctionSize, int* lastStatus) const;
  // Replaces `path` in place with "\" and the text before its last "\" (or
  // just "\"). The buffer must hold at least 2 characters.
  static void ParentPath(char* path);
  // Clears keys, path and enumeration; `full` also the recorded names and
  // status. Does not close anything.
  void Reset(int full);

 private:
  void recordCall(const char* function, LONG status);
  void setOperation(const char* operation);

  char path_[kPathMax + 1];          // current path below the root key
  HKEY key_;                         // current key, null when closed
  HKEY root_;                        // root handle opened by Open
  int enumMode_;                     // 0 none, 1 values, 2 sub-keys
  int enumIndex_;                    // next item of the enumeration
  char lastFunction_[kNameMax + 1];  // last registry function called
  int lastStatus_;                   // its result
  char lastOperation_[kNameMax + 1]; // last operation of this object
  REGSAM access_;                    // KEY_ALL_ACCESS
};
