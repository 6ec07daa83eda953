// Applications of the stand-in queue manager for tests: each connects on a
// thread of its own, as a program of its own would, tags itself and opens
// its queues, and stays connected until CloseAll.
#pragma once

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

class TestApplications {
 public:
  explicit TestApplications(const char* qmgr) : qmgr_(qmgr) {}

  // Starts one; returns its connection id as 48 hexadecimal digits.
  std::string Start(const char* tag, std::vector<std::pair<std::string, ZBLONG>> opens, int type = 6) {
    ZBHCONN hconn = 0;
    std::vector<ZBHOBJ> handles;
    std::thread([&] {
      ZBLONG cc, rc;
      ZBCONN(qmgr_, &hconn, &cc, &rc);
      zbm::SetApplication(hconn, tag, type);
      for (auto& [queue, options] : opens) {
        ZBOD od = zbm::NewOD(ZBOT_Q, queue);
        ZBHOBJ h = 0;
        ZBOPEN(hconn, &od, options, &h, &cc, &rc);
        handles.push_back(h);
      }
    }).join();
    apps_.emplace_back(hconn, handles);
    return IdText(hconn);
  }

  // Closes every queue they opened and disconnects them.
  void CloseAll() {
    for (auto& [hconn, handles] : apps_) {
      ZBLONG cc, rc;
      for (ZBHOBJ& h : handles) ZBCLOSE(hconn, &h, 0, &cc, &rc);
      ZBDISC(&hconn, &cc, &rc);
    }
    apps_.clear();
  }

  // A connection's id as 48 hexadecimal digits.
  static std::string IdText(ZBHCONN hconn) {
    std::string text;
    char hex[3];
    for (unsigned char c : zbm::ConnectionId(hconn)) {
      std::snprintf(hex, sizeof hex, "%02X", c);
      text += hex;
    }
    return text;
  }

 private:
  const char* qmgr_;
  std::vector<std::pair<ZBHCONN, std::vector<ZBHOBJ>>> apps_;
};
