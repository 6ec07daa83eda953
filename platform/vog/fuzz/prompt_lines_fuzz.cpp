// Fuzz target: the framework prompt's input, served by the main loop as it
// serves standard input: lines of any length and content, quotes, options,
// conditions with every operator, actions and registrations, over a small
// table with text, integer and UTF-8 columns. Each input is followed by
// "quit", so the loop must come back; nothing may be read or written
// outside the lines and rows, and nothing may leak.
//
// Input: the bytes typed at the prompt.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../tests/ToyTable.h"
#include "juv/ras1.h"
#include "vog/WygozAutomationCapsule.h"
#include "vog/goz.h"
#include "vog/harness.h"

namespace {

ToyManager* g_toy = nullptr;

int LoadToy() {
  if (g_toy == nullptr) g_toy = new ToyManager("TOY");  // lives to exit, like a real table
  return TableManager::RegisterWithManager(g_toy) == 0 ? 0 : 1;
}

int Echo(WygozAutomationCapsule* capsule) {
  capsule->SetResults(7);
  capsule->SetMessage(capsule->Command());
  if (capsule->Request() != nullptr) capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}

FILE* Setup() {
  RAS1_Configure("*:none");
  ToyTable::rowsToProduce = {MakeToyRow("alpha", 1, 10, "\xC3\xA9t\xC3\xA9"), MakeToyRow("beta", -2, 20),
                             MakeToyRow("gam\"ma\\", 3, 0xFFFFFFFF, "\x01\x7F")};
  FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FILE* sink = Setup();
  if (size > 256 * 1024) return 0;
  vog::ResetForTest();
  GOZ_RegisterAgentLoader(LoadToy);
  GOZ_RegisterCommandCallback("ZB", Echo);
  int fd = memfd_create("prompt", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  static const char kQuit[] = "\nquit\n";
  if ((size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) ||
      write(fd, kQuit, sizeof kQuit - 1) != static_cast<ssize_t>(sizeof kQuit - 1) || lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  vog::Serve(fd, sink);
  close(fd);
  vog::ResetForTest();
  return 0;
}
