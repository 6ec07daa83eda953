#include "win/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <unicode/ustring.h>

#include "win/regular_file.h"
#include "win/sysinfo.h"

namespace {

// A registry file larger than this is refused rather than read in part.
constexpr size_t kMaxFileBytes = 64u << 20;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char x = lower(a[i]), y = lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

struct Value {
  std::string name;  // "" is the default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool removed = false;  // erased while a file is read; see Key::compact
};

// Windows keeps a registry tree at most this many levels deep. The limit
// also bounds the recursion of removing, saving and freeing a tree, which a
// damaged file nesting keys ten thousands deep would otherwise overflow.
constexpr int kMaxDepth = 512;

struct Key {
  std::string name;
  int depth = 0;         // levels below its root; a root is 0
  bool deleted = false;  // handles to a deleted key report ERROR_KEY_DELETED
  std::map<std::string, std::shared_ptr<Key>, CaseLess> subkeys;
  std::vector<Value> values;  // in the order added
  // Position in `values` of each name. A name is looked up for every value
  // a file sets: a scan of the list would make a key of many values load in
  // time that grows with their square.
  std::map<std::string, size_t, CaseLess> positions;

  Value* find_value(const std::string& n) {
    auto it = positions.find(n);
    return it == positions.end() ? nullptr : &values[it->second];
  }
  // Adds `v`, or replaces the value of its name (keeping that value's place
  // and, with `keep_name`, the name as first written).
  void set_value(Value v, bool keep_name) {
    if (Value* old = find_value(v.name)) {
      if (keep_name) v.name = std::move(old->name);
      *old = std::move(v);
      return;
    }
    positions.emplace(v.name, values.size());
    values.push_back(std::move(v));
  }
  // Marks the value of name `n` removed; false when there is none. It stays
  // in `values` until compact(), so that a file removing many values
  // does not move the rest once for each.
  bool erase_value(const std::string& n) {
    auto it = positions.find(n);
    if (it == positions.end()) return false;
    values[it->second].removed = true;
    positions.erase(it);
    return true;
  }
  // Drops the values marked removed.
  void compact() {
    values.erase(std::remove_if(values.begin(), values.end(), [](const Value& v) { return v.removed; }),
                 values.end());
    positions.clear();
    for (size_t i = 0; i < values.size(); ++i) positions.emplace(values[i].name, i);
  }
};
using KeyPtr = std::shared_ptr<Key>;

struct RootName {
  const char* long_name;
  const char* short_name;
  uintptr_t handle;
};
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", 0x80000000u}, {"HKEY_CURRENT_USER", "HKCU", 0x80000001u},
    {"HKEY_LOCAL_MACHINE", "HKLM", 0x80000002u}, {"HKEY_USERS", "HKU", 0x80000003u},
    {"HKEY_CURRENT_CONFIG", "HKCC", 0x80000005u},
};
constexpr size_t kRootCount = sizeof(kRoots) / sizeof(kRoots[0]);

struct Store {
  std::mutex lock;
  bool loaded = false;  // VYD_REGISTRY_FILE was consulted (or a test seeded us)
  KeyPtr roots[kRootCount];
  struct OpenKey {
    KeyPtr key;
    REGSAM access;  // rights the handle was opened with (specific KEY_* bits)
  };
  std::unordered_map<uintptr_t, OpenKey> handles;
  uintptr_t next_handle = 0x2000;

  void clear() {
    for (size_t i = 0; i < kRootCount; ++i) {
      roots[i] = std::make_shared<Key>();
      roots[i]->name = kRoots[i].long_name;
    }
    handles.clear();
  }
};

