#include "config/CommandFile.h"

#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/ConfigFactsPublish.h"
#include "config/ConfigLog.h"
#include "config/ConfigStatements.h"
#include "config/GOZBaseContainer.h"
#include "config/ParseSupport.h"
#include "foundation/OutsideFile.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"

RAS1_UNIT("CommandFile");

namespace {

constexpr std::size_t kLineBytes = 80;        // one read: 79 characters
constexpr std::size_t kStatementMax = 2399;   // joined statement, characters

FILE* g_output = nullptr;     // null: standard output
bool g_includeAllowed = true;
// Whether the end of a read hands its facts to the foundation (not for a
// read into a configuration of its own).
bool g_publishFacts = true;
// Files being read, outermost first, to refuse include cycles.
std::vector<std::string> g_readStack;
// Files taken in through PERFORM INCLUDE since the outermost read began.
int g_includedFiles = 0;

// What separates two words on a line of a command file: blanks, commas,
// tabs and line ends. A zero byte separates nothing.
constexpr char kCommandWordSeparators[] = " ,\t\n\r";

bool IsCommandWordSeparator(int c) {
  return c != '\0' && c != EOF && std::strchr(kCommandWordSeparators, c) != nullptr;
}

// The words of a piece of a command-file line, up to its first zero byte.
std::vector<std::string> CommandWords(const char* line) {
  std::vector<std::string> words;
  for (const char* p = line; *p;) {
    p += std::strspn(p, kCommandWordSeparators);
    const std::size_t n = std::strcspn(p, kCommandWordSeparators);
    if (n == 0) break;
    words.emplace_back(p, n);
    p += n;
  }
  return words;
}

// ReadOutsidePiece for a command file, whose long lines are read in pieces.
// `*inWord` tells whether the piece ends inside a word that goes on in the
// next piece: the line was split between two bytes of which neither is a
// separator. A "-" just before such a split is part of the word, never a
// continuation mark, or the rest of the word would be read as more of the
// statement. The byte after the piece is looked at and left in the stream.
std::size_t ReadCommandPiece(FILE* in, char* piece, std::size_t size, long limit, long* taken, bool* inWord) {
  *inWord = false;
  const std::size_t n = ReadOutsidePiece(in, piece, size, limit, taken);
  if (n > 0 && piece[n - 1] != '\n' && !IsCommandWordSeparator(static_cast<unsigned char>(piece[n - 1]))) {
    const int following = std::getc(in);
    if (following != EOF) {
      std::ungetc(following, in);
      *inWord = !IsCommandWordSeparator(following);
    }
  }
  return n;
}

// Drops a UTF-8 byte order mark from the start of `piece` (`n` bytes and a
// terminating zero), as some editors save one before the first line of a
// file: glued to the first word it would hide the first statement. Returns
// the bytes left. For the first piece of a file only.
std::size_t DropByteOrderMark(char* piece, std::size_t n) {
  if (n < 3 || std::memcmp(piece, "\xEF\xBB\xBF", 3) != 0) return n;
  std::memmove(piece, piece + 3, n - 3 + 1);
  return n - 3;
}

// One source of lines, read the way fgets into an 80-byte buffer reads.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Fills `line` (kLineBytes) with the next piece, terminated, and sets
  // `*length` to the bytes read (zero bytes among them); false at the end.
  // `*inWord` tells whether the piece ends inside a word that goes on in
  // the next piece (a line longer than one read, split mid-word).
  virtual bool next(char* line, std::size_t* length, bool* inWord) = 0;
};

// Most bytes read from one command file; a file that is larger (or keeps
// growing) is read no further.
constexpr long kFileBytesMax = 4L * 1024 * 1024;

class FileLines : public LineSource {
 public:
  FileLines(FILE* f, const char* path) : f_(f), path_(path) {}
  bool next(char* line, std::size_t* length, bool* inWord) override {
    *inWord = false;
    // As fgets reads, but counting the bytes, so that a zero byte cannot
    // pass for the end of the piece; no byte past the bound is read.
    std::size_t n = ReadCommandPiece(f_, line, kLineBytes, kFileBytesMax, &read_, inWord);
    *length = n;
    if (n == 0 && read_ >= kFileBytesMax && !cut_) {
      cut_ = true;
      // Looked at, and left in the stream.
      const int more = std::fgetc(f_);
      if (more != EOF) {
        std::ungetc(more, f_);
        if (RAS1_FLAGS() & RAS1_ERROR)
          RAS1_PRINTF("Command file %s is larger than %ld bytes; the rest is not read", path_, kFileBytesMax);
      }
    }
    return n > 0;
  }

