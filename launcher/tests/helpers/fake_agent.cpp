// A stand-in agent executable for the launcher's tests, told what to do by
// its environment (the launcher hands it only the command file and "-e"):
//   FAKE_AGENT_ARGS   file to which it appends its argument vector, one
//                     "[argument]" a line, and then "end"
//   FAKE_AGENT_MODE   quit     (default) polls its main thread's queue and
//                              exits 0 on WM_QUIT (after 30 s without: 98)
//                     ignore   makes its queue but ignores the quit message;
//                              exits 97 after 30 s
//                     crash    aborts
//                     exit:N   exits with N at once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/message.h"
#include "win/thread.h"

int main(int argc, char** argv) {
  if (const char* file = std::getenv("FAKE_AGENT_ARGS")) {
    if (std::FILE* out = std::fopen(file, "a")) {
      for (int i = 0; i < argc; ++i) std::fprintf(out, "[%s]\n", argv[i]);
      std::fprintf(out, "end\n");
      std::fclose(out);
    }
  }
  const char* modeText = std::getenv("FAKE_AGENT_MODE");
  std::string mode = modeText ? modeText : "quit";
  if (mode == "crash") std::abort();
  if (mode.rfind("exit:", 0) == 0) return std::atoi(mode.c_str() + 5);
  bool ignore = mode == "ignore";
  MSG msg;
  for (int waited = 0; waited < 30000; waited += 10) {
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT && !ignore) return 0;
    Sleep(10);
  }
  return ignore ? 97 : 98;
}
