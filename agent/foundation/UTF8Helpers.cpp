#include "foundation/UTF8Helpers.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "juv/nls2.h"
#include "juv/ras1.h"

RAS1_UNIT("UTF8Helpers");

namespace {

// Cached CCSID of the locale's code page; 0 until known.
std::atomic<int> g_localeCcsid{0};

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Bytes of the UTF-8 character that starts with `lead` (1 for a byte that
// cannot start one, which then stands alone).
int SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Code pages whose bytes 0x01-0x7F are the ASCII characters, by CCSID; the
// ASCII-only shortcut of ConvertStringToUTF8 holds for these alone. EBCDIC
// (a blank is 0x40) and UTF-16 (every other byte of "A" is 0) are not.
struct AsciiFamily {
  std::mutex mu;
  std::map<int, bool> known;
};

AsciiFamily& Families() {
  static AsciiFamily* families = new AsciiFamily;  // never destroyed: used from any thread until exit
  return *families;
}

bool IsAsciiBased(int ccsid) {
  // The locale's code page and UTF-8 are ASCII-based on this platform.
  if (ccsid == 0 || ccsid == 1208) return true;
  AsciiFamily& f = Families();
  {
    std::lock_guard<std::mutex> lock(f.mu);
    auto it = f.known.find(ccsid);
    if (it != f.known.end()) return it->second;
  }
  char ascii[127];
  for (int i = 0; i < 127; ++i) ascii[i] = static_cast<char>(i + 1);
  char utf8[4 * sizeof ascii] = {0};
  int status = 0;
  const int n = NLS2_TranslateString(1208, utf8, sizeof utf8, ccsid == 5488 ? 1392 : ccsid, ascii,
                                     static_cast<int>(sizeof ascii), &status);
  // A code page the locale services do not know cannot be told apart: its
  // ASCII text stays as it is, as it always has.
  const bool based = status != NLS2_OK ||
                     (n == static_cast<int>(sizeof ascii) && std::memcmp(utf8, ascii, sizeof ascii) == 0);
  // CCSIDs come with outside data; past the few code pages a manager
  // really uses, an answer is worked out again rather than kept.
  constexpr std::size_t kKeptCodePages = 256;
  std::lock_guard<std::mutex> lock(f.mu);
  if (f.known.size() < kKeptCodePages) f.known[ccsid] = based;
  return based;
}

unsigned Low(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFF); }

}  // namespace

