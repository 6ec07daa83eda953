// The stand-in's installation: registry work path, ZBS.INI, data paths and
// the definitions file of each queue manager.
#include "zbm/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "win/registry.h"
#include "win/regular_file.h"
#include "zbm/admin.h"
#include "zbm/authority.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/errlog.h"
#include "zbm/pubsub.h"

#ifndef ZBM_SAMPLE_DIR
// A relative default resolves against the working directory, so it is found only when the program
// runs from the source root; a build can define another path.
#define ZBM_SAMPLE_DIR "platform/zbm/sample"
#endif

namespace zbm {
namespace {

const char* const kVersionKey = "Software\\Vantrel\\Ostrelle\\CurrentVersion";

// A registry value as text; empty when missing or not text (the bytes of a
// number are no name or path).
std::string RegistryText(const std::string& key, const char* value) {
  // Every failure, from a missing key to a value of the wrong type, ends in the same empty string,
  // so callers test only for empty and then take their fallback.
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  DWORD size = 0, type = 0;
  std::string out;
  if (RegQueryValueEx(k, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    // The first query only asks for the size. The buffer has one zero byte more than that, so a
    // value stored without its terminator still ends there when it is read as a C string.
    std::vector<char> buf(size + 1, '\0');
    if (RegQueryValueEx(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
      out.assign(buf.data());
  }
  RegCloseKey(k);
  return out;
}

// Paths from Windows-style settings: backslashes become slashes.
std::string Slashes(std::string p) {
  for (auto& c : p)
    if (c == '\\') c = '/';
  return p;
}

// An absolute path is kept as it is, and an empty one stays empty instead of turning into the
// directory. ReadZbsIni relies on the latter: an empty "DataPath=" still counts as not given.
// Join("/a", "qmgrs/B") gives "/a/qmgrs/B".
std::string Join(const std::string& dir, const std::string& rel) {
  if (rel.empty() || rel.front() == '/' || dir.empty()) return rel;
  return dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Value of "Key=value" up to a blank, tab, carriage return or line feed.
std::string ValueAfter(const std::string& line, std::size_t keyLength) {
  // A blank directly after the "=" therefore gives an empty value.
  std::string v = line.substr(keyLength);
  std::size_t e = v.find_first_of(" \t\r\n");
  return e == std::string::npos ? v : v.substr(0, e);
}

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// ---- Definitions file ----

std::string Upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One table serves all attributes, so a word has the same number wherever it is used. The keys are
// upper case; ValueOf converts the word before it looks here, which makes values case-insensitive,
// unlike keywords.
const std::map<std::string, int32_t>& Symbols() {
  static const std::map<std::string, int32_t> m{
      {"ENABLED", 1},    {"DISABLED", 0},   {"YES", 1},        {"NO", 0},        {"SDR", 1},
      {"SVR", 2},        {"RCVR", 3},       {"RQSTR", 4},      {"CLNTCONN", 6},  {"SVRCONN", 7},
      {"CLUSRCVR", 8},   {"CLUSSDR", 9},    {"NORMAL", 0},     {"XMITQ", 1},     {"PREDEFINED", 1},
      {"PERMDYN", 2},    {"TEMPDYN", 3},    {"INACTIVE", 0},   {"BINDING", 1},   {"STARTING", 2},
      {"RUNNING", 3},    {"STOPPING", 4},   {"RETRYING", 5},   {"STOPPED", 6},   {"REQUESTING", 7},
      {"PAUSED", 8},     {"TCP", 2},        {"SHARED", 2},     {"EXCLUSIVE", 4}, {"FIFO", 1},
      {"PRIORITY", 0},   {"QMGR", -3},      {"OFF", 0},        {"ON", 1}};
  return m;
}

// Keyword -> parameter id; "descr" and a few others depend on the kind.
int32_t KeywordId(const std::string& kind, const std::string& key) {
  // Keywords whose id depends on the kind of object are settled before this table is searched. The
  // result 0 means unknown, and LoadDefinitions rejects the line for it. Two keywords may share an
  // id, as "base" and "targq" do.
  static const std::map<std::string, int32_t> common{
      {"ccsid", 2},        {"platform", 32},    {"cmdlevel", 31},   {"deadq", 2006},     {"perfmev", 53},
      {"maxhands", 11},    {"maxprty", 14},     {"syncpt", 30},     {"trigint", 25},     {"maxumsgs", 33},
      {"authorev", 47},    {"inhibtev", 48},    {"localev", 49},    {"remoteev", 50},    {"strstpev", 52},
      {"configev", 51},    {"chlev", 73},       {"cmdev", 99},      {"loggerev", 94},    {"chad", 55},
      {"chadev", 56},      {"defxmitq", 2025},  {"statq", 128},     {"statchl", 129},    {"monq", 123},
      {"monchl", 122},     {"acctq", 134},      {"qmid", 2032},     {"maxdepth", 15},    {"defpsist", 5},
      {"defprty", 6},      {"deftype", 7},      {"usage", 12},      {"qdphi", 40},       {"qdplo", 41},
      {"qdpmaxev", 42},    {"qdphiev", 43},     {"qdploev", 44},    {"base", 2002},      {"targq", 2002},
      {"rname", 2018},     {"rqmname", 2017},   {"cluster", 2029},  {"clusnl", 2030},    {"initq", 2008},
      {"process", 2012},   {"trigger", 24},     {"trigtype", 28},   {"trigdpth", 29},    {"boqname", 2019},
      {"bothresh", 22},    {"share", 23},       {"defsopt", 4},     {"crdate", 2004},    {"crtime", 2005},
      {"altdate", 2027},   {"alttime", 2028},   {"svcint", 54},     {"svcintev", 46},    {"chltype", 1511},
      {"trptype", 1501},   {"conname", 3506},   {"batchsz", 1502},  {"mcauser", 3527},   {"hbint", 1563},
      {"status", 1527},    {"msgs", 1534},      {"bytssent", 1535}, {"bytsrcvd", 1536},  {"batches", 1537},
      {"buffsent", 1538},  {"buffrcvd", 1539},  {"indoubt", 1528},  {"chlinst", 1523},   {"channel", 3501},
      {"clusqmgr", 2031},  {"qmtype", 1085},    {"cldeftype", 1084}, {"suspend", 1087},  {"names", 2020},
      {"npmspeed", 1562},  {"chstada", 3529},   {"chstati", 3528},  {"lstmsgda", 3525},  {"lstmsgti", 3524},
      {"mcastat", 1542},   {"substate", 1609},  {"locladdr", 3520}, {"sslciph", 3544},   {"sslpeer", 3545},
      {"topicstr", 2094},  {"dursub", 175},     {"pub", 181},       {"sub", 182},        {"mdurmdl", 2096},
      {"mndurmdl", 2097}};
  if (key == "descr") {
    if (kind == "qmgr") return 2014;
    if (kind == "channel") return 3502;
    if (kind == "namelist") return 2009;
    if (kind == "topic") return 2093;
    return ZBCA_Q_DESC;
  }
  if (key == "xmitq") return (kind == "channel" || kind == "chstatus") ? 3505 : ZBCA_XMIT_Q_NAME;
  if (key == "maxmsgl") return kind == "channel" ? 1510 : ZBIA_MAX_MSG_LENGTH;
  if (key == "get" || key == "put") return key == "get" ? ZBIA_INHIBIT_GET : ZBIA_INHIBIT_PUT;
  if (auto it = common.find(key); it != common.end()) return it->second;
  return 0;
}

// One word or key=value pair of a logical line. For a list the values are in items and text stays
// empty. The quoted flags matter to ValueOf, which never turns quoted text into a number or a
// symbol.
struct Token {
  std::string key;  // empty for a bare word
  std::string text;
  bool quoted = false;
  bool list = false;
  std::vector<std::pair<std::string, bool>> items;  // list items, quoted flag
};

// Splits a logical line into words and key=value tokens.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& err) {
  std::size_t i = 0;
  // Starts with i on the opening quote and leaves it just past the closing one. A backslash makes
  // the next character literal, so \" puts a quote into the text. False means the line ended
  // before the closing quote.
  auto quoted = [&](std::string& s) {
    ++i;  // opening quote
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      s += line[i++];
    }
    if (i >= line.size()) return false;
    ++i;
    return true;
  };
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // A "#" starts a comment only where a token could begin; inside a word, as in a#b, it is an
    // ordinary character.
    if (i >= line.size() || line[i] == '#') break;
    Token t;
    std::size_t s = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '=') ++i;
    std::string word = line.substr(s, i - s);
    if (i < line.size() && line[i] == '=') {
      t.key = word;
      ++i;
      if (i < line.size() && line[i] == '"') {
        t.quoted = true;
        // The comma expression stores the error text and then returns false; the same form is used
        // for the other errors here and, with a reason code, in Apply.
        if (!quoted(t.text)) return err = "unterminated text", false;
      } else if (i < line.size() && line[i] == '[') {
        t.list = true;
        ++i;
        // Blanks and commas both separate items, so [A,B], [A B] and [A,,B] all give two items. An
        // empty item has to be written as "".
        for (;;) {
          while (i < line.size() && (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == ',')) ++i;
          if (i >= line.size()) return err = "unterminated list", false;
          if (line[i] == ']') {
            ++i;
            break;
          }
          std::string item;
          bool q = line[i] == '"';
          if (q) {
            if (!quoted(item)) return err = "unterminated text", false;
          } else {
            std::size_t b = i;
            while (i < line.size() && line[i] != ',' && line[i] != ']' && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            item = line.substr(b, i - b);
          }
          t.items.emplace_back(item, q);
        }
      } else {
        // An unquoted value runs to the next blank, so it may itself contain "=" or "#".
        std::size_t b = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        t.text = line.substr(b, i - b);
      }
    } else {
      t.text = word;
    }
    out.push_back(std::move(t));
  }
  return true;
}

// The whole string must be a decimal number within int32_t: "12x", "" and "2147483648" are
// refused. On failure v keeps its value, which LoadDefinitions relies on when it tries a keyword
// as a number first.
bool AsInt(const std::string& s, int32_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise make a
  // good number fail.
  errno = 0;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (*end || errno || x < INT32_MIN || x > INT32_MAX) return false;
  v = int32_t(x);
  return true;
}

// Chooses the type of an attribute from how its value is written and from the id, where 2001 is
// the border: integer lists and symbolic words are accepted only below it. A word that is not in
// the table stays text.
AttrValue ValueOf(const Token& t, int32_t id) {
  if (t.list) {
    bool ints = !t.items.empty();
    std::vector<int32_t> iv;
    for (auto& [s, q] : t.items) {
      int32_t v;
      if (q || !AsInt(s, v)) {
        ints = false;
        break;
      }
      iv.push_back(v);
    }
    // Only a non-empty list of unquoted numbers becomes an integer list. One quoted or non-numeric
    // item makes all of them strings, so [1,2,x] gives "1", "2", "x"; an empty list is an empty
    // string list.
    if (ints && id < 2001) return iv;
    std::vector<std::string> sv;
    for (auto& [s, q] : t.items) sv.push_back(s);
    return sv;
  }
  int32_t v;
  // This holds for any id, so text made only of digits must be quoted to remain text.
  if (!t.quoted && AsInt(t.text, v)) return v;
  if (!t.quoted && id > 0 && id < 2001) {
    auto it = Symbols().find(Upper(t.text));
    if (it != Symbols().end()) {
      // get/put name what is allowed; the attributes say what is inhibited.
      if (id == ZBIA_INHIBIT_GET || id == ZBIA_INHIBIT_PUT) return int32_t(it->second ? 0 : 1);
      return it->second;
    }
  }
  return t.text;
}

std::string ReadLogicalLines(std::istream& in, std::vector<std::pair<int, std::string>>& lines) {
  std::string line, acc;
  int n = 0, start = 0;
  while (std::getline(in, line)) {
    ++n;
    // The carriage return goes first, or a backslash before it would not be seen as the last
    // character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (acc.empty()) start = n;
    if (!line.empty() && line.back() == '\\') {
      // The blank keeps words on either side of the break apart. It also keeps acc non-empty after
      // a line holding just a backslash, so start is not moved to the next line.
      acc += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    acc += line;
    lines.emplace_back(start, acc);
    acc.clear();
  }
  // A backslash on the last line leaves text waiting here; it is still delivered.
  if (!acc.empty()) lines.emplace_back(start, acc);
  return {};
}

// Carries out one parsed line. Object kinds use attrs, while "message", "authority" and "sub" read
// their raw text from extra. On failure err gets the reason alone; LoadDefinitions puts file and
// line in front of it.
int32_t Apply(const std::string& qmgr, const std::string& kind, const std::string& name, AttrMap attrs,
              const std::map<std::string, std::string>& extra, std::string& err) {
  auto needName = [&] {
    if (name.empty()) err = kind + " needs a name";
    return !name.empty();
  };
  if (kind == "qmgr") {
    // Attributes are set one at a time and the first refusal ends the line; those set before it
    // are not undone here.
    for (auto& [k, v] : attrs)
      if (int32_t rc = SetAttribute(qmgr, ObjectKind::Queue, "", k, v)) return err = "cannot set attribute", rc;
    return 0;
  }
  if (!needName()) return ZBRC_UNKNOWN_OBJECT_NAME;
  // Moves attrs away, so anything the kind adds must be stored before the call, and define can be
  // used only once per line.
  auto define = [&](ObjectKind k) {
    int32_t rc = DefineObject(qmgr, k, name, std::move(attrs), true);
    if (rc) err = "cannot define " + name;
    return rc;
  };
  // The queue type comes from the kind and replaces one given on the line by number. The comma
  // makes sure it is stored before define moves the map.
  if (kind == "local") return attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_LOCAL), define(ObjectKind::Queue);
  if (kind == "alias") return attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_ALIAS), define(ObjectKind::Queue);
  if (kind == "remote") return attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_REMOTE), define(ObjectKind::Queue);
  if (kind == "model") {
    attrs[ZBIA_Q_TYPE] = int32_t(ZBQT_MODEL);
    // Only a default: a deftype given on the line is kept.
    attrs.try_emplace(ZBIA_DEFINITION_TYPE, int32_t(3));
    return define(ObjectKind::Queue);
  }
  if (kind == "channel") return define(ObjectKind::Channel);
  if (kind == "namelist") return define(ObjectKind::Namelist);
  if (kind == "process") return define(ObjectKind::Process);
  if (kind == "listener") return define(ObjectKind::Listener);
  if (kind == "topic") return define(ObjectKind::Topic);
  if (kind == "chstatus") {
    // The name on the line is the channel name, and it replaces a channel= given as well.
    attrs[3501] = name;
    return AddChannelStatus(qmgr, std::move(attrs));
  }
  if (kind == "clusqmgr") {
    attrs[2031] = name;
    if (!attrs.count(3501)) return err = "clusqmgr needs channel=", ZBRC_UNKNOWN_OBJECT_NAME;
    return AddClusterQueueManager(qmgr, std::move(attrs));
  }
  if (kind == "message") {
    ZBMD md = NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    md.Persistence = ZBPER_NOT_PERSISTENT;
    md.Priority = 0;
    int32_t count = 1;
    std::string text;
    // The conversions happen inside the conditions, so a good number matches no branch and simply
    // goes on to the next key. Keys not listed here are passed over, whereas a "sub" line refuses
    // them.
    for (auto& [k, v] : extra) {
      if (k == "text") text = v;
      else if (k == "format") SetField(md.Format, v);
      else if (k == "count" && !AsInt(v, count)) return err = "bad count", ZBRC_UNKNOWN_OBJECT_NAME;
      else if (k == "priority" && !AsInt(v, md.Priority)) return err = "bad priority", ZBRC_UNKNOWN_OBJECT_NAME;
      else if (k == "persistence" && !AsInt(v, md.Persistence)) return err = "bad persistence", ZBRC_UNKNOWN_OBJECT_NAME;
      else if (k == "ccsid" && !AsInt(v, md.CodedCharSetId)) return err = "bad ccsid", ZBRC_UNKNOWN_OBJECT_NAME;
    }
    // count=3 puts the same text three times; zero or a negative count puts nothing. If a put
    // fails, the messages before it have already been put.
    for (int32_t i = 0; i < count; ++i)
      if (int32_t rc = PutRaw(qmgr, name, md, text)) return err = "cannot put to " + name, rc;
    return 0;
  }
  if (kind == "authority") {
    auto key = [&](const char* k) {
      auto it = extra.find(k);
      return it == extra.end() ? std::string() : it->second;
    };
    if (int32_t rc = SetAuthorityText(qmgr, name, key("objects"), key("access"))) return err = "bad authority for " + name, rc;
    return 0;
  }
  if (kind == "sub") {
    SubscriptionSpec spec;
    spec.name = name;
    for (auto& [k, v] : extra) {
      if (k == "topicobj") spec.topicObject = v;
      else if (k == "topicstr") spec.topicString = v;
      else if (k == "dest") spec.destination = v;
      else if (k == "selector") spec.selector = v;
      else if (k == "userdata") spec.userData = v;
      else if (k == "expiry" && !AsInt(v, spec.expiry)) return err = "bad expiry", ZBRC_UNKNOWN_OBJECT_NAME;
      else if (k != "expiry") return err = "unknown keyword " + k, ZBRC_UNKNOWN_OBJECT_NAME;
    }
    if (int32_t rc = DefineSubscription(qmgr, spec)) return err = "cannot define subscription " + name, rc;
    return 0;
  }
  err = "unknown kind " + kind;
  return ZBRC_UNKNOWN_OBJECT_NAME;
}

bool IsDirectory(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a path within the sample installation of the source tree.
bool InsideSample(const std::string& path) {
  // realpath resolves links and relative parts on both sides, so the comparison is between real
  // places. It returns null for a path that does not exist, which makes the answer false. The
  // strings it allocates are released below, and free accepts null.
  char* sample = ::realpath(ZBM_SAMPLE_DIR, nullptr);
  char* candidate = ::realpath(path.c_str(), nullptr);
  bool inside = false;
  if (sample != nullptr && candidate != nullptr) {
    // The slash at the end of both strings keeps a neighbour such as /x/sample2 from matching
    // /x/sample, and lets the sample directory itself match.
    const std::string root = std::string(sample) + "/";
    inside = (std::string(candidate) + "/").compare(0, root.size(), root) == 0;
  }
  std::free(sample);
  std::free(candidate);
  return inside;
}

}  // namespace

std::string SampleInstallationPath() { return ZBM_SAMPLE_DIR; }

// The name ends at its first blank, so "SAMPLE.QM  " becomes "SAMPLE!QM".
std::string DirectoryForm(const std::string& name) {
  std::string d = name.substr(0, name.find_first_of(" \t\r\n"));
  for (auto& c : d) {
    if (c == '.') c = '!';
    else if (c == '/') c = '&';
  }
  return d;
}

// Not an exact inverse: a name that itself contains "!" or "&" comes back with "." or "/" in their
// place.
std::string NameFromDirectoryForm(const std::string& dir) {
  std::string n = dir;
  for (auto& c : n) {
    if (c == '!') c = '.';
    else if (c == '&') c = '/';
  }
  return n;
}

// Reads a file of the installation (ZBS.INI, a queue manager's definitions)
// whole into `text`. Their places come from the registry: only a regular
// file is read, so a FIFO or a device there cannot hold the start.
bool ReadInstallationFile(const std::string& path, std::string* text) {
  return win::ReadRegularFile(path.c_str(), 16u << 20, text) == 0;
}

// Adds to out instead of replacing it: queue managers already listed stay, and a default name
// already set wins over the one in the file. FindInstallation uses this to give the registry
// precedence.
bool ReadZbsIni(const std::string& path, Installation& out, std::string* error) {
  std::string text;
  const bool read = ReadInstallationFile(path, &text);
  std::istringstream in(text);
  if (!read) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  // The directory is the path up to its last slash, "/a/b" for "/a/b/ZBS.INI". A bare file name
  // gives an empty directory, and Join then leaves relative paths as they are.
  const std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  enum class Stanza { None, Qmgr, Default } stanza = Stanza::None;
  InstalledQueueManager cur;
  bool pending = false;
  std::string defaultName;
  // Directory forms listed so far: a file of many thousand queue managers
  // must not cost a scan of the list for each.
  std::unordered_set<std::string> listed;
  // Entries are compared in directory form, so A.B and A!B count as one queue manager; both would
  // map to the same directory.
  for (const auto& q : out.queueManagers) listed.insert(DirectoryForm(q.name));
  // Ends the stanza being read. Stanzas without a name are dropped, and of two with the same
  // directory form the first one stays. It has to run before each new stanza and once after the
  // loop, because the last stanza has no successor to end it.
  auto flush = [&] {
    if (pending && !cur.name.empty() && listed.insert(DirectoryForm(cur.name)).second)
      out.queueManagers.push_back(cur);
    cur = {};
    pending = false;
  };
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (StartsWith(line, "QueueManager:")) {
      flush();
      stanza = Stanza::Qmgr;
      pending = true;
    } else if (StartsWith(line, "DefaultQueueManager:")) {
      flush();
      stanza = Stanza::Default;
    } else if (stanza == Stanza::Qmgr && StartsWith(line, "Name=")) {
      // The number is the length of the key with its "=", here and in the branches below; it must
      // change together with the key.
      cur.name = ValueAfter(line, 5);
    } else if (stanza == Stanza::Qmgr && StartsWith(line, "Prefix=")) {
      cur.prefix = Join(dir, Slashes(ValueAfter(line, 7)));
    } else if (stanza == Stanza::Qmgr && StartsWith(line, "DataPath=")) {
      cur.dataPath = Join(dir, Slashes(ValueAfter(line, 9)));
    } else if (stanza == Stanza::Default && StartsWith(line, "Name=")) {
      defaultName = ValueAfter(line, 5);
    }
  }
  flush();
  out.workPath = dir;
  for (auto& q : out.queueManagers) {
    if (q.dataPath.empty()) {
      // As the agent does: the queue manager's registry key, then the prefix.
      const std::string key = std::string(kVersionKey) + "\\Configuration\\QueueManager\\" + DirectoryForm(q.name);
      q.dataPath = Slashes(RegistryText(key, "DataPath"));
      if (q.dataPath.empty())
        q.dataPath = Join(q.prefix.empty() ? dir : q.prefix, "qmgrs/" + DirectoryForm(q.name));
    }
  }
  // The way through the directory form and back lets the file name the default either way:
  // "SAMPLE!QM" and "SAMPLE.QM" both give "SAMPLE.QM".
  if (!defaultName.empty() && out.defaultName.empty()) out.defaultName = NameFromDirectoryForm(DirectoryForm(defaultName));
  // Must follow the choice of the default name. Queue managers are compared by exact name, so a
  // default that is not listed marks none of them.
  for (auto& q : out.queueManagers) q.isDefault = q.name == out.defaultName;
  return true;
}

