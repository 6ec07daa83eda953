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

struct Token {
  std::size_t at;       // where it begins in its piece
  std::string text;
  bool glued = false;   // a continuation mark followed, glued on ("MANAGER-")
};

std::vector<Token> Tokens(const char* line) {
  std::vector<Token> tokens;
  const char* p = line;
  while (*p) {
    p += std::strspn(p, kSeparators);
    std::size_t n = std::strcspn(p, kSeparators);
    if (n == 0) break;
    tokens.push_back({static_cast<std::size_t>(p - line), std::string(p, n)});
    p += n;
  }
  return tokens;
}

// Where the last word of a piece of `n` bytes begins when the piece ends
// inside it (words as the agent reads them: parentheses do not split them);
// `n` when it does not.
std::size_t CutWordStart(const char* piece, std::size_t n, bool endsInWord) {
  if (!endsInWord) return n;
  std::size_t at = n;
  while (at > 0 && !IsCommandWordSeparator(static_cast<unsigned char>(piece[at - 1]))) --at;
  return at;
}

// The agent takes a "-" that ends one of its words as a continuation mark
// after the rest of the word ("SET MANAGER-" goes on with the next line).
// Such a token loses the "-" and is marked; a "-" inside a word the agent
// reads whole ("QM-)"), or at a split inside a word, is left as it is.
void TakeGluedMarks(std::vector<Token>& tokens, const char* piece, std::size_t n, bool endsInWord) {
  for (Token& t : tokens) {
    const std::size_t end = t.at + t.text.size();
    if (t.text.size() < 2 || t.text[0] == '-' || t.text.back() != '-') continue;
    const bool wordEnds = end == n ? !endsInWord : IsCommandWordSeparator(static_cast<unsigned char>(piece[end]));
    if (!wordEnds) continue;
    t.text.pop_back();
    t.glued = true;
  }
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
  bool endsInWord = false;
  for (std::size_t n; (n = ReadCommandPiece(in, piece, sizeof piece, kFileBytesMax, &read, &endsInWord)) > 0;) {
    // The agent reads a file saved with a byte order mark from its first
    // word on; so must this, or a remote queue manager passes for local.
    if (read == static_cast<long>(n)) n = DropByteOrderMark(piece, n);
    std::vector<Token> tokens = Tokens(piece);
    TakeGluedMarks(tokens, piece, n, endsInWord);
    if (tokens.empty() || tokens[0].text[0] == '*') continue;
    if (!continued) {
      if (!Is(tokens[0].text, "SET")) continue;
      stage = Stage::kNone;
    }
    continued = false;
    // A line longer than one piece may be split inside a word just after a
    // "-" of it; the agent then ends the statement at the split, so that
    // "-" is no continuation mark here either.
    const std::size_t cut = CutWordStart(piece, n, endsInWord);
    for (const Token& t : tokens) {
      const std::string& token = t.text;
      if (token[0] == '-' && t.at < cut) {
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
      if (t.glued) {
        continued = true;
        break;
      }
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