 private:
  FILE* f_;            // not owned
  const char* path_;   // not owned, for the trace
  long read_ = 0;      // bytes read so far
  bool cut_ = false;   // the size bound was reached
};

class BufferLines : public LineSource {
 public:
  BufferLines(const char* data, std::size_t length) : data_(data), length_(length) {}
  bool next(char* line, std::size_t* length, bool* inWord) override {
    *inWord = false;
    if (pos_ >= length_) return false;
    std::size_t n = 0;
    while (n < kLineBytes - 1 && pos_ < length_) {
      char c = data_[pos_++];
      line[n++] = c;
      if (c == '\n') break;
    }
    line[n] = '\0';
    *length = n;
    *inWord = line[n - 1] != '\n' && !IsCommandWordSeparator(static_cast<unsigned char>(line[n - 1])) &&
              pos_ < length_ && !IsCommandWordSeparator(static_cast<unsigned char>(data_[pos_]));
    return true;
  }

 private:
  const char* data_;     // not owned
  std::size_t length_;   // bytes at data_
  std::size_t pos_ = 0;  // next byte to read
};

// Joins the words of one file's lines into statements.
class StatementReader {
 public:
  void readAll(LineSource& lines);

 private:
  void handleLine(char* line, std::size_t length, bool endsInWord);
  // Ends the statement of a piece that holds a zero byte, unapplied.
  void refuseDamaged();
  void append(const char* text);
  void dropLast() {
    if (!buffer_.empty()) buffer_.pop_back();
  }
  void traceBuffer() {
    if (RAS1_FLAGS() & RAS1_FLOW)
      RAS1_PRINTF("cmd_buffer is:[%s], Len=%d\n", buffer_.c_str(),
                  static_cast<int>(buffer_.size()));
  }

  std::string buffer_;     // joined statement so far
  bool overflow_ = false;  // the statement outgrew kStatementMax
};

void StatementReader::append(const char* text) {
  std::size_t n = std::strlen(text);
  if (buffer_.size() + n > kStatementMax) {
    overflow_ = true;
    return;
  }
  buffer_.append(text, n);
}

void StatementReader::refuseDamaged() {
  // Zero bytes with no statement to hide (a file's zero-filled tail) cost
  // nothing, and a message for every piece of them would flood the log.
  if (buffer_.empty()) {
    overflow_ = false;
    return;
  }
  if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Command file line holds a zero byte; its statement is not applied");
  ConfigLogMessage(41, buffer_.c_str());
  buffer_.clear();
  overflow_ = false;
}

void StatementReader::handleLine(char* line, std::size_t length, bool endsInWord) {
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("line string is:[%s]\n", line);
  // A zero byte hides the rest of its line. What it hides may be the very
  // option that restricts the statement (a list of users, an access
  // level), so the statement is not applied cut short.
  const bool damaged = std::memchr(line, '\0', length) != nullptr;
  const std::vector<std::string> words = CommandWords(line);
  if (!words.empty() && words.front()[0] == '*') return;  // comment
  if (words.empty()) {
    if (damaged) refuseDamaged();
    return;  // an empty line
  }

  bool continued = false;
  std::string lastWord;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    lastWord = w;
    if (RAS1_FLAGS() & RAS1_FLOW)
      RAS1_PRINTF("token is:[%s],len=%d\n", w.c_str(), static_cast<int>(w.size()));
    if (endsInWord && i + 1 == words.size() && w.back() == '-') {
      // The line was split inside this word, just after a "-" that is part
      // of it. Taken as a continuation mark it would join the rest of the
      // word on as another word: "MSGAUTHUSERS(ops-admin)" would admit the
      // users ops and admin. The piece ends its statement, as every split
      // does, and the handler refuses the cut option.
      append((w + " ").c_str());
      traceBuffer();
      continue;
    }
    if (w == "-") {
      continued = true;
      break;
    }
    if (w == "(") {
      dropLast();
      append("(");
    } else if (w.back() == '(') {
      append(w.c_str());
    } else if (w.front() == '(' && w.back() != '-') {
      dropLast();
      append((w + " ").c_str());
    } else if (w == ")") {
      if (!buffer_.empty() && buffer_.back() != '(') dropLast();
      append(") ");
    } else if (w == ")-") {
      if (!buffer_.empty() && buffer_.back() != '(') dropLast();
      append(") ");
      continued = true;
      break;
    } else if (w.back() == '-') {
      if (w.front() != '-') append(w.substr(0, w.size() - 1).c_str());
      append(" ");
      continued = true;
      break;
    } else {
      append((w + " ").c_str());
    }
    traceBuffer();
  }

  if (damaged) {
    refuseDamaged();
    return;
  }
  if (buffer_.empty()) return;
  // A word split just after its leading "-" ("-admin" read as "-a") does
  // not ask for the next line either.
  if (continued || (lastWord.front() == '-' && !endsInWord)) return;  // waits for the next line
  if (overflow_) {
    // Never hand on a statement that lost its end.
    ConfigLogMessage(41, buffer_.c_str());
  } else {
    parse_cmd(buffer_.c_str());
  }
  buffer_.clear();
  overflow_ = false;
}

