// Shared bits of the toolkit's unit tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "JqtToolkit.h"

namespace fyrtest {

// A file in a fresh temporary directory, removed with the directory.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/fyrccl_test_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

  private:
    std::string path_;
};

// Opens the toolkit from the given properties text and closes it again, so
// every test starts from a fresh toolkit.
class ToolkitSession {
  public:
    explicit ToolkitSession(const std::string& props) {
        std::string file = dir_.Write("test.properties", props);
        CxError err{'-', 0};
        opened_ = fyrccl::JqtOpenToolkit(file.c_str(), &err);
    }
    ~ToolkitSession() { fyrccl::JqtCloseToolkit(); }
    ToolkitSession(const ToolkitSession&) = delete;
    ToolkitSession& operator=(const ToolkitSession&) = delete;
    bool opened() const { return opened_; }

  private:
    TempDir dir_;
    bool opened_ = false;
};

// Key of a multi-process mutex (MPFileSemKey) for this test program: no
// two test programs running at once get the same key, and no two slots of
// one program. The process id (below 2^22) fills the low bits, the slot
// (1..500, one range per test file) the bits above. The id is taken at
// start-up, so that forked children agree with their parent.
inline const int32_t kMutexKeyProcess = static_cast<int32_t>(getpid());
inline int32_t MutexKey(int slot) { return slot * (int32_t{1} << 22) + kMutexKeyProcess; }

}  // namespace fyrtest
