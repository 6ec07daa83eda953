// Fuzz target: the texts a take-action request and a snapshot request bring
// from outside. The command text is prepared for the queue manager in both
// code-page modes and put into the action-log column; the same bytes, cut as
// the table agents cut the PARMA value, are read as a first/last-n limit.
// Nothing may be read or written outside the texts and the column, a
// prepared text never exceeds its limit, and a limit read is never below 1.
//
// Input: byte 0 bit 0 says whether the command text is UTF-8 and its other
// bits give the limit of a command table's value; the rest is the text as
// the framework hands it over (terminated here), and as a value with its
// zero bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "juv/ras1.h"
#include "requests/FillString.h"
#include "requests/TakeActionText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = RAS1_Configure("*:none");
  (void)quiet;
  if (size < 1 || size > 8192) return 0;
  const int utf8 = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  PreparedCommand prepared = VYD_PrepareCommandText(text.c_str(), utf8);
  if (prepared.text.size() > kTakeActionTextMax) std::abort();
  char* column = new char[1024];
  VYD_ActionText(column, prepared.original.c_str(), utf8 == 1);
  VYD_ActionText(column, prepared.text.c_str(), false);
  delete[] column;

  // The same bytes as a command table's condition value, zero bytes and
  // all: a value accepted is run whole, as its text up to the first zero
  // byte, with nothing but padding behind it and within the limit.
  const std::size_t limit = static_cast<std::size_t>(data[0] >> 1);
  if (VYD_CommandValueRefusal(text.data(), static_cast<int>(text.size()), limit).empty()) {
    const std::size_t end = strnlen(text.data(), text.size());
    if (text.find_first_not_of(std::string("\0 ", 2), end) != std::string::npos) std::abort();
    std::size_t used = end;
    while (used > 0 && text[used - 1] == ' ') --used;
    if (used > limit) std::abort();
  }

  // The agents hand over at most 63 characters of PARMA, terminated.
  char parma[64] = {};
  std::memcpy(parma, text.data(), text.size() < 63 ? text.size() : 63);
  int firstN = 0;
  int lastN = 0;
  SetFirstnLastn(parma, &firstN, &lastN);
  if (firstN < 0 || lastN < 0 || (firstN != 0 && lastN != 0)) std::abort();
  return 0;
}