void StatementReader::readAll(LineSource& lines) {
  char line[kLineBytes];
  bool first = true;
  for (;;) {
    std::memset(line, 0, sizeof line);
    // A stop signal during start-up ends the reading too.
    if (TolvaExceptionHandler::Get()->IsShutdown()) {
      buffer_.clear();
      return;
    }
    std::size_t length = 0;
    bool endsInWord = false;
    if (!lines.next(line, &length, &endsInWord)) break;
    // Editors that save UTF-8 may put a byte order mark first; glued to
    // the first word it would refuse the first statement, often the one
    // that names the queue manager.
    if (first) length = DropByteOrderMark(line, length);
    first = false;
    handleLine(line, length, endsInWord);
  }
  if (!buffer_.empty()) {
    ConfigLogMessage(43);
    if (RAS1_FLAGS() & RAS1_ERROR) {
      RAS1_PRINTF("%s", buffer_.c_str());
      RAS1_PRINTF("=====> Error Continuation expected. Last command is ignored");
    }
  }
}

// A statement name and the parser that takes statements so named.
struct StatementParser {
  const char* name;
  void (*parse)(const char* statement);
};

// Hands `statement` to the first parser whose name `word` matches (names
// match by prefix, so the order counts); message 41 when none does.
template <std::size_t N>
void dispatch(const std::string& word, const StatementParser (&parsers)[N], const char* statement) {
  for (const StatementParser& p : parsers) {
    if (keywordIs(word, p.name)) {
      p.parse(statement);
      return;
    }
  }
  ConfigLogMessage(41, statement);
}

// Identity of a file for the include-cycle check.
std::string fileIdentity(const char* path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) != nullptr) return resolved;
  return path;
}

bool isBeingRead(const std::string& id) {
  for (const std::string& s : g_readStack)
    if (s == id) return true;
  return false;
}

void readFrom(LineSource& lines, const std::string& id) {
  g_readStack.push_back(id);
  StatementReader reader;
  reader.readAll(lines);
  g_readStack.pop_back();
  // The foundation reads the agent name and the first manager's REMOTE flag.
  if (g_readStack.empty() && pGOZBaseContainer && g_publishFacts) PublishConfigFacts(*pGOZBaseContainer);
}

// Reads the command file at `f` into `into` on this thread, echoing,
// logging and publishing nothing; the reader's own state is put back after.
class QuietRead {
 public:
  explicit QuietRead(GOZBaseContainer& into)
      : container_(pGOZBaseContainer), output_(g_output), publish_(g_publishFacts), included_(g_includedFiles) {
    stack_.swap(g_readStack);
    pGOZBaseContainer = &into;
    g_publishFacts = false;
    g_includedFiles = 0;
  }
  ~QuietRead() {
    pGOZBaseContainer = container_;
    g_output = output_;
    g_publishFacts = publish_;
    g_includedFiles = included_;
    g_readStack.swap(stack_);
  }
  QuietRead(const QuietRead&) = delete;
  QuietRead& operator=(const QuietRead&) = delete;

