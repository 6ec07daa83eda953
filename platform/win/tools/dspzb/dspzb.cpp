// dspzb: shows the status of queue managers, one line each:
//
//   QMNAME(<name>)                                           STATUS(<status>)
//
// Usage: dspzb [-n] [-m <name>]. Without -m every known queue manager is
// listed, in name order. -n (untranslated output) is accepted; the output is
// never translated.
//
// The stand-in queue manager runs inside the agent's process, so this program
// cannot ask it. It reads instead the status the stand-in (or a test) keeps in
// "<name>.status" files: the first line of the file is the status text, for
// example "RUNNING", "RUNNING AS STANDBY", "RUNNING ELSEWHERE" or
// "ENDED NORMALLY". The directory is $VYD_ZBM_STATUS_DIR, else "zbm" in the
// user's private runtime directory.
//
// Exit codes: 0 shown; 72 the name is not valid or not known (message on
// standard error); 1 wrong usage or no status directory.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/message.h"
#include "win/regular_file.h"

namespace {

constexpr int kUnknown = 72;

// Queue-manager names: at most 48 of A-Z a-z 0-9 . _ % (never a path).
bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 48 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '%';
  });
}

bool status_dir(std::string* dir) {
  if (const char* d = std::getenv("VYD_ZBM_STATUS_DIR"); d && *d) {
    *dir = d;
    return true;
  }
  std::string base, why;
  if (!win::PrivateRuntimeDirectory(&base, &why)) {
    std::fprintf(stderr, "dspzb: %s\n", why.c_str());
    return false;
  }
  *dir = base + "/zbm";
  return true;
}

bool read_status(const std::string& dir, const std::string& name, std::string* status) {
  // The directory may be any the environment names: a FIFO or a device in
  // the place of a status file must not hold the program. Only the first
  // line counts, so a longer file is read no further than this.
  constexpr std::size_t kMaxStatusBytes = 4096;
  std::string text;
  int rc = win::ReadRegularFile((dir + "/" + name + ".status").c_str(), kMaxStatusBytes, &text);
  if (rc != 0 && rc != EFBIG) return false;
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  *status = line.empty() ? "ENDED UNEXPECTEDLY" : line;
  return true;
}

void show(const std::string& name, const std::string& status) {
  std::string left = "QMNAME(" + name + ")";
  std::printf("%-58s STATUS(%s)\n", left.c_str(), status.c_str());
}

int usage() {
  std::fprintf(stderr, "Usage: dspzb [-n] [-m QMgrName]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-n") continue;
    if (a == "-m") {
      if (i + 1 >= argc) return usage();
      name = argv[++i];
      named = true;
    } else if (a.compare(0, 2, "-m") == 0) {
      name = a.substr(2);
      named = true;
    } else {
      return usage();
    }
  }
  std::string dir;
  if (!status_dir(&dir)) return 1;

  if (named) {
    std::string status;
    if (!valid_name(name) || !read_status(dir, name, &status)) {
      std::fprintf(stderr, "VYD7048: The queue manager name is either not valid or not known.\n");
      return kUnknown;
    }
    show(name, status);
    return 0;
  }
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string f = e->d_name;
      const std::string suffix = ".status";
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::string n = f.substr(0, f.size() - suffix.size());
        if (valid_name(n)) names.push_back(n);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string status;
    if (read_status(dir, n, &status)) show(n, status);
  }
  return 0;
}