Store& store() {
  static Store* s = [] {
    auto* st = new Store;
    st->clear();
    return st;
  }();
  return *s;
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The key at `path` below `key`; with `create`, missing levels are made.
// Null when a level is missing, or when making it would nest keys deeper
// than kMaxDepth (then nothing is made).
KeyPtr walk(KeyPtr key, const std::string& path, bool create, bool* created) {
  const auto parts = split_path(path);
  // No key so deep exists, so nothing is lost by not looking.
  if (key->depth + static_cast<long>(parts.size()) > kMaxDepth) return nullptr;
  for (const auto& part : parts) {
    auto it = key->subkeys.find(part);
    if (it == key->subkeys.end()) {
      if (!create) return nullptr;
      auto k = std::make_shared<Key>();
      k->name = part;
      k->depth = key->depth + 1;
      it = key->subkeys.emplace(part, k).first;
      if (created) *created = true;
    }
    key = it->second;
  }
  return key;
}

// --- Text format --------------------------------------------------------------

// Text values are UTF-8 inside and UTF-16LE in the file. Both directions go
// through ICU: a byte sequence that is not valid UTF-8 (or an unpaired
// surrogate) becomes U+FFFD on its own and never swallows the bytes after it,
// so a file that was saved once reads back and saves again unchanged.
std::string utf16le_to_utf8(const std::vector<BYTE>& bytes) {
  std::vector<UChar> units(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<UChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  if (units.empty()) return "";
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr,
                     &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return "";
  std::string out(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, &needed, units.data(), static_cast<int32_t>(units.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) return "";
  return out;
}

std::vector<BYTE> utf8_to_utf16le(const std::string& s) {
  if (s.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strFromUTF8WithSub(nullptr, 0, &needed, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::vector<UChar> units(static_cast<size_t>(needed));
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), needed, &needed, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return {};
  std::vector<BYTE> out;
  out.reserve(units.size() * 2);
  for (UChar u : units) {
    out.push_back(static_cast<BYTE>(u & 0xFF));
    out.push_back(static_cast<BYTE>(u >> 8));
  }
  return out;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing
// quote. False when it is not terminated.
bool parse_quoted(const std::string& s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < s.size() && (s[pos] == '\\' || s[pos] == '"')) c = s[pos++];
    out += c;
  }
  return false;
}

bool parse_hex_bytes(const std::string& s, std::vector<BYTE>& out) {
  out.clear();
  std::string digits;
  auto flush = [&]() -> bool {
    if (digits.empty()) return true;
    if (digits.size() > 2) return false;
    out.push_back(static_cast<BYTE>(std::strtoul(digits.c_str(), nullptr, 16)));
    digits.clear();
    return true;
  };
  for (char c : s) {
    if (c == ',') {
      if (!flush()) return false;
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != ' ' && c != '\t' && c != '\\') {
      return false;
    }
  }
  return flush();
}

std::vector<BYTE> sz_bytes(const std::string& text) {
  std::vector<BYTE> d(text.begin(), text.end());
  d.push_back(0);
  return d;
}

// Parses the data after '='; false for a malformed item.
bool parse_data(const std::string& s, Value& v) {
  size_t pos = 0;
  std::string text;
  if (!s.empty() && s[0] == '"') {
    if (!parse_quoted(s, pos, text)) return false;
    v.type = REG_SZ;
    v.data = sz_bytes(text);
    return true;
  }
  auto starts = [&](const char* p) { return s.compare(0, std::strlen(p), p) == 0; };
  if (starts("dword:")) {
    std::string hex = s.substr(6);
    if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    DWORD x = static_cast<DWORD>(std::strtoul(hex.c_str(), nullptr, 16));
    v.type = REG_DWORD;
    v.data = {static_cast<BYTE>(x), static_cast<BYTE>(x >> 8), static_cast<BYTE>(x >> 16), static_cast<BYTE>(x >> 24)};
    return true;
  }
  if (starts("expand:")) {
    pos = 7;
    if (!parse_quoted(s, pos, text)) return false;
    v.type = REG_EXPAND_SZ;
    v.data = sz_bytes(text);
    return true;
  }
  if (starts("hex:")) {
    v.type = REG_BINARY;
    return parse_hex_bytes(s.substr(4), v.data);
  }
  if (starts("hex(")) {
    size_t close = s.find("):");
    if (close == std::string::npos) return false;
    char* end = nullptr;
    std::string num = s.substr(4, close - 4);
    v.type = static_cast<DWORD>(std::strtoul(num.c_str(), &end, 16));
    if (num.empty() || *end != '\0') return false;
    if (!parse_hex_bytes(s.substr(close + 2), v.data)) return false;
    // Text types travel as UTF-16LE in the file; callers get UTF-8.
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
      std::string u = utf16le_to_utf8(v.data);
      v.data.assign(u.begin(), u.end());
    }
    return true;
  }
  return false;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

KeyPtr root_for_section(Store& st, const std::string& path, std::string& rest) {
  size_t slash = path.find('\\');
  std::string root = path.substr(0, slash);
  rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  for (size_t i = 0; i < kRootCount; ++i)
    if (iequal(root, kRoots[i].long_name) || iequal(root, kRoots[i].short_name)) return st.roots[i];
  return nullptr;
}

// True for a value line whose data is hexadecimal ("name"=hex... or
// @=hex...), judged after the name so that a name or text holding "=hex"
// never counts.
bool is_hex_item(const std::string& line) {
  size_t pos = 0;
  std::string name;
  if (!line.empty() && line[0] == '@') pos = 1;
  else if (!parse_quoted(line, pos, name)) return false;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return line.compare(pos, 3, "hex") == 0;
}

void mark_deleted(Key& k) {
  k.deleted = true;
  for (auto& [n, sub] : k.subkeys) mark_deleted(*sub);
}

void parse_text(Store& st, std::string text) {
  // Regedit writes UTF-16LE with a byte-order mark.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
    text = utf16le_to_utf8(std::vector<BYTE>(text.begin() + 2, text.end()));
  } else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.erase(0, 3);
  }
  std::istringstream in(text);
  std::string raw;
  KeyPtr current;
  std::vector<KeyPtr> erased;  // keys that values were removed from
  while (std::getline(in, raw)) {
    std::string line = trim(raw);
    // Hexadecimal data continues on the next line after a trailing backslash;
    // a text that merely ends in one (or mentions "=hex") does not.
    while (!line.empty() && line.back() == '\\' && is_hex_item(line) && std::getline(in, raw)) {
      line.pop_back();
      line += trim(raw);
    }
    if (line.empty() || line[0] == ';' || line == "REGEDIT4" || line.rfind("Windows Registry Editor", 0) == 0)
      continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      if (close == std::string::npos) {
        current = nullptr;
        continue;
      }
      std::string path = line.substr(1, close - 1);
      bool remove = !path.empty() && path[0] == '-';
      if (remove) path.erase(0, 1);
      std::string rest;
      KeyPtr root = root_for_section(st, path, rest);
      current = nullptr;
      if (!root) continue;
      if (!remove) {
        current = walk(root, rest, true, nullptr);
        continue;
      }
      auto parts = split_path(rest);
      if (parts.empty()) continue;
      std::string leaf = parts.back();
      parts.pop_back();
      std::string parent_path;
      for (auto& p : parts) parent_path += p + "\\";
      if (KeyPtr parent = walk(root, parent_path, false, nullptr)) {
        auto it = parent->subkeys.find(leaf);
        if (it != parent->subkeys.end()) {
          mark_deleted(*it->second);
          parent->subkeys.erase(it);
        }
      }
      continue;
    }
    if (!current) continue;
    Value v;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!parse_quoted(line, pos, v.name)) {
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    std::string data = trim(line.substr(pos + 1));
    if (data == "-") {
      if (current->erase_value(v.name)) erased.push_back(current);
      continue;
    }
    if (!parse_data(data, v)) continue;
    current->set_value(std::move(v), false);
  }
  for (const KeyPtr& k : erased)
    if (k->positions.size() != k->values.size()) k->compact();
}

