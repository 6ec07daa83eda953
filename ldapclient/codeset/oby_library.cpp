// The code-set library: names, alias files, converter files, the converter
// records, the default converters and the conversion wrappers.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "codeset/oby.h"
#include "runtime/ldap_nothrow.h"
#include "win/regular_file.h"
#include "win/sysinfo.h"

namespace {

// Directory separator of file paths on this platform.
constexpr char kSep = '/';
constexpr std::size_t kMaxPath = 255;
constexpr std::size_t kNameArea = 128;
constexpr int kMaxLinks = 4;
// Sizes past any real alias file or converter table (the largest double-byte
// tables are a few hundred kilobytes).
constexpr std::size_t kAliasFileMax = 1u << 20;
constexpr std::size_t kTableFileMax = 16u << 20;

OBYConverter g_utf8 = {nullptr, OBY_TYPE_UTF8, "UTF8", 0, 0, 1, 0, 0, {}, 0, 0, 0};
OBYConverter g_plain = {nullptr, OBY_TYPE_PLAIN, "OS", 0, 0, 1, 0, 0, {}, 0, 0, 0};

struct State {
  bool initialised = false;
  OBYConverter* deflt = &g_plain;  // current default converter
  OBYConverter* os = &g_plain;     // operating-system converter
  std::string nlspath;             // last text put into NLSPATH
  std::string dir;                 // last text put into OBYDIR
};
State g;

bool builtin(const OBYConverter* cv) { return cv == &g_utf8 || cv == &g_plain; }

// A copy: the library changes NLSPATH and OBYDIR while other threads read.
std::string env(const char* name) {
  std::string value;
  win::CopyEnvironmentVariable(name, &value);
  return value;
}

bool has_separator(const char* name) { return std::strchr(name, '/') || std::strchr(name, '\\'); }

// Second word of the first line of the alias file whose first word is name;
// false when the file cannot be opened (also when it is no regular file).
// Alias files and converter tables decide how every name and filter is
// translated, so only those that no other user could have written are read,
// as the installation keeps them: one that another user owns or that others
// may write counts as not there.
bool alias_lookup(const std::string& path, const std::string& name, std::string* result) {
  std::string text;
  if (win::ReadProtectedFile(path.c_str(), kAliasFileMax, &text) != 0) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > kNameArea) continue;  // an over-long line is skipped whole
    if (line[0] == '#') continue;
    char* save = nullptr;
    const char* first = strtok_r(line.data(), " \t\r\n", &save);
    if (!first || name != first) continue;
    const char* second = strtok_r(nullptr, " \t\r\n", &save);
    if (second) *result = second;
    break;
  }
  return true;
}

// oby_normalize_name's work: the name in upper case, "DOS", "WIN" and "OS"
// as the code pages they stand for, the vendor prefix dropped, letters and
// digits only, then the alias files.
int normalize_name(const char* name, char* result, std::size_t size) {
  std::string up;
  for (const char* p = name ? name : ""; *p && up.size() < kNameArea - 1; ++p)
    up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (up == "DOS" || up == "WIN" || up == "OS") up = std::to_string(up == "DOS" ? GetOEMCP() : GetACP());
  std::size_t plen = std::strlen(OBY_VENDOR_PREFIX);
  if (up.compare(0, plen, OBY_VENDOR_PREFIX) == 0) up.erase(0, plen);
  std::string norm;
  for (char c : up)
    if (std::isalnum(static_cast<unsigned char>(c))) norm += c;
  std::string dir = env("OBYDIR");
  bool looked = false;
  if (!dir.empty()) {
    std::string a = dir + kSep + "codeset" + kSep + "aliases", b = dir + kSep + "aliases";
    if (a.size() <= kMaxPath) looked = alias_lookup(a, norm, &norm);
    if (!looked && b.size() <= kMaxPath) looked = alias_lookup(b, norm, &norm);
  }
  if (!looked) looked = alias_lookup("aliases", norm, &norm);
  std::snprintf(result, size, "%s", norm.c_str());
  return looked ? 0 : 1;
}

