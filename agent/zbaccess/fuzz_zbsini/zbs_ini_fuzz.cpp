// Fuzz target: the installation's list file "ZBS.INI", read the way start-up
// reads it (the registry names its directory), then asked for the default
// queue manager and for each listed queue manager's error-log directory.
// Every entry must keep the limits the reader promises: a directory-form
// name without blanks or line ends and of at most 51 characters, paths of at
// most 255.
//
// Input: the file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "juv/ras1.h"
#include "win/registry.h"
#include "zbaccess/PZZBTasks.h"

namespace {

std::string Setup() {
  char pattern[] = "/tmp/vyd_zbsini_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  static std::string dir = pattern;
  std::atexit([] {
    std::remove((dir + "/ZBS.INI").c_str());
    rmdir(dir.c_str());
  });
  // Every trace line is formatted too, into memory that each input empties.
  RAS1_Configure("*:all");
  RAS1_CaptureStart();
  win::registry_load_text("[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion]\n\"WorkPath\"=\"" +
                          dir + "\"\n");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RAS1_CaptureReset();
  static const std::string dir = Setup();
  if (size > 65536) return 0;
  FILE* file = std::fopen((dir + "/ZBS.INI").c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  PZZBTasks tasks;
  if (!tasks.InstallationFound()) std::abort();
  (void)tasks.getDefaultQueueManager();
  for (const PZZBTasks::Entry& e : tasks.QueueManagers()) {
    if (e.name.empty() || e.name.size() > 51 || e.name.find_first_of(" \t\r\n") != std::string::npos) std::abort();
    if (e.dataPath.size() > 255 || e.prefix.size() > 255) std::abort();
    tasks.SetZBMLogDir(PZZBTasks::NameFromDirectoryForm(e.name).c_str());
    if (std::string(tasks.GetZBMLogDir()).size() > 4096) std::abort();
  }
  return 0;
}