  // False when the file could not be read quietly (nothing was read).
  bool read(FILE* f, const char* path) {
    // Statement echoes and the parsers' printed lines go nowhere.
    static const cookie_io_functions_t kDiscard = {
        nullptr, [](void*, const char*, size_t size) -> ssize_t { return static_cast<ssize_t>(size); },
        nullptr, nullptr};
    FILE* discard = fopencookie(nullptr, "w", kDiscard);
    if (discard == nullptr) {
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Command file %s not read: %s", path, std::strerror(errno));
      return false;
    }
    struct Closed {
      FILE* f;
      ~Closed() { std::fclose(f); }
    } closed{discard};
    g_output = discard;
    FileLines lines(f, path);
    readFrom(lines, fileIdentity(path));
    g_output = output_;
    return true;
  }

 private:
  ConfigLogQuiet quiet_;
  GOZBaseContainer* const container_;
  FILE* const output_;
  const bool publish_;
  const int included_;
  std::vector<std::string> stack_;
};

}  // namespace

FILE* parseOutput() { return g_output ? g_output : stdout; }

void parse_set_output(FILE* out) { g_output = out; }

void parse_set_include_allowed(bool allowed) { g_includeAllowed = allowed; }

void parse_file(const char* path) {
  if (path == nullptr) path = "";
  if (g_readStack.empty()) g_includedFiles = 0;
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Configuration file is %s\n", path);
  // A device such as /dev/zero would never end, a FIFO would block start-up
  // until a writer came, and a directory reads as nothing.
  FILE* f = OpenOutsideFile(path, "r");
  if (f == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Command file %s: %s", path, OutsideFileError(errno));
    ConfigLogMessage(42, path);
    return;
  }
  FileLines lines(f, path);
  readFrom(lines, fileIdentity(path));
  std::fclose(f);
}

int parse_first_manager_remote(const char* path) {
  if (path == nullptr) path = "";
  FILE* f = OpenOutsideFile(path, "r");
  if (f == nullptr) return -1;
  const int remote = parse_first_manager_remote(f, path);
  std::fclose(f);
  return remote;
}

int parse_first_manager_remote(FILE* in, const char* name) {
  if (in == nullptr) {
    errno = EINVAL;
    return -1;
  }
  GOZBaseContainer container;
  if (!QuietRead(container).read(in, name ? name : "")) return -1;
  const GOZCISetManager* first = container.FirstManager();
  return first != nullptr && first->iRemote == 1 ? 1 : 0;
}

void parse_file_buffer(const char* data, std::size_t length, const char* name) {
  if (g_readStack.empty()) g_includedFiles = 0;
  BufferLines lines(data ? data : "", data ? length : 0);
  readFrom(lines, name ? name : "");
}

void parse_cmd(const char* statement) {
  if (statement == nullptr) return;
  StatementTokens tokens(statement);
  std::string first;
  tokens.next(" ", first);

  if (RAS1_FLAGS() & RAS1_FLOW) {
    RAS1_PRINTF("%s", statement);
  } else {
    std::fprintf(parseOutput(), "%s\n", statement);
    std::fflush(parseOutput());
  }

  if (!first.empty() && keywordIs(first, "SET")) {
    // GROUP and MANAGER are parsed outside a LIKE pass (default arguments).
    static const StatementParser kSetParsers[] = {
        {"GROUP", [](const char* s) { parse_group(s); }},
        {"MANAGER", [](const char* s) { parse_manager(s); }},
        {"CHANNEL", parse_channel},
        {"QUEUE", parse_queue},
        {"EVENTQIN", parse_EventQIn},
        {"EVENTQOUT", parse_EventQOut},
        {"QACCESS", parse_qaccess},
        {"AGENT", parse_agent},
        {"EVENTLOG", parse_EventLog},
    };
    std::string name;
    if (!tokens.next(" ", name))
      ConfigLogMessage(41, statement);
    else
      dispatch(name, kSetParsers, statement);
  } else if (!first.empty() && keywordIs(first, "PERFORM")) {
    parse_perform(statement);
  } else {
    ConfigLogMessage(41, statement);
  }
}

int parse_token(const char* word, std::string& keyword, std::string& value) {
  keyword.clear();
  value.clear();
  if (word == nullptr) return 1;
  const char* open = std::strchr(word, '(');
  if (open == nullptr || open == word) return 1;
  keyword.assign(word, static_cast<std::size_t>(open - word));
  const char* lastOpen = std::strrchr(word, '(');
  const char* start = lastOpen + 1;
  const char* close = std::strrchr(start, ')');
  value = close ? std::string(start, static_cast<std::size_t>(close - start))
                : std::string(start);
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("token (last version)=%s\n", value.c_str());
  return 0;
}

