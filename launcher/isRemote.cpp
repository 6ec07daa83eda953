#include "launcher/isRemote.h"

#include <strings.h>

#include <algorithm>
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

// The agent's words split at parentheses too, so REMOTE(YES) is two tokens.
constexpr char kWordParts[] = "()";

// One token of a word: a keyword, or a value written inside parentheses
// ("NAME(REMOTE)" names a manager; it asks nothing of REMOTE).
struct Token {
  std::string text;
  bool value = false;
};

// The tokens of one of the agent's words.
std::vector<Token> Tokens(const std::string& word) {
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < word.size();) {
    const std::size_t from = at;
    at = word.find_first_not_of(kWordParts, at);
    if (at == std::string::npos) break;
    const bool value = word.find('(', from) < at;
    std::size_t end = std::min(word.find_first_of(kWordParts, at), word.size());
    tokens.push_back(Token{word.substr(at, end - at), value});
    at = end;
  }
  return tokens;
}

// A line as the agent reads it: its words, whether the statement goes on
// with the next line, and the words that count before that mark.
struct Line {
  std::vector<Token> tokens;
  bool skipped = false;    // a comment or a line without words
  bool damaged = false;    // it holds a zero byte: the agent drops its statement
  bool continued = false;
};

// Continuation marks are judged on whole words, as the agent judges them:
// a word ending in "-" continues after the rest of the word ("MANAGER-",
// ")-", "-"), a word that only begins with one is an ordinary word
// ("MAXEVENT(-1)", "NAME(QM)-x") unless it ends the line, and a "-" that
// ends a piece cut inside a word is part of the word, so the split ends
// the statement.
Line ReadLine(const char* piece, std::size_t n, bool endsInWord) {
  const std::vector<std::string> words = CommandWords(piece);
  Line line;
  if (!words.empty() && words.front()[0] == '*') {
    line.skipped = true;
    return line;
  }
  line.damaged = std::memchr(piece, '\0', n) != nullptr;
  line.skipped = words.empty() && !line.damaged;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    const bool cut = endsInWord && i + 1 == words.size();
    if (!cut && w.back() == '-') {
      w.pop_back();
      if (!w.empty() && w.front() == '-') w.clear();
      line.continued = true;
    }
    for (Token& t : Tokens(w)) line.tokens.push_back(std::move(t));
    if (line.continued) return line;
  }
  line.continued = !words.empty() && words.back().front() == '-' && !endsInWord;
  return line;
}

bool Is(const std::string& token, const char* keyword) { return strcasecmp(token.c_str(), keyword) == 0; }

// Where the walk through the tokens stands.
enum class Stage {
  kStart,    // a statement begins
  kSet,      // "SET" seen
  kManager,  // inside "SET MANAGER"
  kRemote,   // "REMOTE" seen: the next token decides
  kOther,    // inside some other statement, up to its end
};

}  // namespace

bool IsRemoteCommandStream(std::FILE* in) {
  char piece[kPieceChars + 1];
  Stage stage = Stage::kStart;
  // The statement's REMOTE value so far: the agent takes the last one, and
  // only from a statement that ends whole.
  bool remote = false;
  long read = 0;
  // Every byte taken counts, a zero byte too (the tokens end at it), so a
  // file of zero bytes is bounded like any other.
  bool endsInWord = false;
  for (std::size_t n; (n = ReadCommandPiece(in, piece, sizeof piece, kFileBytesMax, &read, &endsInWord)) > 0;) {
    // The agent reads a file saved with a byte order mark from its first
    // word on; so must this, or a remote queue manager passes for local.
    if (read == static_cast<long>(n)) n = DropByteOrderMark(piece, n);
    const Line line = ReadLine(piece, n, endsInWord);
    // Comments and empty lines leave a statement that goes on as it is.
    if (line.skipped) continue;
    if (line.damaged) {
      stage = Stage::kStart;
      remote = false;
      continue;
    }
    for (const Token& t : line.tokens) {
      const std::string& token = t.text;
      switch (stage) {
        case Stage::kStart:
          stage = Is(token, "SET") ? Stage::kSet : Stage::kOther;
          break;
        case Stage::kSet:
          stage = Is(token, "MANAGER") ? Stage::kManager : Stage::kOther;
          break;
        case Stage::kManager:
          if (!t.value && Is(token, "REMOTE")) stage = Stage::kRemote;
          break;
        case Stage::kRemote:
          if (Is(token, "YES"))
            remote = true;
          else if (Is(token, "NO"))
            remote = false;
          stage = Stage::kManager;
          break;
        case Stage::kOther:
          break;
      }
    }
    if (line.continued) continue;
    // The first SET MANAGER statement is over.
    if (stage == Stage::kManager || stage == Stage::kRemote) return remote;
    stage = Stage::kStart;
  }
  // A statement the file ends in the middle of is not taken.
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
