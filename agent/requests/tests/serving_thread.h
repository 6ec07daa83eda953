// The collection thread's part in live inquiries, for tests: serves queued
// demand requests and system command replies under the manager's resource
// lock until stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"

class ServingThread {
 public:
  ServingThread() = default;
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;
  ~ServingThread() { Stop(); }

  void Start(ZBManagerResource* manager) {
    serving_ = true;
    thread_ = std::thread([this, manager] {
      while (serving_) {
        manager->ResourceLock().get(1, 0);
        manager->GetRequestServer()->Process();
        manager->CommandServer()->ProcessSysCommandMessages(1);
        manager->ResourceLock().release(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void Stop() {
    serving_ = false;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> serving_{false};
  std::thread thread_;
};
