// Name masks against names: the matcher must agree with a plain table of
// which mask prefix matches which name prefix, for every mask, and finish in
// time whatever the number of stars. The first byte picks the case mode; the
// rest is the mask, a line feed, then the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/VYD_Mask.h"

namespace {

char Folded(char c, bool ignoreCase) {
  return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// can[i][j]: the first i characters of the mask match the first j of the name.
bool Reference(const std::string& mask, const std::string& name, bool ignoreCase) {
  if (mask.empty()) return false;
  const std::size_t m = mask.size(), n = name.size();
  std::vector<std::vector<char>> can(m + 1, std::vector<char>(n + 1, 0));
  can[0][0] = 1;
  for (std::size_t i = 1; i <= m; ++i) {
    const char c = mask[i - 1];
    for (std::size_t j = 0; j <= n; ++j) {
      if (c == '*') can[i][j] = can[i - 1][j] || (j > 0 && can[i][j - 1]);
      else if (j == 0) can[i][j] = 0;
      else if (c == '?') can[i][j] = can[i - 1][j - 1];
      else can[i][j] = can[i - 1][j - 1] && Folded(c, ignoreCase) == Folded(name[j - 1], ignoreCase);
    }
  }
  return can[m][n] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The table grows with the product of the two lengths.
  if (size == 0 || size > 4096) return 0;
  const int mode = data[0] & 1 ? VYD_Mask::kIgnoreCase : 0;
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = in.find('\n');
  // Both are terminated texts to the matcher: a zero byte ends them.
  const std::string mask = in.substr(0, cut).c_str();
  const std::string name = cut == std::string::npos ? std::string() : in.substr(cut + 1).c_str();

  VYD_Mask matcher(mask.c_str(), mode);
  const bool want = Reference(mask, name, mode == VYD_Mask::kIgnoreCase);
  if (matcher.comparison_2(name.c_str()) != want) std::abort();
  // Segments built by the first match are used again, and a copy builds its own.
  if (matcher.comparison_2(name.c_str()) != want) std::abort();
  VYD_Mask copy(matcher);
  if (copy.comparison_2(name.c_str()) != want) std::abort();
  return 0;
}