// Reads the registry file at `path` into `text`; false when it cannot be
// read or is larger than kMaxFileBytes (refused rather than read in part).
// The file stands for hives that only their user (HKCU) or an administrator
// (HKLM) may change: one that another user owns or that others may write
// could hand this process their values (a server domain, a library path),
// so it is not read.
bool read_file(const std::string& path, std::string* text) {
  const int rc = win::ReadProtectedFile(path.c_str(), kMaxFileBytes, text);
  // Said once (a store is loaded once): a site whose file another tool wrote
  // with other rights should learn why its settings are not seen.
  if (rc == EPERM || rc == EACCES)
    std::fprintf(stderr, "registry file %s not read: %s\n", path.c_str(),
                 rc == EPERM ? "another user owns it" : "others may write it");
  return rc == 0;
}

void ensure_loaded(Store& st) {
  if (st.loaded) return;
  st.loaded = true;
  std::string path;
  if (!win::CopyEnvironmentVariable("VYD_REGISTRY_FILE", &path) || path.empty()) return;
  std::string text;
  if (read_file(path, &text)) parse_text(st, text);
}

// Replaces the file at `path` by `text` as one step: the text goes to a new
// file beside it, which is then renamed over it. A reader (another process
// loading the registry) sees the earlier file or the new one, never a cut
// one, and a failed write leaves the earlier file as it was. The file keeps
// its permissions (less write access for others and set-id bits); a
// symbolic link of this user's or root's keeps pointing at the file it
// names, and one another user planted is refused rather than followed into
// a file of their choosing. A path that names something other than a
// regular file is refused.
bool write_whole_file(const std::string& path, const std::string& text) {
  std::string target = path;
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (win::IsLinkOfAnotherUser(path.c_str())) {
      errno = EPERM;
      return false;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  mode_t mode = 0644;
  if (int rc = win::ReplacementMode(target.c_str(), 0644, &mode)) {
    errno = rc;
    return false;
  }
  return win::ReplaceWhole(target, text.data(), text.size(), mode);
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string hex_list(const std::vector<BYTE>& data) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

void save_key(std::ostream& out, const Key& k, const std::string& path) {
  out << "\r\n[" << path << "]\r\n";
  for (const auto& v : k.values) {
    if (v.name.empty()) out << "@=";
    else out << '"' << escape(v.name) << "\"=";
    bool terminated = !v.data.empty() && v.data.back() == 0;
    // A quoted text stays on its line: one with a line break inside goes out
    // as hex(1) like one with an inner terminator.
    if (v.type == REG_SZ && terminated && std::memchr(v.data.data(), 0, v.data.size() - 1) == nullptr &&
        std::find_if(v.data.begin(), v.data.end(), [](BYTE b) { return b == '\r' || b == '\n'; }) == v.data.end()) {
      out << "\"" << escape(std::string(v.data.begin(), v.data.end() - 1)) << "\"";
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x",
                    static_cast<unsigned>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | v.data[3] << 24));
      out << buf;
    } else if (v.type == REG_BINARY) {
      out << "hex:" << hex_list(v.data);
    } else {
      std::vector<BYTE> bytes = v.data;
      if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ)
        bytes = utf8_to_utf16le(std::string(v.data.begin(), v.data.end()));
      char buf[16];
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
      out << buf << hex_list(bytes);
    }
    out << "\r\n";
  }
  for (const auto& [n, sub] : k.subkeys) save_key(out, *sub, path + "\\" + sub->name);
}

