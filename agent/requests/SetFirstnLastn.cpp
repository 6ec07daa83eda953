#include <cstdlib>
#include <cstring>

#include "juv/ras1.h"
#include "requests/FillString.h"

RAS1_UNIT("SetFirstnLastn");

namespace {

// The number right behind a key: its value when positive (at most the
// largest 32-bit number), else 200.
int RowLimitAfter(const char* at) {
  char* end = nullptr;
  long n = std::strtol(at, &end, 10);
  if (end == at || n <= 0) return 200;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

}  // namespace

void SetFirstnLastn(const char* text, int* firstN, int* lastN) {
  if (text == nullptr) return;
  if (const char* at = std::strstr(text, "FIRST;ROWS;")) {
    int n = RowLimitAfter(at + 11);
    if (firstN != nullptr) *firstN = n;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Snapshot Request: First_N<%d> \n", n);
  } else if (const char* last = std::strstr(text, "LAST;ROWS;")) {
    int n = RowLimitAfter(last + 10);
    if (lastN != nullptr) *lastN = n;
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Snapshot Request: Last_N<%d> \n", n);
  }
}
