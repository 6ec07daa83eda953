// The registry calls, over an in-memory store loaded from a text file in the
// regedit export format.
//
// The file is named by the environment variable VYD_REGISTRY_FILE and read
// the first time any registry call runs (no variable or no file: an empty
// store; so is a file that another user owns or that others may write, as
// nobody but its user may change a hive). Format, one item a line:
//   Windows Registry Editor Version 5.00        (optional header)
//   ; comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]       (section: creates the key)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]          (deletes the key and below)
//   "name"="text"         REG_SZ; \\ and \" are the escapes in names and texts
//   @="text"              the key's default (unnamed) value
//   "n"=dword:0000000a    REG_DWORD (hexadecimal)
//   "n"=hex:01,02,ff      REG_BINARY; a line ending in "\" continues
//   "n"=hex(2):25,00,..   REG_EXPAND_SZ as UTF-16LE bytes (also hex(1), hex(7))
//   "n"=hex(N):..         any other type, raw bytes
//   "n"=expand:"%X%\y"    REG_EXPAND_SZ, readable form (not regedit's)
//   "n"=-                 deletes the value
// Roots: HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),
// HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).
// A file in UTF-16LE with a byte-order mark (as regedit writes) is accepted.
// Key and value names compare case-insensitively (ASCII); value names may
// contain backslashes. A section naming a key more than 512 levels below its
// root (deeper than Windows keeps) is skipped with its values. Texts are handed out as UTF-8 (the "A" interface).
// Writes change only the store in memory until registry_save is called.
// Every call is thread-safe. Results are status codes (ERROR_*); the thread's
// last error is not changed.
// A handle keeps the rights it was opened or created with (generic rights
// mapped as for keys); a call that needs a right the handle lacks gives
// ERROR_ACCESS_DENIED: reading values (RegQueryValueEx, RegEnumValue)
// needs KEY_QUERY_VALUE, RegEnumKeyEx KEY_ENUMERATE_SUB_KEYS, changing values
// (RegSetValueEx, RegDeleteValue) KEY_SET_VALUE, and RegCreateKeyEx
// KEY_CREATE_SUB_KEY on `key` when it makes a key. Predefined root keys
// carry every right.
#pragma once

#include <string>

#include "win/types.h"

namespace win {

// Replaces the store with the contents of `path`. False when the file cannot
// be read (the store is then empty). Lines that cannot be parsed are skipped.
// Open key handles become invalid.
bool registry_load(const std::string& path);
// As registry_load, from text in memory.
void registry_load_text(const std::string& text);
// Empties the store (and stops the first call from reading VYD_REGISTRY_FILE).
void registry_reset();
// Writes the whole store to `path` in the format above, replacing the file
// in one step (a concurrent reader sees the old file or the new one; the
// file keeps its permissions). False on an I/O error or when `path` names
// something other than a regular file. The whole store is written: changes
// another process saved since this one loaded are overwritten.
bool registry_save(const std::string& path);

}  // namespace win

// Opens `sub_key` below `key` (NULL or "" opens a new handle to `key` itself).
// ERROR_FILE_NOT_FOUND when a level is missing, ERROR_INVALID_HANDLE for a
// bad `key`. The handle is closed with RegCloseKey.
LONG RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
// Opens or creates `sub_key` (and missing levels); *disposition gets
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. A name holding a carriage
// return or line feed cannot be kept in the file: ERROR_INVALID_PARAMETER;
// so is a key that would lie more than 512 levels below its root.
LONG RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM desired,
                    LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);
// Reads value `name` (NULL or "": the default value). With data NULL and
// size given: stores the size in bytes and returns ERROR_SUCCESS. With a
// buffer smaller than the value: ERROR_MORE_DATA and the needed size in
// *size. Missing value: ERROR_FILE_NOT_FOUND. Strings include their NUL in
// the size.
LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Value number `index` of the key, in the order the values were added.
// *name_chars: in, the buffer size in characters; out, the name length
// without its NUL. A name that does not fit, or data that does not fit
// (needed size then in *data_size), gives ERROR_MORE_DATA. Past the last
// value: ERROR_NO_MORE_ITEMS.
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD data_size);
// Sub-key number `index`, in case-insensitive alphabetical order; the name
// and class as for RegEnumValue (the class is always empty).
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved, LPSTR class_name,
                  LPDWORD class_chars, PFILETIME last_write);
// Sets value `name` (NULL or "": the default value). A name holding a
// carriage return or line feed: ERROR_INVALID_PARAMETER, as for keys.
LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, LPCSTR name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKey(HKEY key, LPCSTR sub_key);
// Closes a handle; predefined root keys are accepted and stay usable.
LONG RegCloseKey(HKEY key);

inline LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result) {
  return RegOpenKeyEx(key, sub_key, options, desired, result);
}
inline LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options,
                            REGSAM desired, LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition) {
  return RegCreateKeyEx(key, sub_key, reserved, class_name, options, desired, sa, result, disposition);
}
inline LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return RegQueryValueEx(key, name, reserved, type, data, size);
}
inline LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD data_size) {
  return RegEnumValue(key, index, name, name_chars, reserved, type, data, data_size);
}
inline LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                          LPSTR class_name, LPDWORD class_chars, PFILETIME last_write) {
  return RegEnumKeyEx(key, index, name, name_chars, reserved, class_name, class_chars, last_write);
}
inline LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return RegSetValueEx(key, name, reserved, type, data, size);
}
inline LONG RegDeleteValueA(HKEY key, LPCSTR name) { return RegDeleteValue(key, name); }
inline LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) { return RegDeleteKey(key, sub_key); }