void parse_perform(const char* statement) {
  static const StatementParser kPerformParsers[] = {
      {"STARTMON", perform_startmon},
      {"STARTUP", perform_startup},
      {"INCLUDE", perform_include},
      {"SHUTDOWN", perform_shutdown},
  };
  StatementTokens tokens(statement);
  std::string word;
  tokens.next(" (", word);
  if (!tokens.next(" (", word) || word.empty())
    ConfigLogMessage(41, statement);
  else
    dispatch(word, kPerformParsers, statement);
}

void perform_include(const char* statement) {
  StatementTokens tokens(statement);
  skipStatementWords(tokens, true);
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(37, word.c_str(), " unknown");
    } else if (!keywordIs(keyword, "LIST")) {
      ConfigLogMessage(37, keyword.c_str(), " not supported");
    } else if (optionMayBeCut(word, tokens)) {
      // Cut where the reader split a long line, it would name another file.
      ConfigLogMessage(37, value.c_str(), " The path must end with ')'");
    } else if (!g_includeAllowed) {
      ConfigLogMessage(42, value.c_str());
    } else if (g_readStack.size() >= static_cast<std::size_t>(kMaxIncludeDepth)) {
      ConfigLogMessage(37, value.c_str(), " nests PERFORM INCLUDE too deeply");
    } else if (isBeingRead(fileIdentity(value.c_str()))) {
      ConfigLogMessage(37, value.c_str(), " is already being read");
    } else if (g_includedFiles >= kMaxIncludedFiles) {
      // Files that include others many times over would otherwise make one
      // read take in a number of files that grows with every level.
      ConfigLogMessage(37, value.c_str(), " would include too many files");
    } else {
      ++g_includedFiles;
      parse_file(value.c_str());
    }
  }
}

const NumberSetting kSampInt{"SAMPINT", 1, INT_MAX};

void perform_startmon(const char* statement) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr) return;
  StatementTokens tokens(statement);
  skipStatementWords(tokens, true);
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(38, word.c_str(), " unknown");
    } else if (keywordIs(keyword, "SAMPINT")) {
      // Below 1 leaves monitoring off, which is said here rather than left
      // to the start-up's word that the file has no PERFORM STARTMON.
      static const char kOff[] =
          "for SAMPINT. Specify a whole number from 1 to 2147483647; monitoring is not initiated";
      const bool cut = optionMayBeCut(word, tokens);
      int n = 0;
      const bool number = !cut && wholeInt(value, n);
      if (number && n < 1) {
        c->iSampInt = n;
        ConfigLogMessage(38, value.c_str(), kOff);
      } else if (!number && c->iSampInt < 1) {
        ConfigLogMessage(38, value.c_str(), kOff);
      } else {
        c->iSampInt = numberSetting(value, kSampInt, c->iSampInt, 38, cut);
      }
    } else if (keywordIs(keyword, "HISTORY")) {
      if (!yesNo(value, c->iHistory))
        ConfigLogMessage(38, value.c_str(), " for HISTORY. Specify YES|NO");
    } else if (keywordIs(keyword, "SVRCONN")) {
      if (!yesNo(value, c->iSvrConn))
        ConfigLogMessage(38, value.c_str(), " for SVRCONN. Specify YES|NO");
    } else if (keywordIs(keyword, "ROWLIM")) {
      int n = 0;
      const bool cut = optionMayBeCut(word, tokens);
      if (cut || !exactInt(value, n)) n = 0;
      bool zeros = !cut && !value.empty() && value.size() <= 6 &&
                   value.find_first_not_of('0') == std::string::npos;
      if (n < 0 || (n == 0 && !zeros)) {
        ConfigLogMessage(38, value.c_str(), "for ROWLIM. Specify non-negative number");
        n = 0;
      }
      c->iRowLim = n;
    } else {
      ConfigLogMessage(38, keyword.c_str(), " not supported");
    }
  }
}

void perform_startup(const char*) { ConfigLogMessage(39); }

void perform_shutdown(const char*) { ConfigLogMessage(40); }