bool FindInstallation(Installation& out, std::string* error) {
  out = Installation{};
  std::string work = Slashes(RegistryText(kVersionKey, "WorkPath"));
  // Noted before the fallback fills work, after which the two cases look alike.
  out.fromRegistry = !work.empty();
  if (work.empty()) work = SampleInstallationPath();
  // A name ends at its first blank, as the queue manager reads names: one
  // set with trailing blanks is still the queue manager's own.
  const std::string name = RegistryText(std::string(kVersionKey) + "\\Configuration\\DefaultQueueManager", "Name");
  out.defaultName = name.substr(0, name.find_first_of(" \t\r\n"));
  // The default name has to be in out by now, since ReadZbsIni takes the file's default only when
  // it is empty.
  return ReadZbsIni(Join(work, "ZBS.INI"), out, error);
}

// Lines are carried out one by one in file order, and the first error ends the load. What earlier
// lines defined remains.
int32_t LoadDefinitions(const std::string& qmgr, const std::string& path, std::string* error) {
  std::string text;
  const bool read = ReadInstallationFile(path, &text);
  std::istringstream in(text);
  auto fail = [&](int line, const std::string& why, int32_t rc) {
    if (error) *error = path + (line ? ":" + std::to_string(line) : std::string()) + ": " + why;
    return rc ? rc : int32_t(ZBRC_UNKNOWN_OBJECT_NAME);
  };
  if (!read) return fail(0, "cannot read the file", ZBRC_UNKNOWN_OBJECT_NAME);
  std::vector<std::pair<int, std::string>> lines;
  ReadLogicalLines(in, lines);
  for (auto& [n, line] : lines) {
    std::vector<Token> toks;
    std::string err;
    if (!Tokenize(line, toks, err)) return fail(n, err, 0);
    // Blank lines and lines with only a comment produce no tokens.
    if (toks.empty()) continue;
    if (!toks[0].key.empty()) return fail(n, "a line starts with the kind of object", 0);
    const std::string kind = toks[0].text;
    std::size_t i = 1;
    std::string name;
    // A "qmgr" line takes no name, so a bare word there is reported as unexpected below. For other
    // kinds a missing name stays empty and Apply refuses it.
    if (kind != "qmgr" && i < toks.size() && toks[i].key.empty()) name = toks[i++].text;
    AttrMap attrs;
    std::map<std::string, std::string> extra;  // keys of "message" and "sub" lines
    for (; i < toks.size(); ++i) {
      const Token& t = toks[i];
      if (t.key.empty()) return fail(n, "unexpected word " + t.text, 0);
      if (kind == "message" || kind == "authority" || kind == "sub") {
        extra[t.key] = t.text;
        continue;
      }
      int32_t id = 0;
      // A key may be the parameter id itself, which reaches attributes that have no keyword. Zero
      // and negative ids are refused together with unknown keywords.
      if (!AsInt(t.key, id)) id = KeywordId(kind, t.key);
      if (id <= 0) return fail(n, "unknown keyword " + t.key, 0);
      attrs[id] = ValueOf(t, id);
    }
    if (int32_t rc = Apply(qmgr, kind, name, std::move(attrs), extra, err)) return fail(n, err, rc);
  }
  return 0;
}

