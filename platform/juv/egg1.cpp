#include "juv/egg1.h"

namespace {

constexpr int kFirst = 0x20;  // first byte of the printable range
constexpr int kSpan = 95;     // bytes 0x20..0x7E

// Key of position i: spreads neighbouring positions over the range. Reduced
// before multiplying, so a long value cannot overflow the square.
int KeyAt(int i) {
  const int r = i % 13;
  return static_cast<int>((17 + 31LL * i + (r * r) % 13) % kSpan);
}

int Shift(char* buffer, int length, int mode, int direction) {
  if (buffer == nullptr || length < 0 || mode != EGG1_MODE_TEXT) return -1;
  for (int i = 0; i < length; ++i) {
    int c = static_cast<unsigned char>(buffer[i]);
    if (c < kFirst || c >= kFirst + kSpan) continue;
    int moved = (c - kFirst + direction * KeyAt(i) + kSpan) % kSpan;
    buffer[i] = static_cast<char>(kFirst + moved);
  }
  return 0;
}

}  // namespace

int EGG1_UnScramble(char* buffer, int length, int mode) { return Shift(buffer, length, mode, -1); }

int EGG1_Scramble(char* buffer, int length, int mode) { return Shift(buffer, length, mode, +1); }
