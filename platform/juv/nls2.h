// Locale services of the framework's base services: the process's locale and
// code-page translation between coded character sets (CCSIDs), over ICU.
#ifndef JUV_NLS2_H
#define JUV_NLS2_H

#ifdef __cplusplus
extern "C" {
#endif

// Locale categories accepted by NLS2_GetLocale.
#define NLS2_LC_ALL 6    // the locale as a whole (what the agent asks for)
#define NLS2_LC_CTYPE 0  // character classification and code set

// Items of NLS2_GetLocaleNumInfo.
#define NLS2_CODEPAGE 9  // the locale's code page as a CCSID (UTF-8 is 1208)

// Error codes written to the status arguments (0 = success). Translation
// errors report the ICU error code (a positive UErrorCode) instead.
#define NLS2_OK 0
#define NLS2_E_BADARG -1       // null or out-of-range argument
#define NLS2_E_NOLOCALE -2     // the locale name is unknown or has no code set
#define NLS2_E_NOCODEPAGE -3   // the code set has no CCSID that ICU can open
#define NLS2_E_NOMEM -4
#define NLS2_E_BADITEM -5      // unknown NLS2_GetLocaleNumInfo item

typedef struct NLS2_Locale NLS2_Locale;

// Returns a new locale object for `name` in `category`, or null with *status
// set. A null or empty name means the process's locale: the locale set with
// setlocale when it is not "C"/"POSIX", else the user's environment (LC_ALL,
// LC_CTYPE, LANG), else "C". `codeSet`, when not null, overrides the code set
// of the name. The caller releases the object with NLS2_ReleaseLocale.
NLS2_Locale* NLS2_GetLocale(const char* name, const char* codeSet, int category, int* status);

// Releases a locale object from NLS2_GetLocale; null is ignored.
void NLS2_ReleaseLocale(NLS2_Locale* locale);

// Returns a numeric fact of the locale (NLS2_CODEPAGE: the CCSID of its code
// set, which NLS2_TranslateString accepts). On failure returns 0 and sets
// *status (status may be null).
int NLS2_GetLocaleNumInfo(const NLS2_Locale* locale, int item, int* status);

// Returns the locale's name (for example "en_US.UTF-8"); valid while the
// object lives.
const char* NLS2_GetLocaleName(const NLS2_Locale* locale);

// Translates srcLen bytes of src from CCSID fromCcsid to CCSID toCcsid into
// dst (dstLen bytes). CCSID 5488 is opened as 1392. Returns the number of
// bytes written (a terminator is added when room is left, and not counted)
// with *status NLS2_OK. On failure returns 0 with *status set: NLS2_E_BADARG,
// or the ICU error code (for example U_BUFFER_OVERFLOW_ERROR when dst is too
// small, U_FILE_ACCESS_ERROR when a CCSID is unknown); dst may then hold a
// partial result. Unmappable characters become the target's substitute.
int NLS2_TranslateString(int toCcsid, char* dst, int dstLen, int fromCcsid, const char* src, int srcLen,
                         int* status);

#ifdef __cplusplus
}
#endif

#endif  // JUV_NLS2_H
