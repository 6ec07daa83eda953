// The agent's first registry call reads the store file that
// VYD_REGISTRY_FILE names; SetEnvFromReg is the first such call at start-up.
// The file is the local user's to damage: what it holds may make start-up
// skip a part, never crash it or hold it for ever.
//
// The store is read once per process, so each case runs in a child process
// of its own; this process never touches the registry.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/SetEnvFromReg.h"
#include "win/registry.h"

namespace {

const char kInstance[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Ver701\\Primary\\Environment]\n";

class RegistryStoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyd_regstore.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::remove((dir_ + "/store.reg").c_str());
    rmdir(dir_.c_str());
  }

  // Writes `text` as the store file and runs `check` in a child that loads
  // it; the child's exit status: 0 when `check` held, else what it returned
  // (a crash or the alarm show as signals).
  int RunWithStore(const std::string& text, int (*check)()) {
    const std::string path = dir_ + "/store.reg";
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      // Generous: a sound load of these files takes a second or two.
      alarm(60);
      setenv("VYD_REGISTRY_FILE", path.c_str(), 1);
      _exit(check());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }

  std::string dir_;
};

bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, value) == 0;
}

// A key tree nested far deeper than Windows allows, then removed by the same
// file: the removal and the freeing of that tree must not run out of stack.
TEST_F(RegistryStoreFile, a_deep_key_tree_and_its_removal_leave_the_rest_loadable) {
  std::string deep = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep";
  for (int i = 0; i < 100000; ++i) deep += "\\a";
  std::string text = std::string(kInstance) + "\"VYDSTORE_KEPT\"=\"yes\"\n" + deep + "]\n\"v\"=\"x\"\n" +
                     "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Deep]\n";
  EXPECT_EQ(RunWithStore(text, [] {
              if (SetEnvFromReg("VYD\\Ver701\\Primary") != 0) return 2;
              return EnvIs("VYDSTORE_KEPT", "yes") ? 0 : 3;
            }),
            0);
}

// Keys down to the deepest level Windows keeps are kept; a section below it
// is skipped with its values, and no key is made that deep.
TEST_F(RegistryStoreFile, keys_deeper_than_512_levels_are_neither_read_nor_made) {
  std::string path = "SOFTWARE";
  for (int i = 1; i < 512; ++i) path += "\\k";
  const std::string text = "[HKEY_LOCAL_MACHINE\\" + path + "]\n\"v\"=\"deepest\"\n[HKEY_LOCAL_MACHINE\\" + path +
                           "\\k]\n\"v\"=\"too deep\"\n";
  EXPECT_EQ(RunWithStore(text, [] {
              std::string p = "SOFTWARE";
              for (int i = 1; i < 512; ++i) p += "\\k";
              HKEY key = nullptr;
              if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, p.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 2;
              char value[16] = {};
              DWORD size = sizeof value;
              if (RegQueryValueEx(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
                  std::strcmp(value, "deepest") != 0)
                return 3;
              HKEY below = nullptr;
              if (RegOpenKeyEx(key, "k", 0, KEY_READ, &below) != ERROR_FILE_NOT_FOUND) return 4;
              DWORD disposition = 0;
              if (RegCreateKeyEx(key, "k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, &disposition) !=
                  ERROR_INVALID_PARAMETER)
                return 5;
              RegCloseKey(key);
              return 0;
            }),
            0);
}

// A key of a hundred thousand values, and as many set and removed again:
// start-up reads the file in moments, the values in file order.
TEST_F(RegistryStoreFile, a_key_of_many_values_loads_at_once) {
  const int kCount = 100000;
  std::string text = std::string(kInstance) + "\"VYDSTORE_KEPT\"=\"yes\"\n" +
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Morvish\\VYD\\Bulk]\n";
  for (int i = 0; i < kCount; ++i) text += "\"gone" + std::to_string(i) + "\"=\"x\"\n";
  for (int i = 0; i < kCount; ++i) text += "\"v" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\n";
  for (int i = 0; i < kCount; ++i) text += "\"GONE" + std::to_string(i) + "\"=-\n";
  text += "\"V7\"=\"last setting\"\n";
  EXPECT_EQ(RunWithStore(text, [] {
              if (SetEnvFromReg("VYD\\Ver701\\Primary") != 0 || !EnvIs("VYDSTORE_KEPT", "yes")) return 2;
              HKEY key = nullptr;
              if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Morvish\\VYD\\Bulk", 0, KEY_ALL_ACCESS, &key) !=
                  ERROR_SUCCESS)
                return 3;
              auto nameAt = [key](DWORD index) {
                char name[64] = {};
                DWORD chars = sizeof name;
                LONG rc = RegEnumValue(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
                return rc == ERROR_SUCCESS ? std::string(name) : "rc " + std::to_string(rc);
              };
              auto valueOf = [key](const char* name) {
                char data[64] = {};
                DWORD size = sizeof data;
                LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
                return rc == ERROR_SUCCESS ? std::string(data) : "rc " + std::to_string(rc);
              };
              // The removed values leave no gaps; the last setting wins in place.
              if (nameAt(0) != "v0" || nameAt(kCount - 1) != "v99999") return 4;
              if (nameAt(kCount) != "rc " + std::to_string(ERROR_NO_MORE_ITEMS)) return 5;
              if (valueOf("V7") != "last setting" || valueOf("gone5") != "rc 2") return 6;
              // Removing through the API closes the gap too, and every name
              // still finds its own value.
              if (RegDeleteValue(key, "v0") != ERROR_SUCCESS || nameAt(0) != "v1" || valueOf("v99999") != "99999")
                return 7;
              RegCloseKey(key);
              return 0;
            }),
            0);
}

}  // namespace
