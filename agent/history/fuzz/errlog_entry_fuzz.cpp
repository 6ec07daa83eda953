// Fuzz target: the error-log entry parser. The input's first byte picks the
// reading mode (even: plain, odd: locale); the rest is appended to a log file
// the collector has positioned on, read twice, then cut and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <unicode/uloc.h>

#include "config/GOZBaseContainer.h"
#include "history/ErrLogCollector.h"
#include "win/registry.h"
#include "zbaccess/PZZBTasks.h"

namespace {

std::string g_dir;

bool Setup() {
  char pattern[] = "/tmp/errlog_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_dir = pattern;
  std::system(("mkdir -p '" + g_dir + "/errors'").c_str());
  pGOZBaseContainer = new GOZBaseContainer();
  GOZCISetManager m;
  std::snprintf(m.szName, sizeof(m.szName), "QM1");
  m.settings.iErrLogMax = 4;
  pGOZBaseContainer->AddManager(m);
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\Software\\Vantrel\\Ostrelle\\CurrentVersion\\Configuration\\QueueManager\\QM1]\n"
      "\"DataPath\"=\"" + g_dir + "\"\n");
  g_zbTasks = new PZZBTasks();
  g_zbTasks->SetZBMLogDir("QM1");
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault("de_DE", &err);
  std::atexit([] { std::system(("rm -rf '" + g_dir + "'").c_str()); });
  return true;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size == 0) return 0;
  setenv("LC_ALL", (data[0] & 1) ? "C.UTF-8" : "zz_ZZ.NOCODESET", 1);
  const std::string first = g_dir + "/errors/AZBERR01.LOG";
  WriteFile(first, nullptr, 0, "wb");
  // One collector per reading mode, made once: making one sets up its
  // calendar and date formats, which costs far more than reading an entry.
  // The empty file read first is a rollover, so each input starts afresh.
  static ErrLogCollector* collectors[2] = {};
  ErrLogCollector*& slot = collectors[data[0] & 1];
  if (slot == nullptr) slot = new ErrLogCollector("QM1");
  ErrLogCollector& c = *slot;
  c.read();
  WriteFile(first, data + 1, size - 1, "ab");
  c.read();
  c.read();
  WriteFile(first, data + 1, (size - 1) / 2, "wb");  // shorter: taken as a rollover
  c.read();
  if (c.KeptSamples() > 4) std::abort();
  return 0;
}
