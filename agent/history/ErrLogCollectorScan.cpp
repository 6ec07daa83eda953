// The entry parser of ErrLogCollector: walks a log file entry by entry,
// recognises the section headings in English and the user's language, reads
// the entries' dates (a fixed numeric layout in plain mode, an ICU date
// format found for the user's locale in locale mode) and makes the samples.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "foundation/Conversions.h"
#include "foundation/UTF8Helpers.h"
#include "history/ErrLogCollector.h"
#include "juv/ras1.h"
#include "vog/goz.h"

RAS1_UNIT("ErrLogCollectorScan");

namespace {

constexpr int kUCharLine = 1024;  // a line as UTF-16, code units

bool IsSeparator(const char* line) { return std::strncmp(line, "---", 3) == 0; }

// Reads up to 9 digits after optional white space; longer numbers are no date.
bool Number(const char*& p, unsigned& value) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (++digits > 9) return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  return true;
}

// The head of a line as UTF-16 for the date parse (`out` holds kUCharLine
// code units and a terminator). A date leads its line, so only the first
// kUCharLine bytes are converted: a long rest of the line (a long program
// name) must not make the conversion fail and cost the entry its date.
void DateLineUChars(UConverter* converter, const char* line, UChar* out) {
  out[0] = 0;
  if (converter == nullptr) return;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUChars(converter, out, kUCharLine, line, static_cast<int32_t>(strnlen(line, kUCharLine)), &err);
  if (U_FAILURE(err)) out[0] = 0;
  out[kUCharLine] = 0;
}

bool AnyChar(const char*& p) {
  if (*p == '\0') return false;
  ++p;
  return true;
}

// Skips blanks, tabs and the UTF-8 no-break spaces a formatted time may put
// in front of its day-half marker.
const char* SkipSpaces(const char* p) {
  for (;;) {
    if (*p == ' ' || *p == '\t') {
      ++p;
    } else if (static_cast<unsigned char>(p[0]) == 0xC2 && static_cast<unsigned char>(p[1]) == 0xA0) {
      p += 2;
    } else if (static_cast<unsigned char>(p[0]) == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
               static_cast<unsigned char>(p[2]) == 0xAF) {
      p += 3;
    } else {
      return p;
    }
  }
}

void FormatStamp(char* stamp, int yearField, int month, int day, int hour, int minute, int second) {
  char buffer[40];
  std::snprintf(buffer, sizeof(buffer), "%03d%02d%02d%02d%02d%02d000", yearField, month, day, hour, minute, second);
  std::memcpy(stamp, buffer, 16);
  stamp[16] = '\0';
}

// The text between the first quote of `text` and the next one (none without
// a closing quote); false when `text` holds no quote at all.
bool QuotedName(const char* text, const char** name, std::size_t* length) {
  const char* open = std::strchr(text, '\'');
  if (open == nullptr) return false;
  const char* close = std::strchr(open + 1, '\'');
  *name = open + 1;
  *length = close != nullptr ? static_cast<std::size_t>(close - open - 1) : 0;
  return true;
}

}  // namespace

int ErrLogCollector::nextChar(FILE* file) {
  if (scanPosition_ >= scanEnd_) return EOF;
  int c = std::fgetc(file);
  if (c != EOF) ++scanPosition_;
  return c;
}

bool ErrLogCollector::readLine(FILE* file, char* line) {
  // Zero bytes are no text: a system that stopped while the log was being
  // written can leave a run of them, and the queue manager writes its next
  // entry straight behind it. Kept, they would end the line there and hide
  // that entry's date line, or cut a text short.
  int c;
  do {
    c = nextChar(file);
  } while (c != EOF && (c == '\0' || std::isspace(c)));
  int n = 0;
  while (c != EOF && c != '\n') {
    if (c != '\0' && n < kMaxLine - 1) line[n++] = static_cast<char>(c);
    c = nextChar(file);
  }
  if (c == EOF) {
    // The end of the file, or a line whose newline is not written yet: the
    // entry it belongs to is read again, whole, by a later read.
    if (std::ferror(file) && (RAS1_FLAGS() & RAS1_ERROR)) RAS1_PRINTF("Error: fscanf failed. errno=%d", errno);
    return false;
  }
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r')) --n;
  line[n] = '\0';
  return true;
}

