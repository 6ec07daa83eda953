// vogrloff: stand-in of the framework's history archiver.
//
//   vogrloff [options] [-o archive] datafile
//
// Appends the data file to the archive (datafile + ".arc" without -o) and then
// empties the data file. The data file is emptied only after the archive has
// been written in full, so a failure loses nothing. Other options are accepted
// and ignored. "--fail[=N]" (or the environment variable VOGRLOFF_FAIL=N)
// makes it do nothing and exit with N (default 1), for tests of callers.
// Exit codes: 0 done, 1 usage, 2 input or output error, N forced failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "win/regular_file.h"

namespace {

int Usage() {
  std::cerr << "usage: vogrloff [options] [-o archive] datafile\n";
  return 1;
}

int ForcedExit(const char* text) {
  if (!text || !*text) return 1;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return (*end || v <= 0 || v > 255) ? 1 : int(v);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  int fail = 0;
  if (const char* env = std::getenv("VOGRLOFF_FAIL"); env && *env) fail = ForcedExit(env);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o") {
      if (++i >= argc) return Usage();
      output = argv[i];
    } else if (a == "--fail") {
      fail = 1;
    } else if (a.rfind("--fail=", 0) == 0) {
      fail = ForcedExit(a.c_str() + 7);
    } else if (!a.empty() && a[0] == '-') {
      // Options of the real archiver (kinds of history data) do not change what is copied.
    } else if (input.empty()) {
      input = a;
    } else {
      return Usage();
    }
  }
  if (fail) {
    std::cerr << "vogrloff: failing as asked (exit " << fail << ")\n";
    return fail;
  }
  if (input.empty()) return Usage();
  if (output.empty()) output = input + ".arc";

  // The data file is read and emptied through one descriptor, so that what is
  // emptied is what was copied; neither it nor the archive is reached through
  // a link another user planted, nor is either a FIFO that would hold us.
  const int in = win::OpenRegularFileThroughOwnLink(input.c_str(), O_RDWR);
  if (in < 0) {
    std::cerr << "vogrloff: cannot read " << input << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  std::vector<char> data;
  for (char chunk[65536];;) {
    const ssize_t n = read(in, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::cerr << "vogrloff: error reading " << input << ": " << std::strerror(errno) << "\n";
      close(in);
      return 2;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  {
    const int out = win::OpenRegularFileThroughOwnLink(output.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (out < 0) {
      std::cerr << "vogrloff: cannot open " << output << ": " << std::strerror(errno) << "\n";
      close(in);
      return 2;
    }
    // A copy the disk had no room for is taken back whole: the caller runs
    // the archive again, and a piece left behind would shift every row
    // appended after it.
    const bool written = win::WriteWhole(out, data.data(), data.size());
    const int err = errno;
    close(out);
    if (!written) {
      std::cerr << "vogrloff: error writing " << output << ": " << std::strerror(err) << "\n";
      close(in);
      return 2;
    }
  }
  const bool emptied = ftruncate(in, 0) == 0;
  const int err = errno;
  close(in);
  if (!emptied) {
    std::cerr << "vogrloff: cannot empty " << input << ": " << std::strerror(err) << "\n";
    return 2;
  }
  return 0;
}