bool is_table(const std::string& data) {
  return data.size() >= OBY_MIN_TABLE_SIZE && data.compare(OBY_OFF_MAGIC, 3, "ucv") == 0;
}

// Name that a link file's text gives: converted from UTF-8 into the current
// default code set, blanks and control characters removed. Empty when the
// text could lead out of the directory.
std::string link_target(const std::string& text) {
  char out[33];
  int n = oby_from_utf8(nullptr, text.data(), static_cast<int>(text.size()), out, 32);
  std::string name;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c > 0x20 && c != 0x7F) name += static_cast<char>(c);
  }
  if (has_separator(name.c_str()) || name == "." || name == "..") return "";
  return name;
}

// Image of the converter table for the normalised name in one directory:
// 1 found (in *data), 0 the file opened but gave no table, -1 not opened.
// A FIFO, device or directory in a file's place counts as not opened, and so
// does a file that another user owns or others may write (alias_lookup).
int load_in_dir(const std::string& dirpath, std::string name, std::string* data) {
  for (int files = 0; files <= kMaxLinks; ++files) {
    std::string path = dirpath + name;
    if (path.size() >= 256) return files ? 0 : -1;
    if (win::ReadProtectedFile(path.c_str(), kTableFileMax, data) != 0) {
      data->clear();
      return files ? 0 : -1;
    }
    if (is_table(*data)) return 1;
    name = link_target(*data);
    if (name.empty()) return 0;
  }
  return 0;
}

bool find_table(const char* name, std::string* data) {
  if (has_separator(name)) {  // a path: read that file only
    std::string n(name);
    std::size_t cut = n.find_last_of("/\\");
    return load_in_dir(n.substr(0, cut + 1), n.substr(cut + 1), data) == 1;
  }
  std::string dir = env("OBYDIR"), bindir = env("BINDIR");
  std::string dirs[4];
  int count = 0;
  if (!dir.empty()) {
    std::string a = dir + kSep + "codeset" + kSep, b = dir + kSep;
    if (a.size() <= kMaxPath) dirs[count++] = a;
    if (b.size() <= kMaxPath) dirs[count++] = b;
  }
  if (!bindir.empty())
    dirs[count++] = bindir + kSep + ".." + kSep + "generic" + kSep + "codeset" + kSep;
  dirs[count++] = "";
  for (int i = 0; i < count; ++i) {
    int r = load_in_dir(dirs[i], name, data);
    if (r >= 0) return r == 1;
  }
  return false;
}

uint16_t le16(const unsigned char* t, std::size_t off) { return static_cast<uint16_t>(t[off] | (t[off + 1] << 8)); }

OBYConverter* make_record(const std::string& data) {
  auto* cv = static_cast<OBYConverter*>(std::calloc(1, sizeof(OBYConverter)));
  auto* table = static_cast<unsigned char*>(std::malloc(data.size()));
  if (!cv || !table) {
    std::free(cv);
    std::free(table);
    return nullptr;
  }
  std::memcpy(table, data.data(), data.size());
  cv->table = table;
  cv->size = static_cast<uint32_t>(data.size());
  cv->type = le16(table, OBY_OFF_TYPE8) == OBY_TYPE8_MARK ? OBY_TYPE_EBCDIC : le16(table, OBY_OFF_TYPE);
  std::size_t n = strnlen(reinterpret_cast<const char*>(table) + OBY_OFF_NAME, 32);
  std::memcpy(cv->name, table + OBY_OFF_NAME, n);
  cv->name[n] = '\0';
  cv->loaded = 1;
  cv->hdr56 = le16(table, OBY_OFF_HDR56);
  cv->hdr62 = le16(table, OBY_OFF_HDR62);
  std::memcpy(cv->hdr64, table + OBY_OFF_HDR64, sizeof cv->hdr64);
  return cv;
}