bool ErrLogCollector::skipToSeparator(FILE* file, char* line) {
  if (!resyncTraced_ && (RAS1_FLAGS() & RAS1_ERROR)) {
    RAS1_PRINTF("Malformed error-log entry at position %lld of %s skipped", static_cast<long long>(savedPosition_),
                qmgrName_);
  }
  resyncTraced_ = true;
  while (!IsSeparator(line)) {
    if (!readLine(file, line)) return false;
  }
  savedPosition_ = std::ftell(file);
  return true;
}

std::size_t ErrLogCollector::wholeHead(const char* text, std::size_t length, std::size_t room) {
  if (length <= room) return length;
  if (converter_ == nullptr || ucnv_getMaxCharSize(converter_) <= 1) return room;
  ucnv_resetToUnicode(converter_);
  const char* p = text;
  const char* const end = text + length;
  std::size_t whole = 0;
  while (p < end) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_getNextUChar(converter_, &p, end, &err);
    if (err == U_TRUNCATED_CHAR_FOUND) break;  // a character the text does not hold whole
    if (U_FAILURE(err)) {
      whole = room;  // no walk through this code page: cut at the byte
      break;
    }
    if (static_cast<std::size_t>(p - text) > room) break;
    whole = static_cast<std::size_t>(p - text);
  }
  ucnv_resetToUnicode(converter_);
  return whole;
}

void ErrLogCollector::appendText(char* text, int size, const char* line) {
  std::size_t have = std::strlen(text);
  std::size_t cap = static_cast<std::size_t>(size);
  if (have == 0) {
    std::strncat(text, line, wholeHead(line, std::strlen(line), cap));
    return;
  }
  if (have >= cap - 1) return;
  const std::size_t length = std::strlen(line);
  const std::size_t n = wholeHead(line, length, cap - have - 1);
  if (n == 0 && length > 0) return;  // not one whole character fits: no blank for it either
  text[have++] = ' ';
  text[have] = '\0';
  std::strncat(text, line, n);
}

bool ErrLogCollector::isExplanHeading(const char* line) {
  if (!LocaleMode()) return isEndOfField(line, explanTagEnglish_) != 0;
  int len = static_cast<int>(std::strlen(line));
  for (const char* h : {explanTagEnglish_, explanTagLocal_, explanTagUtf8_}) {
    if (h[0] != '\0' && isEndOfField_NLS2(line, len, h, static_cast<int>(std::strlen(h)))) return true;
  }
  return false;
}

bool ErrLogCollector::isActionHeading(const char* line) {
  if (!LocaleMode()) return isEndOfField(line, actionTagEnglish_) != 0;
  int len = static_cast<int>(std::strlen(line));
  for (const char* h : {actionTagEnglish_, actionTagLocal_, actionTagUtf8_}) {
    if (h[0] != '\0' && isEndOfField_NLS2(line, len, h, static_cast<int>(std::strlen(h)))) return true;
  }
  return false;
}

