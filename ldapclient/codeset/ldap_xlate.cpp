// Code-page translation: the BER hooks, the descriptor layer, and the choice
// of the local code page.
#include "codeset/ldap_xlate.h"

#include <cerrno>
#include <cstdint>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "codeset/oby.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_env.h"
#include "runtime/ldap_lock.h"
#include "runtime/ldap_mask.h"
#include "runtime/ldap_nothrow.h"
#include "win/registry.h"
#include "win/sysinfo.h"

namespace {

constexpr int kLocalError = 82;
constexpr std::size_t kPiece = 2000;  // bytes handed to one conversion call
// Directory separator of the LDAP home's paths on this platform.
constexpr char kPathSep = '/';

enum Desc { kLocalToUtf8, kUtf8ToLocal, kLocalToUcs2, kUcs2ToLocal, kDescCount };

struct XlateState {
  char* locale = nullptr;    // set by ldap_set_locale
  char* codepage = nullptr;  // the local code page
  ldap_iconv_t desc[kDescCount] = {};
  int reopen[kDescCount] = {};
};
XlateState g_x;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

thread_local int t_secret_depth = 0;

bool tracing() { return ldap_debug_get_mask() != 0; }
bool dumping() { return ldap_debug_category_on(TRC_XLATE); }

const char* or_null(const char* s) { return s ? s : "NULL"; }

char* dup(const char* s) { return s ? strdup(s) : nullptr; }

// Shows a text before or after its translation. A whole search filter
// comes through here, so what it asserts of a password attribute is masked
// as in every other trace; a string marked secret (a bind password, a value
// of a password attribute) shows only its length.
// Without memory for the masked copy the dump is lost, never the text.
void dump(const void* bytes, unsigned long len, const char* title) {
  if (!dumping()) return;
  if (t_secret_depth > 0) {
    ldap_debug_printf(TRC_XLATE, "%s %lu bytes not shown\n", title, len);
    return;
  }
  ldap_no_throw(0, [&] {
    const std::string shown = ldap_masked_text(static_cast<const char*>(bytes), len);
    ldap_debug_dump(shown.data(), static_cast<long>(shown.size()), title);
    return 0;
  });
}

void mark_reopen() {
  for (int& r : g_x.reopen) r = 1;
}

// The LDAP home directory, or null: VANTRELLDAP_ALTHOME, else the registry.
char* ldap_home() {
  if (std::string alt; win::CopyEnvironmentVariable("VANTRELLDAP_ALTHOME", &alt) && !alt.empty()) {
    if (tracing()) ldap_debug_printf(TRC_API, "regGetLdapHome: Using VANTRELLDAP_ALTHOME=%s\n", alt.c_str());
    return strdup(alt.c_str());
  }
  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\NOQLDAP\\6.2", 0, KEY_READ, &key);
  char value[1024];
  DWORD size = sizeof value, type = 0;
  if (rc == ERROR_SUCCESS) {
    rc = RegQueryValueEx(key, "LDAPHome", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS || size == 0) {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - regGetLdapHome: Problem occured accessing the registry rc=%d\n",
                        static_cast<int>(rc));
    return nullptr;
  }
  // A value stored without its NUL ends where its size says, not at
  // whatever the area held behind it; one that fills the whole area
  // without a NUL is longer than a path here may be, and cut short it
  // would name another directory.
  if (size < sizeof value) {
    value[size] = '\0';
  } else if (value[sizeof value - 1] != '\0') {
    if (tracing())
      ldap_debug_printf(TRC_ERROR, "Error - regGetLdapHome: Problem occured accessing the registry rc=%d\n",
                        static_cast<int>(ERROR_MORE_DATA));
    return nullptr;
  }
  return strdup(value);
}

// Puts the locale directory in front of LOCPATH: 0, 82 without LDAP home,
// or the environment change's error.
int prepend_locale_dir() {
  const std::unique_ptr<char, FreeDeleter> path(ldap_get_default_locale_path(kPathSep));
  if (!path) return kLocalError;
  return ldap_change_env_var(0, "LOCPATH", ';', path.get());
}

// The 33-row charset table: charset name (exact) -> code-page name.
struct Charset {
  const char* charset;
  const char* codepage;
};
constexpr Charset kCharsets[] = {
    {"ISO-8859-1", "ISO88591"}, {"ISO-8859-2", "ISO88592"},   {"ISO-8859-5", "ISO88595"}, {"ISO-8859-6", "ISO88596"},
    {"ISO-8859-7", "ISO88597"}, {"ISO-8859-8", "ISO88598"},   {"ISO-8859-9", "ISO88599"}, {"ISO-8859-15", "ISO885915"},
    {"VAN437", "437"},          {"VAN850", "850"},            {"VAN852", "852"},          {"VAN857", "857"},
    {"VAN862", "862"},          {"VAN864", "864"},            {"VAN866", "866"},          {"VAN869", "869"},
    {"TIS-620", "TIS620"},      {"VAN1250", "1250"},          {"VAN1251", "1251"},        {"VAN1253", "1253"},
    {"VAN1254", "1254"},        {"VAN1255", "1255"},          {"VAN1256", "1256"},        {"EUC-JP", "EUCJP"},
    {"EUC-KR", "EUCKR"},        {"EUC-CN", "EUCCN"},          {"EUC-TW", "EUCTW"},        {"Shift-JIS", "SJIS"},
    {"GBK", "GBK"},             {"Big5", "BIG5"},             {"KSC", "949"},             {"GB18030", "GB18030"},
    {"VAN-1252", "1252"},
};
static_assert(sizeof kCharsets / sizeof kCharsets[0] == 33);

bool to_utf8_direction(const ldap_iconv_s* cd) { return cd->target && strcasecmp(cd->target, "UTF-8") == 0; }

// The converter a descriptor converts with: its own, or (a code page the
// library has no converter for) the library's current default. Its shift
// states are reset through this record, whichever it is: a text left in
// double mode must not make the next one read as double-byte characters.
OBYConverter* converter_of(const ldap_iconv_s* cd) { return cd->cv ? cd->cv : oby_get_default(); }

// The strings translated here are bind names, passwords, search bases,
// filters and the names and values a server returns. One in which the
// converter put a substitute for a character it could not carry (or for
// bytes that are no character) names something else than the text given,
// so a substitution fails the translation: 83 towards UTF-8, 84 towards
// the local code page. Made before a conversion, asked after it.
class SubstitutionCheck {
 public:
  SubstitutionCheck(OBYConverter* cv, bool to_utf8) : cv_(cv ? cv : oby_get_default()), to_utf8_(to_utf8) {
    cv_->subst_count = 0;
  }
  // rc, or the direction's code when rc is 0 and a character was replaced.
  int result(int rc) const {
    if (rc == 0 && cv_->subst_count != 0) return to_utf8_ ? LDAP_XLATE_ENCODING_ERROR : LDAP_XLATE_DECODING_ERROR;
    return rc;
  }