int32_t StartInstallation(const Installation& inst, std::string* error) {
  // Taken once, before anything is created. Queue managers found here are skipped entirely: no
  // definitions, error log directory, listeners or command server are set up for them.
  const auto existing = QueueManagerNames();
  for (const auto& q : inst.queueManagers) {
    if (std::find(existing.begin(), existing.end(), q.name) != existing.end()) continue;
    if (int32_t rc = CreateQueueManager(q.name)) {
      if (error) *error = "cannot create queue manager " + q.name;
      return rc;
    }
    const std::string defs = Join(q.dataPath, kDefinitionsFile);
    // A definitions file that cannot be opened is no error: the queue manager starts without it.
    // The probe only answers that question and is closed at once, because LoadDefinitions opens
    // the file by its path.
    const int probe = win::OpenRegularFile(defs.c_str(), O_RDONLY);
    if (probe >= 0) {
      close(probe);
      if (int32_t rc = LoadDefinitions(q.name, defs, error)) return rc;
    }
    // The sample shipped with the sources is read, never written: a queue
    // manager started from it in place keeps no error log (a copy of the
    // sample, as the demo makes, writes into its own directory).
    if (IsDirectory(q.dataPath) && !InsideSample(q.dataPath))
      SetErrorLogDirectory(q.name, Join(q.dataPath, "errors"));
    // Comes after the load, as the listeners to start are those the definitions have brought in.
    StartDefinedListeners(q.name);
    // A command server that exists already is accepted; any other reason ends the start, with the
    // queue managers created so far left in place.
    if (int32_t rc = StartCommandServer(q.name); rc && rc != ZBRC_OBJECT_ALREADY_EXISTS) {
      if (error) *error = "cannot start the command server of " + q.name;
      return rc;
    }
  }
  if (!inst.defaultName.empty()) {
    // Done last, when the queue managers of the installation have been created, so that the
    // default can name any of them.
    if (int32_t rc = SetDefaultQueueManager(inst.defaultName)) {
      if (error) *error = "default queue manager " + inst.defaultName + " is not installed";
      return rc;
    }
  }
  return 0;
}

