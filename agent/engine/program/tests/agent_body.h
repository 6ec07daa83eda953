// One run of the agent body (VYDGOZ_MAIN) on its own thread, as the entry
// code makes it, for the tests that drive the agent in-process.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/AgentThreadContext.h"
#include "engine/program/VYDGOZ_MAIN.h"
#include "vog/goz.h"

namespace entry_test {

class AgentBody {
 public:
  explicit AgentBody(std::vector<std::string> args) : args_(std::move(args)) {
    context_.startedEvent = &started_;
    context_.okFlag = &ok_;
    context_.stopEvent = &stopped_;
    context_.instanceName = AgentThreadContext_CopyName("Primary", &context_.instanceNameSize);
    thread_ = std::thread([this] {
      std::vector<char*> argv;
      for (std::string& a : args_) argv.push_back(a.data());
      argv.push_back(nullptr);
      result_ = VYDGOZ_MAIN(&context_, static_cast<int>(args_.size()), argv.data());
      done_ = true;
    });
    started_.wait();
  }
  ~AgentBody() {
    Stop();
    AgentThreadContext_FreeName(&context_);
  }
  AgentBody(const AgentBody&) = delete;
  AgentBody& operator=(const AgentBody&) = delete;

  int Ok() const { return ok_; }
  // Ends the framework loop and waits for the body; its result.
  int Stop() {
    if (thread_.joinable()) {
      GOZ_Shutdown(0);
      thread_.join();
    }
    return result_;
  }
  bool Done() const { return done_; }

 private:
  std::vector<std::string> args_;
  PZEvent started_;
  PZEvent stopped_;
  int ok_ = 0;
  AgentThreadContext context_;
  std::thread thread_;
  std::atomic<int> result_{0};
  std::atomic<bool> done_{false};
};

}  // namespace entry_test
