// Fuzz target: the registry store's text file. Whatever loads must save to a
// file that loads back and saves to the very same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "win/registry.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vyd_registry_fuzz_" + std::to_string(getpid()) + ".reg";
  win::registry_load_text(std::string(reinterpret_cast<const char*>(data), size));
  if (!win::registry_save(path)) std::abort();
  const std::string first = ReadAll(path);
  if (!win::registry_load(path) || !win::registry_save(path)) std::abort();
  if (ReadAll(path) != first) std::abort();
  std::remove(path.c_str());
  win::registry_reset();
  return 0;
}