int countUTF8ContinuationBytes(const char* text, int length) {
  if (text == nullptr) return 0;
  int n = 0;
  while (n <= length && IsContinuation(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

int findUTF8Len(const char* buffer, int width) {
  if (buffer == nullptr || width <= 0) return 0;
  int pos = width;
  while (pos > 0 && IsContinuation(static_cast<unsigned char>(buffer[pos]))) --pos;
  // buffer[pos] now starts the character that crosses the boundary (or is
  // the boundary itself): everything before it fits.
  return pos;
}

int UTF8HeadLength(const char* text, int length, int width) {
  if (text == nullptr || length <= 0 || width <= 0) return 0;
  const int limit = length < width ? length : width;
  int pos = 0;
  while (pos < limit) {
    const int n = SequenceLength(static_cast<unsigned char>(text[pos]));
    if (pos + n > limit) break;
    pos += n;
  }
  return pos;
}

void CutLocalText(char* text, std::size_t room) {
  if (text == nullptr) return;
  const std::size_t length = std::strlen(text);
  // A text that fills its room exactly may already have been cut there (by
  // a bounded format): its last character is checked too.
  if (length < room) return;
  if (UTF8GetLocaleDefaultCodePageID() == 1208 && room <= static_cast<std::size_t>(INT_MAX))
    room = static_cast<std::size_t>(UTF8HeadLength(text, static_cast<int>(room), static_cast<int>(room)));
  text[room] = '\0';
}

int UTF8TailOffset(const char* text, int length, int width) {
  if (text == nullptr || length <= 0 || width < 0 || length <= width) return 0;
  int start = length - width;
  while (start < length && IsContinuation(static_cast<unsigned char>(text[start]))) ++start;
  return start;
}

int PutUTF8Column(char* column, int width, const char* text, int length, int ccsid, UTF8Pad pad,
                  UTF8Keep keep, int* wholeLength) {
  if (wholeLength != nullptr) *wholeLength = 0;
  if (column == nullptr || width <= 0) return 0;
  const char filler = pad == UTF8Pad::kBlanks ? ' ' : '\0';
  std::memset(column, filler, static_cast<std::size_t>(width));
  if (text == nullptr || length <= 0) return 0;
  const std::string work = TextToUTF8(text, length, ccsid);
  const int converted = static_cast<int>(work.size());
  if (wholeLength != nullptr) *wholeLength = converted;
  int from = 0;
  int count = 0;
  if (keep == UTF8Keep::kEnd) {
    from = UTF8TailOffset(work.data(), converted, width);
    count = converted - from;
  } else {
    count = UTF8HeadLength(work.data(), converted, width);
  }
  if (count > 0) std::memcpy(column, work.data() + from, static_cast<std::size_t>(count));
  return count;
}

std::string TextToUTF8(const char* text, int length, int ccsid) {
  if (text == nullptr || length <= 0) return {};
  // No byte of any code page becomes more than three bytes of UTF-8 (a
  // substitute included): the whole text always fits here.
  std::vector<char> work(static_cast<std::size_t>(length) * 4 + 4, '\0');
  ConvertStringToUTF8(0, work.data(), static_cast<int>(work.size()), text, length, ccsid, 0);
  return std::string(work.data(), strnlen(work.data(), work.size()));
}

void setUTF8Column(const char* text, int textLength, char* column, int width, int ccsid, char* work,
                   int workLength) {
  if (text == nullptr || column == nullptr || work == nullptr) {
    RAS1_PRINTF("Error Parameter Passed:0x%02x,%d,0x%02x,%d,0x%02x,%d\n", Low(text), textLength, Low(column), width,
                Low(work), workLength);
    return;
  }
  if (width <= 0 || workLength <= 0) return;
  std::memset(work, 0, workLength);
  // The caller's work buffer bounds how much of the text is taken, one byte
  // of it held back as it always was for the terminator.
  const int taken = textLength < workLength - 1 ? textLength : workLength - 1;
  PutUTF8Column(column, width, text, taken, ccsid, UTF8Pad::kBlanks, UTF8Keep::kBeginning);
}

int UTF8GetLocaleDefaultCodePageID() {
  int cached = g_localeCcsid.load();
  if (cached != 0) return cached;
  int status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(nullptr, nullptr, NLS2_LC_ALL, &status);
  if (locale == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Error: Unable to get locale object\n");
    return 0;
  }
  int ccsid = NLS2_GetLocaleNumInfo(locale, NLS2_CODEPAGE, &status);
  NLS2_ReleaseLocale(locale);
  if (ccsid != 0) g_localeCcsid.store(ccsid);
  return ccsid;
}

int ConvertStringToUTF8(int direction, char* dst, int dstLen, const char* src, int srcLen, int ccsid,
                        int keepTerminators) {
  if (dst == nullptr || dstLen <= 0) return 0;
  std::memset(dst, 0, dstLen);
  if (src == nullptr || srcLen <= 0) return 0;
  if (srcLen > dstLen) {
    RAS1_PRINTF("Convert Error, srcBufSize is larger than dstBufSize, srcBufSize is [%d], dstBufSize is [%d],",
                srcLen, dstLen);
    return 0;
  }
  int textLen = srcLen;
  bool plain = true;
  for (int i = 0; i < srcLen; ++i) {
    unsigned char b = static_cast<unsigned char>(src[i]);
    if (b == 0 && !keepTerminators) {
      textLen = i;
      break;
    }
    if (b > 0x7F) {
      plain = false;
      break;
    }
    dst[i] = static_cast<char>(b);
  }
  if (plain && !IsAsciiBased(ccsid)) {
    std::memset(dst, 0, dstLen);
    plain = false;
  }
  if (plain) return srcLen;
  if (!keepTerminators) {
    // The text ends at its terminator; what follows is not converted.
    const void* nul = std::memchr(src, '\0', srcLen);
    if (nul != nullptr) textLen = static_cast<int>(static_cast<const char*>(nul) - src);
  }
  if (ccsid == 0) {
    ccsid = UTF8GetLocaleDefaultCodePageID();
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("UTF8GetLocaleDefaultCodePageID() returns ccsid=%d.\n", ccsid);
  }
  if (ccsid == 5488) ccsid = 1392;
  int status = 0;
  int converted = direction == 0 ? NLS2_TranslateString(1208, dst, dstLen, ccsid, src, textLen, &status)
                                 : NLS2_TranslateString(ccsid, dst, dstLen, 1208, src, textLen, &status);
  if (status != NLS2_OK) {
    if (RAS1_FLAGS() & RAS1_DETAIL) {
      RAS1_PRINTF("Convert Error, the error id is %d", status);
      RAS1_PRINTF("Input Codepage ID is [%d], flagUTF8 is [%d]", ccsid, direction);
      RAS1_DUMP(src, static_cast<std::size_t>(srcLen), "Dump of srcBuf");
      RAS1_DUMP(dst, static_cast<std::size_t>(dstLen), "Dump of dstBuf");
    }
    std::memset(dst, 0, dstLen);
    return converted;
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) {
    RAS1_PRINTF("NLS2_TranslateString() succeeds:%d converted. converted result length=%d,CCSID=%d \n", textLen,
                converted, ccsid);
  }
  return converted;
}
