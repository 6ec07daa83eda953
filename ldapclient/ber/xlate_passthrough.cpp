#include "ber/xlate_passthrough.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNoMemory = 90;
constexpr int kBadParam = 89;

// Copy of len bytes with a zeroed tail: the real converters hand back up to
// three bytes per input byte, so callers must not assume more than len + 1.
int passthrough(char** buf, unsigned long* len, int free_input) {
  if (!buf || !len || (!*buf && *len)) return kBadParam;
  char* out = static_cast<char*>(std::calloc(*len + 1, 1));
  if (!out) return kNoMemory;
  if (*len) std::memcpy(out, *buf, *len);
  if (free_input) std::free(*buf);
  *buf = out;
  return 0;
}

}  // namespace

int xlate_local_to_utf8(char** buf, unsigned long* len, int free_input) {
  return passthrough(buf, len, free_input);
}

int xlate_utf8_to_local(char** buf, unsigned long* len, int free_input) {
  return passthrough(buf, len, free_input);
}

int xlate_local_copy(char** buf, unsigned long* len, int /*free_input*/) {
  if (!buf || !*buf || !len) return 1;
  char* out = static_cast<char*>(std::malloc(*len + 1));
  if (!out) return 1;
  std::memcpy(out, *buf, *len);
  out[*len] = '\0';
  *buf = out;
  return 0;
}

int xlate_noop(char**, unsigned long*, int) { return 0; }