void parse_agent(const char* statement) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr) return;
  StatementTokens tokens(statement);
  skipStatementWords(tokens, true);
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(78, word.c_str(), " unknown");
    } else if (keywordIs(keyword, "NAME")) {
      if (value.empty())
        ConfigLogMessage(78, "NAME", " not supported");
      else if (optionMayBeCut(word, tokens))
        ConfigLogMessage(78, value.c_str(), " The name must end with ')'");
      else
        copyField(c->szAgentName, sizeof c->szAgentName, value);
    }
  }
}

void parse_EventLog(const char* statement) {
  GOZBaseContainer* c = pGOZBaseContainer;
  if (c == nullptr || statement == nullptr) return;
  // Keep the blanks of the archive options through the splitting.
  std::string text(statement);
  std::size_t at = text.find("ARCHIVEOPTS");
  if (at != std::string::npos) {
    std::size_t open = text.find('(', at);
    std::size_t close = open == std::string::npos ? open : text.find(')', open);
    if (open == std::string::npos || close == std::string::npos) {
      ConfigLogMessage(105, "ARCHIVEOPTS", "unknown or not specified");
    } else {
      for (std::size_t i = open + 1; i < close; ++i)
        if (text[i] == ' ') text[i] = '\x7F';
    }
  }
  StatementTokens tokens(text.c_str());
  skipStatementWords(tokens, false);
  std::string word, keyword, value;
  while (tokens.next(" ", word)) {
    if (parse_token(word.c_str(), keyword, value) != 0) {
      ConfigLogMessage(105, word.c_str(), "unknown or not specified");
    } else if (value.empty()) {
      ConfigLogMessage(105, keyword.c_str(), " value not specified. Default is taken.");
    } else if (keywordIs(keyword, "SIZE")) {
      int n = 0;
      if (!optionMayBeCut(word, tokens) && exactInt(value, n) && n >= 0)
        c->iEventLogSize = n;
      else
        ConfigLogMessage(105, value.c_str(), "for SIZE. Default is taken.");
    } else if ((keywordIs(keyword, "DIR") || keywordIs(keyword, "ARCHIVEFILE") ||
                keywordIs(keyword, "ARCHIVEOPTS")) &&
               optionMayBeCut(word, tokens)) {
      ConfigLogMessage(105, value.c_str(), "The value must end with ')'. Default is taken.");
    } else if (keywordIs(keyword, "DIR")) {
      c->eventLogDir = value;
    } else if (keywordIs(keyword, "ARCHIVEFILE")) {
      c->archiveFile = value;
    } else if (keywordIs(keyword, "ARCHIVEOPTS")) {
      for (char& ch : value)
        if (ch == '\x7F') ch = ' ';
      c->archiveOpts = value;
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("ARCHIVE OPTIONS : %s\n", value.c_str());
    } else {
      ConfigLogMessage(105, keyword.c_str(), " is not supported.");
    }
  }
}

namespace {

// Bounds [open, close) of the parentheses after `keyword`, or false.
bool keywordParens(const char* statement, const char* keyword, char*& open,
                   char*& close) {
  if (statement == nullptr || keyword == nullptr || *keyword == '\0') return false;
  const char* at = std::strstr(statement, keyword);
  if (at == nullptr) return false;
  open = const_cast<char*>(std::strchr(at + std::strlen(keyword), '('));
  if (open == nullptr) return false;
  close = std::strchr(open, ')');
  if (close == nullptr) close = open + std::strlen(open);
  return true;
}

}  // namespace

void parse_PrepareComma(char* statement, const char* keyword) {
  char *open, *close;
  if (!keywordParens(statement, keyword, open, close)) return;
  for (char* p = open + 1; p < close; ++p)
    if (*p == ' ') *p = ',';
}

void parse_PrepareSpace(char* statement, const char* keyword) {
  char *open, *close;
  if (!keywordParens(statement, keyword, open, close)) return;
  char* out = open + 1;
  for (char* p = open + 1; p < close; ++p)
    if (*p != ' ') *out++ = *p;
  std::memmove(out, close, std::strlen(close) + 1);
}

int parse_checkAuthAccount(const char* value) {
  if (value == nullptr) return 0;
  std::string upper(value, strnlen(value, 255));
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return (upper == "UIUSER" || upper == "ZBAGENT" || upper.compare(0, 5, "USER=") == 0) ? 1 : 0;
}
