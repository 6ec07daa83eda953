#include "launcher/isRemote.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/OutsideFile.h"
#include "juv/ras1.h"

RAS1_UNIT("isRemote");

namespace launcher {

namespace {

// A command line is read in pieces of at most this many characters.
constexpr int kPieceChars = 79;
// Most bytes looked at: the SET MANAGER statement comes early, and a file
// that is larger (or keeps growing) is read no further.
constexpr long kFileBytesMax = 4L * 1024 * 1024;

// Token separators; parentheses split too, so REMOTE(YES) is two tokens.
// A carriage return is a separator as well: files with CRLF ends read as
// they do on Windows, where the text-mode read drops it.
const char kSeparators[] = " ,\t\n\r()";

std::vector<std::string> Tokens(const char* line) {
  std::vector<std::string> tokens;
  const char* p = line;
  while (*p) {
    p += std::strspn(p, kSeparators);
    std::size_t n = std::strcspn(p, kSeparators);
    if (n == 0) break;
    tokens.emplace_back(p, n);
    p += n;
  }
  return tokens;
}

bool Is(const std::string& token, const char* keyword) { return strcasecmp(token.c_str(), keyword) == 0; }

// Where the walk through the tokens stands.
enum class Stage {
  kNone,     // no statement yet (or the last one was about something else)
  kSet,      // "SET" seen
  kManager,  // inside "SET MANAGER"
  kRemote,   // "REMOTE" seen: the next token decides
};

}  // namespace

bool IsRemoteCommandStream(std::FILE* in) {
  char piece[kPieceChars + 1];
  Stage stage = Stage::kNone;
  bool continued = false;  // the last line ended with a continuation mark
  long read = 0;
  // Every byte taken counts, a zero byte too (the tokens end at it), so a
  // file of zero bytes is bounded like any other.
  while (ReadOutsidePiece(in, piece, sizeof piece, kFileBytesMax, &read) > 0) {
    std::vector<std::string> tokens = Tokens(piece);
    if (tokens.empty() || tokens[0][0] == '*') continue;
    if (!continued) {
      if (!Is(tokens[0], "SET")) continue;
      stage = Stage::kNone;
    }
    continued = false;
    for (const std::string& token : tokens) {
      if (token[0] == '-') {
        continued = true;
        break;  // the rest of the line does not count
      }
      bool abandoned = false;
      switch (stage) {
        case Stage::kNone:
          stage = Is(token, "SET") ? Stage::kSet : Stage::kNone;
          break;
        case Stage::kSet:
          if (Is(token, "MANAGER")) {
            stage = Stage::kManager;
          } else {
            stage = Stage::kNone;
            abandoned = true;
          }
          break;
        case Stage::kManager:
          if (Is(token, "REMOTE")) stage = Stage::kRemote;
          break;
        case Stage::kRemote:
          return Is(token, "YES");
      }
      if (abandoned) break;
    }
    // The first SET MANAGER statement is over without REMOTE(YES).
    if (!continued && (stage == Stage::kManager || stage == Stage::kRemote)) return false;
  }
  return false;
}

}  // namespace launcher

bool isRemote(const char* path) {
  RAS1_ENTRY("isRemote");
  std::FILE* in = OpenOutsideFile(path, "r");
  if (in == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) {
      int err = errno;
      RAS1_PRINTF("Invalid command file: %s", path ? path : "");
      RAS1_PRINTF("%s: %s", path ? path : "", OutsideFileError(err));
    }
    return false;
  }
  bool remote = launcher::IsRemoteCommandStream(in);
  std::fclose(in);
  return remote;
}