// The converter for a name, or null. *no_memory tells a converter that
// could not be had for memory (its file image, its record, the texts the
// search builds) from one that is not there: a caller that took the
// first for the second would convert with another code set.
OBYConverter* open_converter(const char* name, bool* no_memory) {
  *no_memory = false;
  OBYConverter* cv = nullptr;
  const bool done = ldap_no_throw(false, [&] {
    char norm[kNameArea];
    if (has_separator(name)) {
      // A path the area cannot hold names no file: cut short, it would
      // name another one.
      if (std::strlen(name) >= sizeof norm) return true;
      std::snprintf(norm, sizeof norm, "%s", name);
    } else {
      normalize_name(name, norm, sizeof norm);
    }
    if (std::strcmp(norm, "UTF8") == 0) {
      cv = &g_utf8;
      return true;
    }
    std::string data;
    if (!find_table(norm, &data)) return true;
    cv = make_record(data);
    return cv != nullptr;
  });
  *no_memory = !done;
  return cv;
}

OBYConverter* open_normalised_or_raw(const char* name) {
  bool no_memory = false;
  return open_converter(name, &no_memory);
}

OBYConverter* cv_or_default(OBYConverter* cv) {
  oby_initialize();
  return cv ? cv : g.deflt;
}

bool set_env(const char* name, const std::string& value) {
  return SetEnvironmentVariable(name, value.empty() ? nullptr : value.c_str());
}

// Runs one type-level conversion into a code set and its closing flush.
template <typename In>
std::size_t convert_into_codeset(int (*fn)(OBYConverter*, const In**, std::size_t*, unsigned char**, std::size_t*),
                                 OBYConverter* cv, const In* in, std::size_t len, unsigned char* out,
                                 std::size_t room) {
  const uint16_t substituted = cv->subst_count;
  auto run = [&](std::size_t text_room) {
    cv->write_state = 0;
    const In* ip = in;
    std::size_t inleft = len;
    unsigned char* op = out;
    std::size_t left = text_room;
    fn(cv, &ip, &inleft, &op, &left);
    left += room - text_room;
    const int flushed = fn(cv, nullptr, &inleft, &op, &left);
    return std::make_pair(flushed, room - left);
  };
  auto [flushed, written] = run(room);
  if (flushed == OBY_FULL && room > 0) {
    // The text filled the area in double mode and the closing SI has no
    // room: a text left in double mode reads whatever follows it as
    // double-byte characters. Convert again one byte short, so the shift
    // code fits behind the characters that do.
    cv->subst_count = substituted;
    written = run(room - 1).second;
  }
  return written;
}

// Whether an area of `factor` bytes per input byte can be handed to the
// wrappers, whose sizes and counts are ints. A larger one would wrap to a
// negative size, and the conversion would give an empty result as if the
// text were empty.
bool area_fits(std::size_t len, std::size_t factor) {
  return len <= static_cast<std::size_t>(INT_MAX) / factor;
}

}  // namespace

int oby_initialize() {
  if (g.initialised) return 0;
  // Marked first: opening a converter may read a link file, which is
  // converted with the default converter, which asks for the library.
  g.initialised = true;
  bool short_of_memory = false;
  auto open_one = [&short_of_memory](const char* name) {
    bool no_memory = false;
    OBYConverter* cv = open_converter(name, &no_memory);
    short_of_memory |= no_memory;
    return cv;
  };
  const bool done = ldap_no_throw(false, [&] {
    std::string want = env("OBY_CODESET");
    if (want.empty()) want = "OS";
    OBYConverter* d = open_one(want.c_str());
    if (!d && !short_of_memory) d = open_one("DEFAULT");
    if (d) g.deflt = d;
    OBYConverter* os = short_of_memory ? nullptr : open_one("OS");
    if (!os && !short_of_memory) os = open_one("OSDEFAULT");
    if (os) g.os = os;
    return !short_of_memory;
  });
  if (!done) {
    // Memory ran out on the way: a default other than the one asked for
    // would convert every text without a converter of its own in another
    // code set, so nothing is kept and the next use tries again.
    OBYConverter* d = g.deflt;
    OBYConverter* os = g.os;
    g.deflt = g.os = &g_plain;
    if (!builtin(d)) oby_close(d);
    if (os != d && !builtin(os)) oby_close(os);
    g.initialised = false;
    return -1;
  }
  return 0;
}

