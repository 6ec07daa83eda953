/*
 * Resolves a locale to a code set and then to a CCSID, and converts text between CCSIDs with ICU
 * converters. NLS2_GetLocale takes the name and code set from its arguments or from the helpers
 * above it, and builds its object only once ICU has opened the CCSID by number. Translation needs
 * no locale object: it opens and closes its own pair of converters on each call. Results are
 * reported through a status pointer that may be null.
 */
#include "juv/nls2.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <new>
#include <string>

#include <unicode/ucnv.h>

struct NLS2_Locale {
  std::string name;     // locale name as resolved
  std::string codeSet;  // code set name as the C library reports it
  int ccsid = 0;        // CCSID of the code set, openable with ucnv_openCCSID
};

namespace {

void SetStatus(int* status, int value) {
  if (status != nullptr) *status = value;
}

bool IsPlainLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX";
}

// The process's locale: what setlocale installed, or the user's environment
// when the program still runs in the "C" locale.
std::string ProcessLocaleName() {
  // A null second argument only queries the locale; the name is copied because a later setlocale
  // may overwrite it.
  const char* cur = std::setlocale(LC_CTYPE, nullptr);
  std::string name = cur != nullptr ? cur : "";
  if (!IsPlainLocale(name)) return name;
  // The order follows POSIX precedence, and a variable set to an empty string counts as unset.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

// Code set of a locale name: asks the C library when the locale is installed,
// else reads the ".codeset" part of the name.
std::string CodeSetOf(const std::string& name) {
  locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    // The copy must be made before freelocale, which may invalidate the returned text.
    std::string cs = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return cs;
  }
  std::string::size_type dot = name.find('.');
  if (dot == std::string::npos) return IsPlainLocale(name) ? "ANSI_X3.4-1968" : "";
  std::string::size_type at = name.find('@', dot);
  // Drops a modifier: in "de_DE.ISO-8859-15@euro" the dot is at 5 and the "@" at 17, so 11
  // characters from 6 on give "ISO-8859-15".
  return name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

// Applied only when opening a converter, so a locale still reports the CCSID that ICU gave for its
// code set.
int OpenableCcsid(int ccsid) {
  return ccsid == 5488 ? 1392 : ccsid;
}

UConverter* OpenCcsid(int ccsid, UErrorCode* err) {
  return ucnv_openCCSID(OpenableCcsid(ccsid), UCNV_IBM, err);
}

// CCSID of a code-set name, 0 when ICU knows none it can open again by number.
int CcsidOfCodeSet(const std::string& codeSet) {
  if (codeSet.empty()) return 0;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(codeSet.c_str(), &err);
  if (U_FAILURE(err)) return 0;
  int ccsid = ucnv_getCCSID(cnv, &err);
  ucnv_close(cnv);
  if (U_FAILURE(err) || ccsid <= 0) return 0;
  err = U_ZERO_ERROR;
  // Opens by number just as NLS2_TranslateString does, so a CCSID that passes here can be handed
  // to it.
  cnv = OpenCcsid(ccsid, &err);
  if (U_FAILURE(err)) return 0;
  ucnv_close(cnv);
  return ccsid;
}

}  // namespace

extern "C" NLS2_Locale* NLS2_GetLocale(const char* name, const char* codeSet, int category, int* status) {
  if (category != NLS2_LC_ALL && category != NLS2_LC_CTYPE) {
    SetStatus(status, NLS2_E_BADARG);
    return nullptr;
  }
  std::string resolved = (name != nullptr && *name != '\0') ? name : ProcessLocaleName();
  std::string cs = (codeSet != nullptr && *codeSet != '\0') ? codeSet : CodeSetOf(resolved);
  if (cs.empty()) {
    SetStatus(status, NLS2_E_NOLOCALE);
    return nullptr;
  }
  int ccsid = CcsidOfCodeSet(cs);
  if (ccsid == 0) {
    SetStatus(status, NLS2_E_NOCODEPAGE);
    return nullptr;
  }
  NLS2_Locale* loc = new (std::nothrow) NLS2_Locale;
  if (loc == nullptr) {
    SetStatus(status, NLS2_E_NOMEM);
    return nullptr;
  }
  loc->name = resolved;
  loc->codeSet = cs;
  loc->ccsid = ccsid;
  SetStatus(status, NLS2_OK);
  return loc;
}

extern "C" void NLS2_ReleaseLocale(NLS2_Locale* locale) {
  delete locale;
}

extern "C" int NLS2_GetLocaleNumInfo(const NLS2_Locale* locale, int item, int* status) {
  if (locale == nullptr) {
    SetStatus(status, NLS2_E_BADARG);
    return 0;
  }
  if (item != NLS2_CODEPAGE) {
    SetStatus(status, NLS2_E_BADITEM);
    return 0;
  }
  SetStatus(status, NLS2_OK);
  return locale->ccsid;
}

extern "C" const char* NLS2_GetLocaleName(const NLS2_Locale* locale) {
  return locale != nullptr ? locale->name.c_str() : "";
}

extern "C" int NLS2_TranslateString(int toCcsid, char* dst, int dstLen, int fromCcsid, const char* src, int srcLen,
                                    int* status) {
  // A null src is accepted with srcLen 0, but dst must not be null even when dstLen is 0.
  if (dst == nullptr || dstLen < 0 || srcLen < 0 || (src == nullptr && srcLen > 0)) {
    SetStatus(status, NLS2_E_BADARG);
    return 0;
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter* from = OpenCcsid(fromCcsid, &err);
  UConverter* to = U_SUCCESS(err) ? OpenCcsid(toCcsid, &err) : nullptr;
  char* out = dst;
  if (U_SUCCESS(err)) {
    const char* in = src;
    // With no pivot buffer given, ICU uses its own, which requires the flush argument to be true;
    // the whole input is therefore converted in this one call.
    ucnv_convertEx(to, from, &out, dst + dstLen, &in, src + srcLen, nullptr, nullptr, nullptr, nullptr, true, true,
                   &err);
  }
  if (to != nullptr) ucnv_close(to);
  if (from != nullptr) ucnv_close(from);
  // ICU warnings are not failures, so output that exactly fills dst passes.
  if (U_FAILURE(err)) {
    SetStatus(status, static_cast<int>(err));
    return 0;
  }
  int written = static_cast<int>(out - dst);
  // With 4 bytes written, a dstLen of 5 gets a terminator at dst[4]; a dstLen of 4 gets none, so
  // callers must rely on the returned count.
  if (written < dstLen) dst[written] = '\0';
  SetStatus(status, NLS2_OK);
  return written;
}
