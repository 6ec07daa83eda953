// The text tests read back from a temporary file their code under test
// writes to (a captured message log, a transcript).
#pragma once

#include <cstdio>
#include <string>

namespace vydtest {

// Everything written to `file` so far. Writing goes on at its end, as the
// stream must be positioned between a read and a write.
inline std::string WholeText(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fseek(file, 0, SEEK_END);
  return text;
}

}  // namespace vydtest
