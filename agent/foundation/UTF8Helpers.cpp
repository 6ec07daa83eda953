#include "foundation/UTF8Helpers.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "juv/nls2.h"
#include "juv/ras1.h"

RAS1_UNIT("UTF8Helpers");

namespace {

// Cached CCSID of the locale's code page; 0 until known.
std::atomic<int> g_localeCcsid{0};

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

unsigned Low(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFF); }

// Converts the beginning of text, at most `length` bytes, into UTF-8 in work.
// A character cut in two becomes a three-byte substitute, which may be what
// no longer fits: the cut is then moved back over the at most three bytes a
// character has before its last. False when no cut converts (work is then
// all zeros).
bool ConvertBeginning(const char* text, int length, char* work, int workLength, int ccsid) {
  for (int back = 0; back < 4 && back < length; ++back) {
    if (ConvertStringToUTF8(0, work, workLength, text, length - back, ccsid, 0) > 0) return true;
  }
  return false;
}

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

void setUTF8Column(const char* text, int textLength, char* column, int width, int ccsid, char* work,
                   int workLength) {
  if (text == nullptr || column == nullptr || work == nullptr) {
    RAS1_PRINTF("Error Parameter Passed:0x%02x,%d,0x%02x,%d,0x%02x,%d\n", Low(text), textLength, Low(column), width,
                Low(work), workLength);
    return;
  }
  if (width <= 0 || workLength <= 0) return;
  std::memset(column, ' ', width);
  std::memset(work, 0, workLength);
  int srcLen = textLength < workLength ? textLength : workLength;
  // A long text's UTF-8 form may outgrow work, which fails the conversion
  // whole. No byte of any code page becomes more than three bytes of UTF-8,
  // and the column takes only the beginning: convert what surely fits.
  if (!ConvertBeginning(text, srcLen, work, workLength, ccsid) && srcLen > workLength / 3)
    ConvertBeginning(text, workLength / 3, work, workLength, ccsid);
  // findUTF8Len reads one byte past the width; keep that inside the work
  // buffer.
  int limit = width < workLength ? width : workLength - 1;
  int fit = findUTF8Len(work, limit);
  // Only the converted text is copied; the rest of the column stays blank.
  int textBytes = static_cast<int>(strnlen(work, static_cast<std::size_t>(workLength)));
  std::memcpy(column, work, fit < textBytes ? fit : textBytes);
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