bool ErrLogCollector::scanMessages(FILE* file) {
  if (std::fseek(file, static_cast<long>(savedPosition_), SEEK_SET) != 0 && (RAS1_FLAGS() & RAS1_ERROR)) {
    RAS1_PRINTF("Error: fseek failed. errno=%d", errno);
  }
  struct stat st {};
  const std::int64_t size = fstat(fileno(file), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  const std::int64_t start = savedPosition_;
  scanEnd_ = size - start > kMaxScanBytes ? start + kMaxScanBytes : size;
  scanPosition_ = start;
  scanEntries(file);
  if (scanEnd_ < size && savedPosition_ == start) {
    // A whole window without the end of one entry: this is no log text (a
    // hole of zeros, a file put in the log's place). Reading it again and
    // again would never get further.
    if (RAS1_FLAGS() & RAS1_ERROR) {
      RAS1_PRINTF("No error-log entry between positions %lld and %lld of %s; passed over",
                  static_cast<long long>(start), static_cast<long long>(scanEnd_), qmgrName_);
    }
    savedPosition_ = scanEnd_;
  }
  return scanEnd_ < size;
}

void ErrLogCollector::scanEntries(FILE* file) {
  std::string lineBuffer(kMaxLine, '\0');
  char* line = lineBuffer.data();
  while (!std::feof(file) && !std::ferror(file)) {
    char stamp[17] = {};
    char host[49] = {};
    char msgId[12] = {};
    char msgText[129] = {};
    char explan[513] = {};
    char action[513] = {};
    char involved[65] = {};

    // The date line. In locale mode any line but a separator is one, and its
    // stamp is made only once the entry has proved whole: finding the date
    // format tries many formats, and a run of broken entries must neither
    // cost a search each nor use up the searches a good entry needs.
    bool dated = false;
    std::string localDateLine;
    while (readLine(file, line)) {
      if (LocaleMode() ? !IsSeparator(line) : getDateTime(line, stamp) == 0) {
        if (LocaleMode()) localDateLine = line;
        dated = true;
        break;
      }
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Skipping invalid line");
    }
    if (!dated) return;

    // The host line, when there is one.
    if (!readLine(file, line)) return;
    if (std::strncmp(line, "Host(", 5) == 0 && line[5] != '\0' && line[5] != ')' && line[5] != ' ') {
      const std::size_t n = wholeHead(line + 5, std::strcspn(line + 5, ") "), 48);
      std::memcpy(host, line + 5, n);
      if (!readLine(file, line)) return;
    }

    // The message line: identifier, colon, text.
    std::size_t idLen = std::strcspn(line, ": ");
    const char* p = line + idLen;
    while (*p == ' ') ++p;
    bool good = idLen > 0 && *p == ':';
    if (good) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      good = *p != '\0';
    }
    if (!good) {
      // Once for a run of broken entries, as the skip itself: a log of
      // nothing else must not push everything else out of the trace.
      if (!resyncTraced_ && (RAS1_FLAGS() & RAS1_ERROR)) RAS1_PRINTF("Error: sscanf failed. errno=%d", errno);
      if (!skipToSeparator(file, line)) return;
      continue;
    }
    std::memcpy(msgId, line, wholeHead(line, idLen, 11));
    appendText(msgText, 128, p);

    // Message continuation up to the explanation heading.
    bool malformed = false;
    for (;;) {
      if (!readLine(file, line)) return;
      if (isExplanHeading(line)) break;
      if (IsSeparator(line)) {
        malformed = true;  // an entry without explanation: not one we can trust
        break;
      }
      if (std::strlen(msgText) >= 127) continue;
      appendText(msgText, 128, line);
    }
    if (malformed) {
      if (!skipToSeparator(file, line)) return;
      continue;
    }

    // Explanation, then the action when there is an action heading.
    bool hasAction = false;
    for (;;) {
      if (!readLine(file, line)) return;
      if (IsSeparator(line)) break;
      if (isActionHeading(line)) {
        hasAction = true;
        break;
      }
      appendText(explan, 512, line);
    }
    if (hasAction) {
      for (;;) {
        if (!readLine(file, line)) return;
        if (IsSeparator(line)) break;
        appendText(action, 512, line);
      }
    }
    savedPosition_ = std::ftell(file);
    resyncTraced_ = false;
    if (LocaleMode()) getDateTime_NLS2(localDateLine.c_str(), stamp);

    if (LocaleMode() && lastDateByFormat_) {
      scanInvolvedObj_NLS2(msgText, explan, involved, sizeof(involved));
    } else {
      scanInvolvedObj(msgText, explan, involved, sizeof(involved));
    }

    ErrorLogSample* sample = new ErrorLogSample();
    sample->setLogDateTime(stamp);
    if (LocaleMode()) {
      int status = 0;
      int ccsid = NLS2_GetLocaleNumInfo(localeObject_, NLS2_CODEPAGE, &status);
      if (status != 0 && (RAS1_FLAGS() & RAS1_ERROR)) {
        RAS1_PRINTF("Error: Unable to get locale object by calling NLS2_GetLocaleNumInfo().");
      }
      // Room for the longest text at four bytes a character: the conversion
      // never fails for size, and the cut below keeps characters whole.
      std::string out(4 * 512 + 1, '\0');
      struct {
        const char* text;
        std::size_t keep;
        void (ErrorLogSample::*set)(const char*);
      } forms[] = {{msgText, 256, &ErrorLogSample::setuMsgText},
                   {explan, 1024, &ErrorLogSample::setuExplan},
                   {action, 1024, &ErrorLogSample::setuUserAction}};
      for (const auto& f : forms) {
        std::fill(out.begin(), out.end(), '\0');
        ConvertStringToUTF8(0, out.data(), static_cast<int>(out.size() - 1), f.text,
                            static_cast<int>(std::strlen(f.text)), ccsid, 0);
        out[static_cast<std::size_t>(UTF8HeadLength(out.data(), static_cast<int>(std::strlen(out.data())),
                                                    static_cast<int>(f.keep)))] = '\0';
        (sample->*f.set)(out.c_str());
      }
    }
    sample->setHostName(host);
    sample->setMsgId(msgId);
    sample->setMsgText(msgText);
    sample->setExplan(explan);
    sample->setUserAction(action);
    sample->setInvolvedObj(involved);
    insertSample(sample);
  }
}