 private:
  OBYConverter* cv_;
  bool to_utf8_;
};

// Converts len bytes in pieces of at most kPiece bytes; a character cut by
// a piece boundary starts the next piece. *written gets the output bytes.
int xlate_convert(ldap_iconv_t cd, const char* in, std::size_t len, char* out, std::size_t outsize,
                  std::size_t* written) {
  // A new text starts in single mode.
  OBYConverter* cv = converter_of(cd);
  cv->read_state = cv->write_state = 0;
  const SubstitutionCheck check(cv, to_utf8_direction(cd));
  std::size_t pos = 0, done = 0;
  int r = OBY_OK;
  while (pos < len) {
    std::size_t piece = len - pos < kPiece ? len - pos : kPiece, left = piece, room = outsize - done;
    const char* ip = in + pos;
    char* op = out + done;
    r = ldap_iconv(cd, &ip, &left, &op, &room);
    std::size_t used = piece - left;
    done = outsize - room;
    if (used == 0) {
      *written = done;
      return r == OBY_FULL ? LDAP_XLATE_OUTPUT_OVERFLOW : LDAP_XLATE_INPUT_TRUNCATED;
    }
    pos += used;
  }
  *written = done;
  // The last piece used all its input but left no room for the closing
  // shift code: the text would end in double mode, and whatever the caller
  // puts behind it would read as double-byte characters.
  if (r == OBY_FULL) return LDAP_XLATE_OUTPUT_OVERFLOW;
  return check.result(0);
}

// UCS-2 units into the code set, closed by the flush that writes the
// closing shift code. The conversion's own result stands unless the flush
// finds no room: a conversion that stopped inside a character (a high
// surrogate as the last unit) must not read as done.
int from_ucs2_closed(OBYConverter* cv, const uint16_t** in, std::size_t* left, unsigned char** out,
                     std::size_t* room) {
  int r = oby_convert_from_ucs2(cv, in, left, out, room);
  if (r != OBY_FULL && oby_convert_from_ucs2(cv, nullptr, left, out, room) == OBY_FULL) r = OBY_FULL;
  return r;
}

// Local text to UTF-8 through UCS-2 (LDAP_USE_UNICODE).
int xlate_through_ucs2_to_utf8(ldap_iconv_t cd, const char* in, std::size_t len, char* out, std::size_t outsize,
                               std::size_t* written) {
  if (tracing()) ldap_debug_printf(TRC_XLATE, "ldap_xlate_codepage(): ( unicode ):\n");
  std::vector<uint16_t> units(len * 2 + 1);
  auto* ip = reinterpret_cast<const unsigned char*>(in);
  std::size_t left = len, room = units.size();
  uint16_t* up = units.data();
  OBYConverter* cv = converter_of(cd);
  cv->read_state = 0;
  const SubstitutionCheck check(cv, true);
  oby_convert_to_ucs2(cv, &ip, &left, &up, &room);
  if (left) return LDAP_XLATE_INPUT_TRUNCATED;
  if (int replaced = check.result(0)) return replaced;
  std::size_t n = units.size() - room;
  // Characters beyond the basic plane come as surrogate pairs; UTF-8 holds
  // the character, never its two halves, so the pairs are joined into
  // 32-bit units first. A half without its partner is no character.
  std::vector<unsigned char> be;
  be.reserve(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t v = units[i];
    if (v >= 0xD800 && v <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      v = 0x10000 + (((v & 0x3FF) << 10) | (units[++i] & 0x3FF));
    else if (v >= 0xD800 && v <= 0xDFFF)
      return LDAP_XLATE_ENCODING_ERROR;
    for (int k = 3; k >= 0; --k) be.push_back(static_cast<unsigned char>(v >> (8 * k)));
  }
  if (tracing()) ldap_debug_printf(TRC_XLATE, "calling convert_UniCodetoUTF8():\n");
  unsigned char* u8 = nullptr;
  unsigned long u8len = 0;
  int rc = convert_UniCodetoUTF8(be.data(), be.size(), 4, &u8, &u8len);
  if (rc) return rc;
  if (tracing())
    ldap_debug_printf(TRC_XLATE, "\toutlen1 - outbytesleft1 = inlen1 : %d - %d = %d\n", static_cast<int>(outsize),
                      static_cast<int>(outsize - u8len), static_cast<int>(u8len));
  if (u8len > outsize) rc = LDAP_XLATE_OUTPUT_OVERFLOW;
  else std::memcpy(out, u8, u8len);
  *written = rc ? 0 : u8len;
  std::free(u8);
  return rc;
}

// UTF-8 to local through UCS-2 (LDAP_USE_UNICODE). Characters beyond the
// basic plane travel as surrogate pairs.
int xlate_utf8_through_ucs2(ldap_iconv_t cd, const char* in, std::size_t len, char* out, std::size_t outsize,
                            std::size_t* written) {
  if (tracing()) ldap_debug_printf(TRC_XLATE, "utf8_transform_then_translate()\n");
  unsigned char* be = nullptr;
  unsigned long belen = 0;
  int width = 2;
  int rc = convert_UTF8toUniCode(reinterpret_cast<const unsigned char*>(in), len, &be, &belen, &width);
  if (rc) return rc;
  std::vector<uint16_t> units;
  for (unsigned long i = 0; i + width <= belen; i += width) {
    uint32_t v = 0;
    for (int k = 0; k < width; ++k) v = v << 8 | be[i + k];
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
      // No character: nothing in the local code page stands for it.
      std::free(be);
      return LDAP_XLATE_DECODING_ERROR;
    }
    if (v > 0xFFFF) {
      units.push_back(static_cast<uint16_t>(0xD800 | ((v - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 | (v & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(v));
    }
  }
  std::free(be);
  if (tracing()) ldap_debug_printf(TRC_XLATE, "( Unicode ):\n");
  const uint16_t* up = units.data();
  std::size_t left = units.size(), room = outsize;
  auto* op = reinterpret_cast<unsigned char*>(out);
  OBYConverter* cv = converter_of(cd);
  cv->write_state = 0;
  const SubstitutionCheck check(cv, false);
  int r = from_ucs2_closed(cv, &up, &left, &op, &room);
  *written = outsize - room;
  return check.result(left || r == OBY_FULL ? LDAP_XLATE_OUTPUT_OVERFLOW : 0);
}

bool use_unicode() {
  std::string v;
  return win::CopyEnvironmentVariable("LDAP_USE_UNICODE", &v) && (v[0] == 'y' || v[0] == 'Y');
}

// The hooks' common body: direction 0 local to UTF-8, 1 UTF-8 to local.
// Runs with the translation mutex held (the code page and the locale it
// traces are changed under it); memory running out anywhere is 90, with
// the caller's buffer untouched.
int translate_locked(char** buf, unsigned long* len, int free_input, int direction) {
  const char* name = direction == 0 ? "xlate_local_to_utf8" : "xlate_utf8_to_local";
  if (tracing()) {
    if (direction == 0)
      ldap_debug_printf(TRC_XLATE, "ldap_xlate_local_to_utf8: codepage = %s, locale = %s\n", or_null(g_x.codepage),
                        or_null(g_x.locale));
    else
      ldap_debug_printf(TRC_XLATE, "xlate_utf8_to_local() : codepage = %s, locale = %s\n", or_null(g_x.codepage),
                        or_null(g_x.locale));
  }
  if (!buf || !len || (!*buf && *len)) return LDAP_XLATE_PARAM_ERROR;
  char title[64];
  std::snprintf(title, sizeof title, direction == 0 ? "%s input data (before):" : "%s input data (before): ", name);
  if (*len) dump(*buf, *len, title);
  // A length whose output area cannot even be counted is memory we do not
  // have; it must not wrap round to a small area.
  if (*len > (SIZE_MAX - 1) / 3) return LDAP_XLATE_NO_MEMORY;
  std::size_t outsize = 3 * static_cast<std::size_t>(*len);
  std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::calloc(outsize + 1, 1)));
  if (!out) return LDAP_XLATE_NO_MEMORY;
  std::size_t written = 0;
  bool unicode = use_unicode();
  int d = direction == 0 ? (unicode ? kLocalToUcs2 : kLocalToUtf8) : (unicode ? kUcs2ToLocal : kUtf8ToLocal);
  int rc = ldap_init_iconv(&g_x.desc[d], "UTF-8", direction, &g_x.reopen[d]);
  if (rc == 0 && *len) {
    try {
      if (unicode)
        rc = direction == 0 ? xlate_through_ucs2_to_utf8(g_x.desc[d], *buf, *len, out.get(), outsize, &written)
                            : xlate_utf8_through_ucs2(g_x.desc[d], *buf, *len, out.get(), outsize, &written);
      else
        rc = xlate_convert(g_x.desc[d], *buf, *len, out.get(), outsize, &written);
    } catch (const std::exception&) {  // the work areas of the UCS-2 path
      rc = LDAP_XLATE_NO_MEMORY;
    }
  }
  if (rc) return rc;
  out.get()[written] = '\0';
  if (free_input) std::free(*buf);
  *buf = out.release();
  *len = written;
  std::snprintf(title, sizeof title, direction == 0 ? "%s input data (after):" : "%s input data (after): ", name);
  if (written) dump(*buf, written, title);
  return 0;
}

int translate(char** buf, unsigned long* len, int free_input, int direction) {
  return ldap_no_throw(LDAP_XLATE_NO_MEMORY, [&] {
    LdapLockHold lock(ldap_lock_xlate, ldap_unlock_xlate);
    return lock.rc() ? lock.rc() : translate_locked(buf, len, free_input, direction);
  });
}

int xlate_into(const char* in, unsigned long* inlen, char* out, unsigned long* outlen, int d, int direction,
               const char* other) {
  if (!in || !inlen || !out || !outlen) return LDAP_XLATE_PARAM_ERROR;
  return ldap_no_throw(LDAP_XLATE_NO_MEMORY, [&] {
    LdapLockHold lock(ldap_lock_xlate, ldap_unlock_xlate);
    if (lock.rc()) return lock.rc();
    int rc = ldap_init_iconv(&g_x.desc[d], other, direction, &g_x.reopen[d]);
    if (rc == 0) {
      std::size_t written = 0;
      rc = xlate_convert(g_x.desc[d], in, *inlen, out, *outlen, &written);
      // Bytes not used: everything when the conversion stopped early.
      if (rc == 0) *inlen = 0;
      *outlen -= written;
    }
    return rc;
  });
}

// Between the local code page and UCS-2 (big-endian bytes).
int xlate_ucs2(const char* in, unsigned long* inlen, char* out, unsigned long* outlen, int direction) {
  if (!in || !inlen || !out || !outlen) return LDAP_XLATE_PARAM_ERROR;
  int d = direction == 0 ? kLocalToUcs2 : kUcs2ToLocal;
  // Memory running out for a work area (one larger than memory, too) is 90.
  return ldap_no_throw(LDAP_XLATE_NO_MEMORY, [&] {
    LdapLockHold lock(ldap_lock_xlate, ldap_unlock_xlate);
    if (lock.rc()) return lock.rc();
    int rc = ldap_init_iconv(&g_x.desc[d], "UCS-2", direction, &g_x.reopen[d]);
    if (rc) return rc;
    OBYConverter* cv = converter_of(g_x.desc[d]);
    const SubstitutionCheck check(cv, direction == 0);
    if (direction == 0) {
      std::vector<uint16_t> units(*inlen < SIZE_MAX ? *inlen + 1 : *inlen);
      auto* ip = reinterpret_cast<const unsigned char*>(in);
      std::size_t left = *inlen, room = units.size();
      uint16_t* up = units.data();
      cv->read_state = 0;
      int r = oby_convert_to_ucs2(cv, &ip, &left, &up, &room);
      std::size_t n = units.size() - room;
      if (2 * n > *outlen) {
        rc = LDAP_XLATE_OUTPUT_OVERFLOW;
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          out[2 * i] = static_cast<char>(units[i] >> 8);
          out[2 * i + 1] = static_cast<char>(units[i]);
        }
        *outlen -= 2 * n;
        *inlen = left;
        // A UTF-8 code page stops at bytes that are no character and
        // leaves them unread: the text was not converted whole.
        if (r == OBY_TRUNCATED) rc = LDAP_XLATE_INPUT_TRUNCATED;
        else if (left) rc = LDAP_XLATE_ENCODING_ERROR;
      }
    } else {
      std::size_t count = *inlen / 2;
      std::vector<uint16_t> units(count);
      for (std::size_t i = 0; i < count; ++i)
        units[i] = static_cast<uint16_t>(static_cast<unsigned char>(in[2 * i]) << 8 | static_cast<unsigned char>(in[2 * i + 1]));
      const uint16_t* up = units.data();
      std::size_t left = count, room = *outlen;
      auto* op = reinterpret_cast<unsigned char*>(out);
      cv->write_state = 0;
      int r = from_ucs2_closed(cv, &up, &left, &op, &room);
      *outlen = room;
      *inlen = 2 * left + (*inlen & 1);
      if (r == OBY_FULL) rc = LDAP_XLATE_OUTPUT_OVERFLOW;
      else if (r == OBY_TRUNCATED || (*inlen & 1)) rc = LDAP_XLATE_INPUT_TRUNCATED;
    }
    return check.result(rc);
  });
}

}  // namespace

XlateSecretScope::XlateSecretScope() { ++t_secret_depth; }
XlateSecretScope::~XlateSecretScope() { --t_secret_depth; }

int xlate_local_to_utf8(char** buf, unsigned long* len, int free_input) { return translate(buf, len, free_input, 0); }

int xlate_utf8_to_local(char** buf, unsigned long* len, int free_input) { return translate(buf, len, free_input, 1); }

int xlate_local_copy(char** buf, unsigned long* len, int /*free_input*/) {
  if (!buf || !*buf || !len || *len == static_cast<unsigned long>(-1)) return 1;
  char* out = static_cast<char*>(std::malloc(*len + 1));
  if (!out) return 1;
  std::memcpy(out, *buf, *len);
  out[*len] = '\0';
  *buf = out;
  return 0;
}

int xlate_noop(char**, unsigned long*, int) { return 0; }

int ldap_xlate_local_to_utf8(const char* in, unsigned long* inlen, char* out, unsigned long* outlen) {
  return xlate_into(in, inlen, out, outlen, kLocalToUtf8, 0, "UTF-8");
}

int ldap_xlate_utf8_to_local(const char* in, unsigned long* inlen, char* out, unsigned long* outlen) {
  return xlate_into(in, inlen, out, outlen, kUtf8ToLocal, 1, "UTF-8");
}

int ldap_xlate_local_to_utf8_wrp(const char* text, char** result) {
  if (!text || !result) {
    if (tracing()) ldap_debug_printf(TRC_XLATE, "ldap_xlate_local_to_utf8_wrp: inbufp passed in as NULL!\n");
    return 1;
  }
  // The text is converted through a fixed area; a result that does not fit
  // is an overflow (160), never a text cut short.
  char area[1024];
  unsigned long inlen = std::strlen(text), outlen = sizeof area - 1;
  int rc = ldap_xlate_local_to_utf8(text, &inlen, area, &outlen);
  if (rc) return rc;
  area[sizeof area - 1 - outlen] = '\0';
  *result = strdup(area);
  if (!*result) {
    if (tracing()) ldap_debug_printf(TRC_XLATE, "ldap_xlate_local_to_utf8_wrp: Memory allocation failure!\n");
    return LDAP_XLATE_NO_MEMORY;
  }
  return 0;
}

int ldap_xlate_local_to_unicode(const char* in, unsigned long* inlen, char* out, unsigned long* outlen) {
  return xlate_ucs2(in, inlen, out, outlen, 0);
}

int ldap_xlate_unicode_to_local(const char* in, unsigned long* inlen, char* out, unsigned long* outlen) {
  return xlate_ucs2(in, inlen, out, outlen, 1);
}

namespace {

// The setters' bodies, run with the translation mutex held: a translation
// on another thread reads the locale and the code page, and would read a
// text freed under it.
int set_codepage_locked(const char* name);

int set_locale_locked(const char* name) {
  if (!name) name = "";
  if (tracing()) ldap_debug_printf(TRC_XLATE, "ldap_set_locale: locale = %s\n", name);
  int rc = prepend_locale_dir();
  if (rc) return rc;
  if (tracing())
    ldap_debug_printf(TRC_XLATE, "ldap_set_locale: Calling setlocale(LC_ALL, \"%s\")                            \n",
                      name);
  char* copy = nullptr;
  {
    // setlocale reads the locale variables (LC_ALL, LANG, LOCPATH) from the
    // environment that other threads may be changing.
    win::EnvironmentLock env_lock;
    const char* got = std::setlocale(LC_ALL, name);
    if (got) {
      copy = strdup(got);
    } else {
      if (tracing())
        ldap_debug_printf(TRC_XLATE, "ldap_set_locale: setlocale returned error,             errno = %d\n", errno);
      return kLocalError;
    }
  }
  if (!copy) return LDAP_XLATE_NO_MEMORY;
  std::free(g_x.locale);
  g_x.locale = copy;
  if (*name) {
    std::free(g_x.codepage);
    g_x.codepage = nullptr;
  }
  return set_codepage_locked(nullptr);
}

int set_codepage_locked(const char* name) {
  if (tracing()) ldap_debug_printf(TRC_XLATE, "ldap_set_iconv_local_codepage: codepage = %s\n", or_null(name));
  int rc = prepend_locale_dir();
  if (rc) return rc;
  char* value = nullptr;
  if (name) {
    value = strdup(name);
    if (!value) return LDAP_XLATE_NO_MEMORY;
    if (g_x.codepage && !*value) {
      if (tracing())
        ldap_debug_printf(TRC_XLATE, "ldap_set_iconv_local_codepage: Error:                   Empty codepage string\n");
      std::free(value);
      return LDAP_XLATE_PARAM_ERROR;
    }
    std::free(g_x.codepage);
    g_x.codepage = nullptr;
  } else {
    if (std::string env; win::CopyEnvironmentVariable("LDAP_CODEPAGE", &env)) {
      if (tracing())
        ldap_debug_printf(TRC_XLATE,
                          "ldap_set_iconv_local_codepage: Using                set in environment variable "
                          "LDAP_CODEPAGE : %s\n",
                          env.c_str());
      value = strdup(env.c_str());
    } else {
      value = ldap_os_codeset_name();
      if (!value) return LDAP_XLATE_NO_MEMORY;  // the name is only ever missing for memory
      if (tracing())
        ldap_debug_printf(TRC_XLATE, "ldap_set_iconv_local_codepage: Using codepage returned by ldap_nl_langinfo : %s\n",
                          value);
    }
    if (!value) return LDAP_XLATE_NO_MEMORY;
  }
  if (!g_x.codepage) {
    g_x.codepage = ldap_get_iconv_compliant_codepage(value);
    if (!g_x.codepage) {
      if (tracing())
        ldap_debug_printf(TRC_XLATE,
                          "ldap_set_iconv_local_codepage: Error in                ldap_get_iconv_compliant_codepage - "
                          "returned NULL\n");
      // The old code page is gone: descriptors opened for it must not
      // stay in use.
      mark_reopen();
      std::free(value);
      return LDAP_XLATE_NO_MEMORY;
    }
  }
  mark_reopen();
  std::free(value);
  return 0;
}

// Runs a setter or query with the translation mutex held; memory running
// out inside it is 90.
template <class F>
int with_xlate_lock(F&& work) {
  return ldap_no_throw(LDAP_XLATE_NO_MEMORY, [&] {
    LdapLockHold lock(ldap_lock_xlate, ldap_unlock_xlate);
    return lock.rc() ? lock.rc() : work();
  });
}

}  // namespace

int ldap_set_locale(const char* name) {
  return with_xlate_lock([name] { return set_locale_locked(name); });
}

int ldap_set_iconv_local_codepage(const char* name) {
  return with_xlate_lock([name] { return set_codepage_locked(name); });
}

int ldap_set_iconv_local_charset(const char* name) {
  if (!name) return LDAP_XLATE_PARAM_ERROR;
  if (tracing()) ldap_debug_printf(TRC_XLATE, "ldap_set_iconv_local_charset : charset = %s\n", name);
  return with_xlate_lock([name] {
    if (!g_x.locale) {
      int rc = set_locale_locked("");
      if (rc) return rc;
    }
    for (const Charset& c : kCharsets)
      if (std::strcmp(c.charset, name) == 0) return set_codepage_locked(c.codepage);
    return LDAP_XLATE_PARAM_ERROR;
  });
}

char* ldap_get_default_locale_path(char separator) {
  char* home = ldap_no_throw<char*>(nullptr, ldap_home);
  if (!home) return nullptr;
  std::size_t n = std::strlen(home) + 16;
  char* path = static_cast<char*>(std::malloc(n));
  if (path) std::snprintf(path, n, "%s%cbin%clocale", home, separator, separator);
  std::free(home);
  if (path && tracing()) ldap_debug_printf(TRC_XLATE, "ldap_get_default_locale_path: path = %s\n", path);
  return path;
}

char* ldap_get_iconv_compliant_codepage(const char* name) {
  if (!name || !*name) {
    if (tracing())
      ldap_debug_printf(TRC_XLATE,
                        "ldap_get_iconv_compliant_codepage: replacing             NULL or empty codepage with "
                        "ISO-8859-1(default)\n");
    return strdup("ISO8859-1");
  }
  if (std::strcmp(name, "VAN932") == 0) {
    if (tracing())
      ldap_debug_printf(TRC_XLATE,
                        "ldap_get_iconv_compliant_codepage: replacing                               codepage %s with "
                        "%s\n",
                        name, "VAN943");
    return strdup("VAN943");
  }
  return strdup(name);
}

char* ldap_local_codepage_copy() {
  char* copy = nullptr;
  with_xlate_lock([&copy] {
    copy = dup(g_x.codepage);
    return 0;
  });
  return copy;
}

char* ldap_current_locale_name() {
  // The name lives in the run-time library's storage, which a setlocale
  // on another thread (made under this lock) replaces.
  win::EnvironmentLock env_lock;
  return dup(std::setlocale(LC_CTYPE, nullptr));
}

int ldap_locale_is_set() {
  return with_xlate_lock([] { return g_x.locale != nullptr ? 1 : 0; }) == 1;
}

int ldap_codepage_is_set() {
  return with_xlate_lock([] { return g_x.codepage != nullptr ? 1 : 0; }) == 1;
}

int ldap_iconv_open(ldap_iconv_t* cell, const char* target, const char* source) {
  if (!cell || !target || !source) return LDAP_XLATE_PARAM_ERROR;
  if (*cell) return 0;
  *cell = ldap_iconv_new(target, source);
  if (!*cell) return LDAP_XLATE_NO_MEMORY;
  if (tracing())
    ldap_debug_printf(TRC_XLATE, "ldap_iconv_open(%s, %s) successful:             handle = %p\n", target, source,
                      static_cast<void*>(*cell));
  return 0;
}

namespace {
int init_iconv(ldap_iconv_t* cell, const char* other, int direction, int* reopen);
}  // namespace

int ldap_init_iconv(ldap_iconv_t* cell, const char* other, int direction, int* reopen) {
  if (!cell || !other || !reopen) return LDAP_XLATE_PARAM_ERROR;
  if (*cell && !*reopen) return 0;
  return ldap_no_throw(LDAP_XLATE_NO_MEMORY, [&] { return init_iconv(cell, other, direction, reopen); });
}

namespace {

// ldap_init_iconv's work, run with the translation mutex held.
int init_iconv(ldap_iconv_t* cell, const char* other, int direction, int* reopen) {
  if (!g_x.locale) {
    if (set_locale_locked("") != 0) return kLocalError;
    if (tracing())
      ldap_debug_printf(TRC_XLATE, "ldap_init_iconv: codepage = %s, locale = %s\n", or_null(g_x.codepage),
                        or_null(g_x.locale));
  }
  if (!*cell) prepend_locale_dir();
  if (*reopen) {
    ldap_iconv_close(*cell);
    *cell = nullptr;
    *reopen = 0;
  }
  const char* cp = g_x.codepage ? g_x.codepage : "ISO8859-1";
  if (tracing()) ldap_debug_printf(TRC_XLATE, "Local code page = %s\n", cp);
  std::string backslash;
  win::CopyEnvironmentVariable("LDAP_BACKSLASH", &backslash);
  char local[160];
  std::snprintf(local, sizeof local, "%s%s", cp, backslash == "YES" || backslash == "yes" ? "@path=yes" : "");
  return direction == 0 ? ldap_iconv_open(cell, other, local) : ldap_iconv_open(cell, local, other);
}

}  // namespace

ldap_iconv_t ldap_iconv_new(const char* target, const char* source) {
  auto* cd = static_cast<ldap_iconv_s*>(std::calloc(1, sizeof(ldap_iconv_s)));
  if (!cd) return nullptr;
  cd->target = dup(target);
  cd->source = dup(source);
  if (!cd->target || !cd->source) {
    ldap_iconv_close(cd);
    return nullptr;
  }
  // The code set is the side that is not UTF-8 (or UCS-2, for the
  // descriptors of the UCS-2 conversions); a "@..." modifier is meant for
  // the platform and is no part of the code-set name. UCS-2 is never the
  // code set: from UCS-2 into a local code page named "UTF-8" the target is
  // the code set, though it reads as UTF-8.
  const bool from_ucs2 = strcasecmp(source, "UCS-2") == 0;
  const bool target_is_unicode = !from_ucs2 && (to_utf8_direction(cd) || strcasecmp(target, "UCS-2") == 0);
  char name[160];
  std::snprintf(name, sizeof name, "%s", target_is_unicode ? source : target);
  if (char* at = std::strchr(name, '@')) *at = '\0';
  // A converter that could not be had for memory is no reason to convert
  // with the library's default: the descriptor is not made, and the next
  // use tries again.
  bool no_memory = false;
  cd->cv = oby_open_checked(name, &no_memory);
  if (no_memory) {
    ldap_iconv_close(cd);
    return nullptr;
  }
  return cd;
}

int ldap_iconv(ldap_iconv_t cd, const char** in, std::size_t* inleft, char** out, std::size_t* outleft) {
  if (!cd || !in || !*in || !inleft || !out || !*out || !outleft) return LDAP_XLATE_PARAM_ERROR;
  auto** ip = reinterpret_cast<const unsigned char**>(in);
  auto** op = reinterpret_cast<unsigned char**>(out);
  if (to_utf8_direction(cd)) return oby_convert_to_utf8(cd->cv, ip, inleft, op, outleft);
  int r = oby_convert_from_utf8(cd->cv, ip, inleft, op, outleft);
  if (r != OBY_FULL) {
    // Close the piece in single mode so a stateful code set never ends in
    // double mode; a full output keeps the state for the retry.
    std::size_t none = 0;
    if (oby_convert_from_utf8(cd->cv, nullptr, &none, op, outleft) == OBY_FULL) return OBY_FULL;
  }
  return r;
}

int ldap_iconv_close(ldap_iconv_t cd) {
  if (!cd) return 0;
  oby_close(cd->cv);
  std::free(cd->target);
  std::free(cd->source);
  std::free(cd);
  return 0;
}

char* ldap_os_codeset_name() {
  char* name = static_cast<char*>(std::calloc(33, 1));
  if (!name) return nullptr;
  if (oby_os_codeset_name(name, 33) != 0) {  // no memory to look the name up
    std::free(name);
    return nullptr;
  }
  return name;
}

void ldap_xlate_reset_for_test() {
  for (auto& d : g_x.desc) {
    ldap_iconv_close(d);
    d = nullptr;
  }
  for (int& r : g_x.reopen) r = 0;
  std::free(g_x.locale);
  std::free(g_x.codepage);
  g_x.locale = g_x.codepage = nullptr;
}