int oby_terminate() {
  OBYConverter* d = g.deflt;
  OBYConverter* os = g.os;
  g.deflt = g.os = &g_plain;
  if (!builtin(d)) oby_close(d);
  if (os != d && !builtin(os)) oby_close(os);
  g.nlspath.clear();
  g.dir.clear();
  g.initialised = false;
  return 0;
}

int oby_normalize_name(const char* name, char* result, std::size_t size) {
  if (size == 0) return 1;
  // Without memory for the work texts: an empty result and -1.
  result[0] = '\0';
  return ldap_no_throw(-1, [&] { return normalize_name(name, result, size); });
}

int oby_os_codeset_name(char* result, std::size_t size) { return oby_normalize_name("OS", result, size) < 0 ? -1 : 0; }

OBYConverter* oby_open(const char* name) {
  if (!name) return nullptr;
  oby_initialize();
  return open_normalised_or_raw(name);
}

OBYConverter* oby_open_checked(const char* name, bool* no_memory) {
  *no_memory = false;
  if (!name) return nullptr;
  if (oby_initialize() != 0) {
    *no_memory = true;
    return nullptr;
  }
  return open_converter(name, no_memory);
}

int oby_close(OBYConverter* cv) {
  if (!cv || builtin(cv)) return 0;
  if (cv == g.deflt) g.deflt = &g_plain;
  if (cv == g.os) g.os = &g_plain;
  if (!cv->shared) std::free(cv->table);
  std::free(cv);
  return 0;
}

OBYConverter* oby_copy_converter(OBYConverter* cv) {
  cv = cv_or_default(cv);
  auto* copy = static_cast<OBYConverter*>(std::malloc(sizeof(OBYConverter)));
  if (!copy) return nullptr;
  *copy = *cv;
  copy->shared = 1;
  copy->subst_count = 0;
  copy->read_state = copy->write_state = 0;
  return copy;
}

const unsigned char* oby_table(OBYConverter* cv, std::size_t* size) {
  cv = cv_or_default(cv);
  if (size) *size = cv->table ? cv->size : 0;
  return cv->table;
}

OBYConverter* oby_set_default(OBYConverter* cv) {
  oby_initialize();
  g.deflt = cv ? cv : &g_plain;
  return g.deflt;
}

OBYConverter* oby_get_default() {
  oby_initialize();
  return g.deflt;
}

const char* oby_name(OBYConverter* cv) { return cv_or_default(cv)->name; }

int oby_to_utf8(OBYConverter* cv, const char* in, int inlen, char* out, int outsize) {
  if (outsize <= 0 || !out) return 0;
  cv = cv_or_default(cv);
  bool nul = inlen < 0;
  std::size_t len = in ? (nul ? std::strlen(in) : static_cast<std::size_t>(inlen)) : 0;
  std::size_t room = static_cast<std::size_t>(outsize) - (nul ? 1 : 0), left = room;
  cv->read_state = 0;
  auto* ip = reinterpret_cast<const unsigned char*>(in ? in : "");
  auto* op = reinterpret_cast<unsigned char*>(out);
  oby_convert_to_utf8(cv, &ip, &len, &op, &left);
  std::size_t n = room - left;
  if (nul) out[n++] = '\0';
  return static_cast<int>(n);
}

int oby_from_utf8(OBYConverter* cv, const char* in, int inlen, char* out, int outsize) {
  if (outsize <= 0 || !out) return 0;
  cv = cv_or_default(cv);
  bool nul = inlen < 0;
  std::size_t len = in ? (nul ? std::strlen(in) : static_cast<std::size_t>(inlen)) : 0;
  std::size_t room = static_cast<std::size_t>(outsize) - (nul ? 1 : 0);
  std::size_t n = convert_into_codeset<unsigned char>(oby_convert_from_utf8, cv,
                                                      reinterpret_cast<const unsigned char*>(in ? in : ""), len,
                                                      reinterpret_cast<unsigned char*>(out), room);
  if (nul) out[n++] = '\0';
  return static_cast<int>(n);
}

