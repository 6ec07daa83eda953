// Arbitrary bytes as the toolkit's files: the key database (one PEM file)
// or the stash file that holds its password. The first byte picks which.
// The environment is set up from them as a client would. No read outside a
// buffer, no leak, no crash.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dyvkit.h"

extern "C" {
int dyv_environment_open(dyv_handle* env);
int dyv_environment_close(dyv_handle* env);
int dyv_environment_init(dyv_handle env);
int dyv_attribute_set_buffer(dyv_handle h, int id, const char* text, int len);
}

namespace {

const std::string& dir() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/dyvfuzzXXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::string(made ? made : "/tmp");
  }();
  return d;
}

void write_private(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  chmod(path.c_str(), 0600);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string kdb = dir() + "/keys.pem";
  const std::string stash = dir() + "/keys.sth";
  dyv_handle env = nullptr;
  if (dyv_environment_open(&env) != 0) return 0;
  if (data[0] % 2 == 0) {
    write_private(kdb, data + 1, size - 1);
    dyv_attribute_set_buffer(env, DYV_KEYRING_FILE, kdb.c_str(), 0);
    dyv_attribute_set_buffer(env, DYV_KEYRING_PW, "Fuzz-Pw.1", 0);
  } else {
    write_private(kdb, nullptr, 0);
    write_private(stash, data + 1, size - 1);
    dyv_attribute_set_buffer(env, DYV_KEYRING_FILE, kdb.c_str(), 0);
    dyv_attribute_set_buffer(env, DYV_KEYRING_STASH_FILE, stash.c_str(), 0);
  }
  dyv_environment_init(env);
  dyv_environment_close(&env);
  return 0;
}