int ErrLogCollector::getDateTime(const char* line, char* stamp) {
  unsigned month, day, year, hour, minute, second;
  const char* p = line;
  if (!(Number(p, month) && AnyChar(p) && Number(p, day) && AnyChar(p) && Number(p, year) && Number(p, hour) &&
        AnyChar(p) && Number(p, minute) && AnyChar(p) && Number(p, second))) {
    return 1;
  }
  // The day half is the token right behind the time, not any "AM" or "PM"
  // elsewhere in the line (a program name may well hold one).
  const char* half = SkipSpaces(p);
  if (std::strncmp(half, "PM", 2) == 0 && hour != 12) {
    hour += 12;
  } else if (std::strncmp(half, "AM", 2) == 0 && hour == 12) {
    hour = 0;
  }
  int yearField;
  if (year > 1900) {
    yearField = static_cast<int>(year) - 1900;
  } else if (year < 100) {
    yearField = static_cast<int>(year) + 100 * century_;
  } else {
    return 1;
  }
  // Each field has at most nine digits, so it fits an int.
  if (!VYD_ValidDateTime(yearField + 1900, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                         static_cast<int>(minute), static_cast<int>(second))) {
    return 1;  // not a date this stamp can carry
  }
  // A leap second stays in its minute, as in every other time the agent reads.
  FormatStamp(stamp, yearField, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
              static_cast<int>(minute), static_cast<int>(second == 60 ? 59 : second));
  return 0;
}

int ErrLogCollector::getDateTime_NLS2(const char* line, char* stamp) {
  if (IsSeparator(line)) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Skipping separator");
    return 1;
  }
  if (!dateFormatSearched_) checkDateTimeFmt_NLS2(line);
  UChar uline[kUCharLine + 1];
  DateLineUChars(converter_, line, uline);
  int year, month, day, hour, minute, second;
  if (calendar_ != nullptr && dateFormat_ != nullptr &&
      StringToTime_NLS2_1(uline, dateFormat_, &year, &month, &day, &hour, &minute, &second)) {
    // The year counts from 1900 as in every framework timestamp; only a
    // year the timestamp cannot hold is folded into 2000-2099.
    const int years = VYD_TimestampYears(year);
    FormatStamp(stamp, years >= 0 ? years : year % 100 + 100, month, day, hour, minute, second);
    lastDateByFormat_ = 1;
  } else {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Use generated TimeStamp");
    GOZ_GenerateTimeStamp(stamp, 0);
    lastDateByFormat_ = 0;
  }
  stamp[16] = '\0';
  return 0;
}

