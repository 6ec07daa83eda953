// The agent program run as a child in a private runtime directory of its
// own, with the sample command file and the built-in queue manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "entry_child.h"

namespace entry_test {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakePrivateDir();
    ASSERT_FALSE(dir_.empty());
    // Our own posts go through the same private runtime directory.
    setenv("VYD_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // A child that finds `commandFile` and the built-in queue manager.
  std::map<std::string, std::string> Env(const std::string& commandFile) const {
    return {{"VYD_RUNTIME_DIR", dir_},
            {"VYD_EVENTLOG_FILE", dir_ + "/eventlog.log"},
            {"VYD_REGISTRY_FILE", dir_ + "/none.reg"},
            {"VYDFILEPATH", commandFile},
            {"VYD_ZBM_BUILTIN", "1"}};
  }
  // ... and the sample command file.
  std::map<std::string, std::string> SampleEnv() const { return Env(std::string(VYD_ENGINE_SAMPLE_DIR) + "/zb.cfg"); }

  // The framework prompt answers: the agent has started and registered.
  static void WaitServing(Child& child) {
    child.Send("tables\n");
    ASSERT_TRUE(child.WaitForOutput("OK 7 tables", 60)) << child.Output();
  }

  std::string dir_;
};

}  // namespace entry_test