// The specific key rights that `desired` asks for: generic rights and
// MAXIMUM_ALLOWED mapped as Windows maps them for keys.
REGSAM key_rights(REGSAM desired) {
  constexpr REGSAM kMaximumAllowed = 0x02000000u;
  constexpr REGSAM kSpecific = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
                               KEY_NOTIFY | KEY_CREATE_LINK;
  REGSAM rights = desired & kSpecific;
  if (desired & (GENERIC_READ | GENERIC_EXECUTE)) rights |= KEY_READ & kSpecific;
  if (desired & GENERIC_WRITE) rights |= KEY_WRITE & kSpecific;
  if (desired & (GENERIC_ALL | kMaximumAllowed)) rights |= kSpecific;
  return rights;
}

// Resolves a handle under the store lock: a root, or an open key. `needed`
// are the KEY_* rights the operation takes; a handle opened without them
// gives ERROR_ACCESS_DENIED, so a caller that asks for read access and then
// writes fails here as it would on Windows. Root handles carry every right.
LONG resolve(Store& st, HKEY h, KeyPtr& out, REGSAM needed = 0) {
  ensure_loaded(st);
  uintptr_t value = reinterpret_cast<uintptr_t>(h);
  for (size_t i = 0; i < kRootCount; ++i)
    if (kRoots[i].handle == value) {
      out = st.roots[i];
      return ERROR_SUCCESS;
    }
  auto it = st.handles.find(value);
  if (it == st.handles.end()) return ERROR_INVALID_HANDLE;
  if (it->second.key->deleted) return ERROR_KEY_DELETED;
  if ((it->second.access & needed) != needed) return ERROR_ACCESS_DENIED;
  out = it->second.key;
  return ERROR_SUCCESS;
}

HKEY new_handle(Store& st, KeyPtr k, REGSAM desired) {
  uintptr_t value = st.next_handle;
  st.next_handle += 4;
  st.handles.emplace(value, Store::OpenKey{std::move(k), key_rights(desired)});
  return reinterpret_cast<HKEY>(value);
}