void ErrLogCollector::checkDateTimeFmt_NLS2(const char* line) {
  UChar uline[kUCharLine + 1];
  DateLineUChars(converter_, line, uline);
  if (!FindCorrectDateFormat(uline, uloc_getDefault())) FindCorrectDateFormat(uline, "en_US");
  // The line may have been no date at all (the rest of an entry that was
  // half written when the log was first opened): settling on "no format"
  // there would stamp every later entry with the time it was read. Look
  // again on the next few entries; a log in a form no format reads is given
  // up after that, as each look costs many date formats.
  dateFormatSearched_ = dateFormat_ != nullptr || ++dateFormatLooks_ >= kDateFormatLooks ? 1 : 0;
}

int ErrLogCollector::FindCorrectDateFormat(const UChar* line, const char* locale) {
  const UDateFormatStyle dateStyles[] = {UDAT_SHORT, UDAT_MEDIUM, UDAT_LONG, UDAT_FULL};
  const UDateFormatStyle timeStyles[] = {UDAT_FULL, UDAT_LONG, UDAT_MEDIUM, UDAT_SHORT};
  for (UDateFormatStyle ds : dateStyles) {
    for (UDateFormatStyle ts : timeStyles) {
      UDateFormat* found = FindCorrectDateFormat_2(line, locale, ds, ts);
      if (found != nullptr) {
        if (dateFormat_ != nullptr) udat_close(dateFormat_);
        dateFormat_ = found;
        return 1;
      }
    }
  }
  return 0;
}

UDateFormat* ErrLogCollector::FindCorrectDateFormat_2(const UChar* line, const char* locale,
                                                      UDateFormatStyle dateStyle, UDateFormatStyle timeStyle) {
  UErrorCode err = U_ZERO_ERROR;
  UDateFormat* format = udat_open(timeStyle, dateStyle, locale, nullptr, -1, nullptr, -1, &err);
  if (U_FAILURE(err) || format == nullptr) return nullptr;
  UChar pattern[1025] = {};
  UChar copy[1025] = {};
  udat_toPattern(format, false, pattern, 1024, &err);
  if (U_FAILURE(err)) {
    udat_close(format);
    return nullptr;
  }
  u_strcpy(copy, pattern);
  int y, mo, d, h, mi, s;
  if (StringToTime_NLS2_1(line, format, &y, &mo, &d, &h, &mi, &s)) return format;

  // A log written in a 24-hour clock: the same pattern without its day half.
  if (removeStrings(pattern, "a")) {
    replaceChar(pattern, "h", "H");
    trimUChar(pattern);
    udat_applyPattern(format, false, pattern, -1);
    if (StringToTime_NLS2_1(line, format, &y, &mo, &d, &h, &mi, &s)) return format;
  }
  // A log written without a time zone.
  if (removeStrings(copy, "z")) {
    trimUChar(copy);
    udat_applyPattern(format, false, copy, -1);
    if (StringToTime_NLS2_1(line, format, &y, &mo, &d, &h, &mi, &s)) return format;
  }
  udat_close(format);
  return nullptr;
}

int ErrLogCollector::StringToTime_NLS2_1(const UChar* line, UDateFormat* format, int* year, int* month, int* day,
                                         int* hour, int* minute, int* second) {
  if (calendar_ == nullptr || format == nullptr || line == nullptr || line[0] == 0) return 0;
  ucal_clear(calendar_);
  UErrorCode err = U_ZERO_ERROR;
  int32_t position = 0;
  udat_parseCalendar(format, calendar_, line, -1, &position, &err);
  if (U_FAILURE(err)) return 0;
  *year = ucal_get(calendar_, UCAL_YEAR, &err);
  *month = ucal_get(calendar_, UCAL_MONTH, &err) + 1;
  *day = ucal_get(calendar_, UCAL_DATE, &err);
  *hour = ucal_get(calendar_, UCAL_HOUR, &err);
  if (ucal_get(calendar_, UCAL_AM_PM, &err) == UCAL_PM) *hour += 12;
  *minute = ucal_get(calendar_, UCAL_MINUTE, &err);
  *second = ucal_get(calendar_, UCAL_SECOND, &err);
  return U_SUCCESS(err) ? 1 : 0;
}

