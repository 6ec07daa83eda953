// Fuzz target over the date and time texts a queue manager or an
// application hands over (PCF dates and times, descriptor put dates and
// times): every reader must stay within the terminated texts and write no
// more than its 16-character timestamp.
//
// Input: the date text, a zero byte, the time text (both may be empty).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/Conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::size_t split = strnlen(text, size);
  const std::string date(text, split);
  const std::string time = split < size ? std::string(text + split + 1, strnlen(text + split + 1, size - split - 1))
                                        : std::string();
  for (int kind : {VYD_DT_PCF, VYD_DT_MQMD}) {
    char stamp[VYD_TIMESTAMP_LEN];
    VYD_FormatDateTime(stamp, kind, date.c_str(), time.c_str());
  }
  std::time_t t = 0;
  int hundredths = 0;
  convertFromWYTime(date.c_str(), time.c_str(), &t, &hundredths);
  char stamp[VYD_TIMESTAMP_LEN];
  convertToWYTime(t, stamp, sizeof stamp);
  (void)VYD_IntervalTime(24, date.c_str(), time.c_str());
  return 0;
}