// Copies `name` into a caller's character buffer as RegEnum* do.
LONG put_name(const std::string& name, LPSTR buf, LPDWORD chars) {
  if (buf == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(buf, name.c_str(), name.size() + 1);
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data to a caller's buffer: size query, short buffer, copy.
LONG put_data(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = v.type;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  if (size == nullptr) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(v.data.size());
  if (data == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, v.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

std::string value_name(LPCSTR name) { return name ? name : ""; }

// A key or value name is written on one line of the registry file; a line
// break inside one would end it there and let the rest read back as a line
// of its own (a section, another value).
bool storable_name(const char* name) { return name == nullptr || std::strpbrk(name, "\r\n") == nullptr; }

}  // namespace

namespace win {

bool registry_load(const std::string& path) {
  std::string text;
  bool read = read_file(path, &text);
  Store& st = store();
  std::lock_guard<std::mutex> lk(st.lock);
  st.clear();
  st.loaded = true;
  if (!read) return false;
  parse_text(st, text);
  return true;
}

void registry_load_text(const std::string& text) {
  Store& st = store();
  std::lock_guard<std::mutex> lk(st.lock);
  st.clear();
  st.loaded = true;
  parse_text(st, text);
}

void registry_reset() {
  Store& st = store();
  std::lock_guard<std::mutex> lk(st.lock);
  st.clear();
  st.loaded = true;
}

bool registry_save(const std::string& path) {
  Store& st = store();
  std::ostringstream out;
  {
    std::lock_guard<std::mutex> lk(st.lock);
    ensure_loaded(st);
    out << "Windows Registry Editor Version 5.00\r\n";
    for (size_t i = 0; i < kRootCount; ++i)
      for (const auto& [n, sub] : st.roots[i]->subkeys)
        save_key(out, *sub, std::string(kRoots[i].long_name) + "\\" + sub->name);
  }
  return write_whole_file(path, out.str());
}

}  // namespace win

LONG RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr base;
    if (LONG rc = resolve(st, key, base); rc != ERROR_SUCCESS) return rc;
    KeyPtr k = walk(base, value_name(sub_key), false, nullptr);
    if (!k) return ERROR_FILE_NOT_FOUND;
    *result = new_handle(st, std::move(k), desired);
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES,
                    PHKEY result, LPDWORD disposition) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (result == nullptr || sub_key == nullptr || !storable_name(sub_key)) return ERROR_INVALID_PARAMETER;
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr base;
    if (LONG rc = resolve(st, key, base); rc != ERROR_SUCCESS) return rc;
    bool created = false;
    KeyPtr k = walk(base, sub_key, false, nullptr);
    if (!k) {
      // Only a key that is made needs the right to make keys below `key`.
      KeyPtr checked;
      if (LONG rc = resolve(st, key, checked, KEY_CREATE_SUB_KEY); rc != ERROR_SUCCESS) return rc;
      k = walk(base, sub_key, true, &created);
      if (!k) return ERROR_INVALID_PARAMETER;  // deeper than a registry tree goes
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(st, std::move(k), desired);
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr k;
    if (LONG rc = resolve(st, key, k, KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    const Value* v = k->find_value(value_name(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return put_data(*v, type, data, size);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD, LPDWORD type, LPBYTE data,
                  LPDWORD data_size) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr k;
    if (LONG rc = resolve(st, key, k, KEY_QUERY_VALUE); rc != ERROR_SUCCESS) return rc;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    if (LONG rc = put_name(v.name, name, name_chars); rc != ERROR_SUCCESS) return rc;
    return put_data(v, type, data, data_size);
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD, LPSTR class_name,
                  LPDWORD class_chars, PFILETIME last_write) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr k;
    if (LONG rc = resolve(st, key, k, KEY_ENUMERATE_SUB_KEYS); rc != ERROR_SUCCESS) return rc;
    if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k->subkeys.begin();
    std::advance(it, index);
    if (LONG rc = put_name(it->second->name, name, name_chars); rc != ERROR_SUCCESS) return rc;
    if (class_name && class_chars) {
      if (LONG rc = put_name("", class_name, class_chars); rc != ERROR_SUCCESS) return rc;
    }
    if (last_write) *last_write = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if ((data == nullptr && size != 0) || !storable_name(name)) return ERROR_INVALID_PARAMETER;
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr k;
    if (LONG rc = resolve(st, key, k, KEY_SET_VALUE); rc != ERROR_SUCCESS) return rc;
    Value v;
    v.name = value_name(name);
    v.type = type;
    if (size) v.data.assign(data, data + size);
    k->set_value(std::move(v), true);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, LPCSTR name) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr k;
    if (LONG rc = resolve(st, key, k, KEY_SET_VALUE); rc != ERROR_SUCCESS) return rc;
    if (!k->erase_value(value_name(name))) return ERROR_FILE_NOT_FOUND;
    k->compact();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKey(HKEY key, LPCSTR sub_key) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    if (sub_key == nullptr || *sub_key == '\0') return ERROR_INVALID_PARAMETER;
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    KeyPtr base;
    if (LONG rc = resolve(st, key, base); rc != ERROR_SUCCESS) return rc;
    auto parts = split_path(sub_key);
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    std::string leaf = parts.back();
    parts.pop_back();
    KeyPtr parent = base;
    for (const auto& p : parts) {
      auto it = parent->subkeys.find(p);
      if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
      parent = it->second;
    }
    auto it = parent->subkeys.find(leaf);
    if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
    it->second->deleted = true;
    parent->subkeys.erase(it);
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  return win::NoMemoryFails<LONG>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LONG {
    Store& st = store();
    std::lock_guard<std::mutex> lk(st.lock);
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    for (const auto& r : kRoots)
      if (r.handle == value) return ERROR_SUCCESS;
    return st.handles.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}