int ErrLogCollector::removeStrings(UChar* pattern, const char* text) {
  if (converter_ == nullptr) return 0;
  UChar u[11] = {};
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUChars(converter_, u, 10, text, -1, &err);
  if (U_FAILURE(err) || u[0] == 0) return 0;
  UChar* at = u_strstr(pattern, u);
  if (at != nullptr) u_memmove(at, at + 1, u_strlen(at + 1) + 1);
  return 1;
}

void ErrLogCollector::replaceChar(UChar* pattern, const char* from, const char* to) {
  if (converter_ == nullptr) return;
  UChar f[4] = {}, t[4] = {};
  UErrorCode err = U_ZERO_ERROR;
  ucnv_toUChars(converter_, f, 3, from, -1, &err);
  ucnv_toUChars(converter_, t, 3, to, -1, &err);
  if (U_FAILURE(err) || f[0] == 0 || t[0] == 0) return;
  for (UChar* p = pattern; *p != 0; ++p) {
    if (*p == f[0]) *p = t[0];
  }
}

void ErrLogCollector::trimUChar(UChar* pattern) {
  int32_t n = u_strlen(pattern);
  while (n > 0 && pattern[n - 1] == 0x20) pattern[--n] = 0;
}

int ErrLogCollector::isEndOfField(const char* line, const char* heading) {
  return std::strcmp(line, heading) == 0 ? 1 : 0;
}

int ErrLogCollector::isEndOfField_NLS2(const char* line, int lineLength, const char* heading, int headingLength) {
  if (headingLength <= 0 || lineLength < headingLength) return 0;
  return std::memcmp(line, heading, static_cast<std::size_t>(headingLength)) == 0 ? 1 : 0;
}

void ErrLogCollector::scanInvolvedObj(const char* msgText, const char* explan, char* out, int outSize) {
  if (outSize <= 0) return;
  out[0] = '\0';
  const char* name = nullptr;
  std::size_t n = 0;
  if (!QuotedName(msgText, &name, &n) && !QuotedName(explan, &name, &n)) return;
  n = wholeHead(name, n, static_cast<std::size_t>(outSize - 1));
  std::memcpy(out, name, n);
  out[n] = '\0';
}

void ErrLogCollector::scanInvolvedObj_NLS2(const char* msgText, const char* explan, char* out, int outSize) {
  // The quote is the same byte in every code page the log is written in.
  scanInvolvedObj(msgText, explan, out, outSize);
}

int ErrLogCollector::convertUTF16Tag(char* out, int outSize, const char* utf16, int length) {
  if (outSize <= 0) return 0;
  std::memset(out, 0, static_cast<std::size_t>(outSize));
  if (converter_ == nullptr) return 0;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* le = ucnv_open("UTF-16LE", &err);
  if (U_FAILURE(err)) return 0;
  UChar units[64] = {};
  int32_t n = ucnv_toUChars(le, units, 63, utf16, length, &err);
  ucnv_close(le);
  if (U_FAILURE(err)) return 0;
  char bytes[128] = {};
  int32_t m = ucnv_fromUChars(converter_, bytes, sizeof(bytes) - 1, units, n, &err);
  if (U_FAILURE(err)) return 0;
  int keep = outSize - 1 < 19 ? outSize - 1 : 19;
  if (m > keep) m = keep;
  std::memcpy(out, bytes, static_cast<std::size_t>(m));
  return m;
}