int32_t StartInstallation(std::string* error) {
  Installation inst;
  if (!FindInstallation(inst, error)) return ZBRC_Q_MGR_NAME_ERROR;
  return StartInstallation(inst, error);
}

std::string SampleRegistryText() {
  // Quoted values in this format need a backslash before each backslash and quote: C:\a is written
  // as C:\\a. Key names in brackets are not escaped.
  auto esc = [](const std::string& s) {
    std::string r;
    for (char c : s) {
      if (c == '\\' || c == '"') r += '\\';
      r += c;
    }
    return r;
  };
  const std::string root = SampleInstallationPath();
  const std::string base = "HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion";
  std::ostringstream os;
  // The key names must match those FindInstallation and ReadZbsIni look up, including the
  // directory form SAMPLE!QM in the last one; otherwise the loaded text would have no effect on
  // the search.
  os << "Windows Registry Editor Version 5.00\n\n"
     << "[" << base << "]\n\"WorkPath\"=\"" << esc(root) << "\"\n\n"
     << "[" << base << "\\Configuration\\DefaultQueueManager]\n\"Name\"=\"SAMPLE.QM\"\n\n"
     << "[" << base << "\\Configuration\\QueueManager\\SAMPLE!QM]\n"
     << "\"DataPath\"=\"" << esc(root + "/qmgrs/SAMPLE!QM") << "\"\n"
     << "\"prefix\"=\"" << esc(root) << "\"\n";
  return os.str();
}

}  // namespace zbm
