// What the take-action tests share without a collection thread: running the
// command handler as the framework does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/RequestServer.h"
#include "requests/VYD_CommandHandler.h"
#include "vog/WygozAutomationCapsule.h"

namespace handlertest {

// Runs the handler on `capsule` on a thread of its own, as the framework's
// thread would. Nothing serves the request server here: a command that got
// queued (*queued) is answered as manager inactive (2059). The framework's
// result.
inline int RunHandler(RequestServer* server, WygozAutomationCapsule& capsule, bool* queued) {
  auto answer = std::async(std::launch::async, [&] { return VYD_CommandHandler(&capsule); });
  *queued = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    if (server->Queued() > 0) {
      *queued = true;
      server->ProcessManagerInactive();
      break;
    }
    if (answer.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready && server->Queued() == 0) break;
  }
  EXPECT_EQ(0, answer.get());
  return capsule.Results();
}

}  // namespace handlertest