void ErrLogCollector::getLocaleInfo_NLS2() {
  int status = 0;
  localeObject_ = NLS2_GetLocale(nullptr, nullptr, NLS2_LC_ALL, &status);
  UErrorCode err = U_ZERO_ERROR;
  converter_ = ucnv_open(nullptr, &err);
  if (U_FAILURE(err)) converter_ = nullptr;
  err = U_ZERO_ERROR;
  // Gregorian whatever the locale's own calendar: the fields read from it
  // make the framework's timestamp, which counts Gregorian years (a Thai
  // log's year 2569 is 2026, a Persian 1405/9/20 is 2026-12-11). The date
  // format still parses the log in the locale's calendar.
  calendar_ = ucal_open(nullptr, -1, uloc_getDefault(), UCAL_GREGORIAN, &err);
  if (U_FAILURE(err)) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("error is [%d]", static_cast<int>(err));
    calendar_ = nullptr;
  }
  if (localeObject_ == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("NLS2_GetLocale() error, rc = %d", status);
    return;
  }
  char language[20] = {}, country[20] = {};
  err = U_ZERO_ERROR;
  uloc_getLanguage(uloc_getDefault(), language, 19, &err);
  err = U_ZERO_ERROR;
  uloc_getCountry(uloc_getDefault(), country, 19, &err);
  for (char* s : {language, country}) {
    for (; *s != '\0'; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
  }
  auto set = [](char* field, const char* bytes) {
    std::memset(field, 0, kHeadingSize);
    std::strncpy(field, bytes, kHeadingSize - 1);
  };
  auto setUtf16 = [this](char* field, std::initializer_list<std::uint16_t> units) {
    char bytes[32] = {};
    int n = 0;
    for (std::uint16_t u : units) {
      bytes[n++] = static_cast<char>(u & 0xFF);
      bytes[n++] = static_cast<char>(u >> 8);
    }
    convertUTF16Tag(field, kHeadingSize, bytes, n);
  };
  std::string lang = language, ctry = country;
  if (lang == "DE") {
    set(explanTagLocal_, "ERKL\xC4RUNG:");
    set(actionTagLocal_, "AKTION:");
  } else if (lang == "ES") {
    set(explanTagLocal_, "EXPLICACI\xE0N:");
    set(actionTagLocal_, "ACCI\xE0N:");
  } else if (lang == "FR") {
    set(explanTagLocal_, "EXPLICATION :");
    set(actionTagLocal_, "ACTION :");
  } else if (lang == "HU") {
    set(explanTagLocal_, "MAGYAR\xB5ZAT:");
    set(actionTagLocal_, "TEEND\x8A:");
  } else if (lang == "IT") {
    set(explanTagLocal_, "SPIEGAZIONE:");
    set(actionTagLocal_, "AZIONE:");
  } else if (lang == "JA" && ctry == "JP") {
    set(explanTagLocal_, "\x90\xE0\x96\xBE:");
    set(actionTagLocal_, "\x8F\x88\x92\x75:");
  } else if (lang == "JA" && ctry.empty()) {
    set(explanTagLocal_, "\xC0\xE2\xCC\xC0:");
    set(actionTagLocal_, "\xBD\xE8\xC3\xD6:");
  } else if (lang == "KO") {
    set(explanTagLocal_, "\xBC\xB3\xB8\xED:");
    setUtf16(actionTagLocal_, {0x76, 0x121, 0x3A});
  } else if (lang == "PT") {
    set(explanTagLocal_, "EXPLICA\x80\xC7O:");
    set(actionTagLocal_, "A\x80\xC7O:");
  } else if (lang == "RU") {
    set(explanTagLocal_, "\x8E\xA1\xEA\xEF\xE1\xAD\xA5\xAD\xA8\xA5:");
    set(actionTagLocal_, "\x84\xA5\xA9\xE1\xE2\xA2\xA8\xA5:");
  } else if (lang == "ZH" && ctry == "CN") {
    set(explanTagLocal_, "\xCB\xB5\xC3\xF7\xA3\xBA");
    set(actionTagLocal_, "\xB2\xD9\xD7\xF7\xA3\xBA");
    set(explanTagUtf8_, "\xE8\xAF\xB4\xE6\x98\x8E\xEF\xBC\x9A");
    set(actionTagUtf8_, "\xE6\x93\x8D\xE4\xBD\x9C\xEF\xBC\x9A");
  } else if (lang == "ZH" && ctry == "TW") {
    set(explanTagLocal_, "\xBB\xA1\xA9\xFA\xA1\x47");
    setUtf16(actionTagLocal_, {0xB0, 0x2A7, 0x40, 0x3A});
  }
  if (RAS1_FLAGS() & RAS1_STATE) {
    RAS1_PRINTF("Current Language is [%s], Country is [%s], ExplanTag is [%s], ActionTag is [%s]", language, country,
                explanTagLocal_, actionTagLocal_);
  }
}
