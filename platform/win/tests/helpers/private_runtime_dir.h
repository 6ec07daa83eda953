// A fresh private runtime directory for a whole test program, set before any
// message queue exists so that the listener names its socket there, and
// removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace private_runtime_dir {

class PrivateDir : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/vyd-wintest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("VYD_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

// Registers the directory with the test program; call once, at namespace
// scope.
inline PrivateDir* Install() { return static_cast<PrivateDir*>(::testing::AddGlobalTestEnvironment(new PrivateDir)); }

}  // namespace private_runtime_dir