int oby_to_ucs2(OBYConverter* cv, const char* in, int inlen, uint16_t* out, int outsize) {
  if (outsize <= 0 || !out) return 0;
  cv = cv_or_default(cv);
  bool nul = inlen < 0;
  std::size_t len = in ? (nul ? std::strlen(in) : static_cast<std::size_t>(inlen)) : 0;
  std::size_t room = static_cast<std::size_t>(outsize) - (nul ? 1 : 0), left = room;
  cv->read_state = 0;
  auto* ip = reinterpret_cast<const unsigned char*>(in ? in : "");
  uint16_t* op = out;
  oby_convert_to_ucs2(cv, &ip, &len, &op, &left);
  std::size_t n = room - left;
  if (nul) out[n++] = 0;
  return static_cast<int>(n);
}

int oby_from_ucs2(OBYConverter* cv, const uint16_t* in, int inlen, char* out, int outsize) {
  if (outsize <= 0 || !out) return 0;
  cv = cv_or_default(cv);
  static const uint16_t kEmpty = 0;
  bool nul = inlen < 0;
  std::size_t len = in ? (nul ? oby_ucslen(in) : static_cast<std::size_t>(inlen)) : 0;
  std::size_t room = static_cast<std::size_t>(outsize) - (nul ? 1 : 0);
  std::size_t n = convert_into_codeset<uint16_t>(oby_convert_from_ucs2, cv, in ? in : &kEmpty, len,
                                                 reinterpret_cast<unsigned char*>(out), room);
  if (nul) out[n++] = '\0';
  return static_cast<int>(n);
}

char* oby_from_utf8_new(OBYConverter* cv, const char* in, int inlen, int* count) {
  std::size_t len = in ? (inlen < 0 ? std::strlen(in) : static_cast<std::size_t>(inlen)) : 0;
  if (!area_fits(len, 2)) return nullptr;
  auto* out = static_cast<char*>(std::calloc(2 * len + 1, 1));
  if (!out) return nullptr;
  // The last byte stays NUL: the result is always terminated.
  int n = oby_from_utf8(cv, in, static_cast<int>(len), out, static_cast<int>(2 * len));
  if (count) *count = n;
  return out;
}

char* oby_to_utf8_new(OBYConverter* cv, const char* in, int inlen, int* count) {
  std::size_t len = in ? (inlen < 0 ? std::strlen(in) : static_cast<std::size_t>(inlen)) : 0;
  if (!area_fits(len, 3)) return nullptr;
  auto* out = static_cast<char*>(std::calloc(3 * len + 1, 1));
  if (!out) return nullptr;
  int n = oby_to_utf8(cv, in, static_cast<int>(len), out, static_cast<int>(3 * len));
  if (count) *count = n;
  return out;
}

void oby_free(void* buffer) { std::free(buffer); }

// The environment setters answer -1 when memory runs out for the text or
// for the environment itself; the text they keep and the environment then
// stay as they were.
int oby_set_nlspath(const char* text) {
  return ldap_no_throw(-1, [&] {
    win::EnvironmentLock env_lock;  // g.nlspath is also written under it
    std::string value = text ? text : "";
    if (!set_env("NLSPATH", value)) return -1;
    g.nlspath.swap(value);
    return 0;
  });
}

int oby_prepend_nlspath(const char* text) {
  return ldap_no_throw(-1, [&] {
    win::EnvironmentLock env_lock;  // read and write as one step
    std::string old = env("NLSPATH");
    std::string value = std::string(text ? text : "") + (old.empty() ? "" : ";" + old);
    if (!set_env("NLSPATH", value)) return -1;
    g.nlspath.swap(value);
    return 0;
  });
}

// The getters answer "" when memory runs out for the copy.
const char* oby_get_nlspath() {
  return ldap_no_throw<const char*>("", [] {
    thread_local std::string copy;
    copy = env("NLSPATH");
    return copy.c_str();
  });
}

int oby_set_dir(const char* text) {
  return ldap_no_throw(-1, [&] {
    win::EnvironmentLock env_lock;
    std::string value = text ? text : "";
    if (!set_env("OBYDIR", value)) return -1;
    g.dir.swap(value);
    return 0;
  });
}

const char* oby_get_dir() {
  return ldap_no_throw<const char*>("", [] {
    thread_local std::string copy;
    copy = env("OBYDIR");
    return copy.c_str();
  });
}
