// Shared fixture of the zbm tests: a fresh queue manager "QM1" (the default)
// with local queue "Q1" (maximum depth 5) and a connection to it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

// The fixture gives each test a new queue manager with one small queue and an open connection, and
// wraps the calls of the interface so that a test can compare both codes of a call in one
// expression. SetUp connects, the helpers use that connection unless another is passed, and
// TearDown disconnects before everything is reset. Both codes start at -1, so a call that sets
// neither does not look successful.
struct Result {
  ZBLONG cc = -1;
  ZBLONG rc = -1;
  bool operator==(const Result&) const = default;
};
// Lets a failed comparison print both codes.
inline std::ostream& operator<<(std::ostream& os, const Result& r) { return os << "{" << r.cc << ", " << r.rc << "}"; }

class ZbmTest : public ::testing::Test {
 public:
  void SetUp() override {
    zbm::Reset();
    ASSERT_EQ(zbm::CreateQueueManager("QM1"), 0);
    ASSERT_EQ(zbm::SetDefaultQueueManager("QM1"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "Q1", 5), 0);
    // Connects with a blank name, so QM1 must already be the default at this point.
    hc = Connect();
    ASSERT_NE(hc, 0);
  }
  void TearDown() override {
    if (hc) {
      ZBLONG cc, rc;
      ZBDISC(&hc, &cc, &rc);
    }
    zbm::Reset();
  }

  static ZBHCONN Connect(const std::string& name = {}, Result* res = nullptr) {
    char n[48];
    zbm::SetField(n, name);
    ZBHCONN h = 0;
    Result r;
    ZBCONN(n, &h, &r.cc, &r.rc);
    if (res) *res = r;
    return h;
  }

  // A descriptor passed in replaces the one built from name, so name then has no effect. It is
  // copied back after the call, which lets the caller read what the open changed in it.
  ZBHOBJ Open(const std::string& name, ZBLONG options, Result* res = nullptr, ZBHCONN on = 0, ZBOD* odOut = nullptr) {
    ZBOD od = zbm::NewOD(ZBOT_Q, name);
    if (odOut) od = *odOut;
    ZBHOBJ h = 0;
    Result r;
    ZBOPEN(on ? on : hc, &od, options, &h, &r.cc, &r.rc);
    if (odOut) *odOut = od;
    if (res) *res = r;
    return h;
  }

  Result Close(ZBHOBJ& h, ZBLONG options = 0, ZBHCONN on = 0) {
    Result r;
    ZBCLOSE(on ? on : hc, &h, options, &r.cc, &r.rc);
    return r;
  }

  Result Put(ZBHOBJ h, const std::string& data, ZBLONG pmoOptions = 0, ZBMD* mdInOut = nullptr, ZBHCONN on = 0) {
    ZBMD md = mdInOut ? *mdInOut : zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO(pmoOptions);
    Result r;
    ZBPUT(on ? on : hc, h, &md, &pmo, ZBLONG(data.size()), data.data(), &r.cc, &r.rc);
    if (mdInOut) *mdInOut = md;
    return r;
  }

  // One get; data receives the bytes placed in the buffer.
  Result Get(ZBHOBJ h, ZBLONG options, std::string* data = nullptr, ZBMD* mdInOut = nullptr, ZBLONG bufLen = 1024,
             ZBLONG wait = 0, ZBLONG* dataLength = nullptr, ZBHCONN on = 0) {
    ZBMD md = mdInOut ? *mdInOut : zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(options, wait);
    std::string buf(size_t(bufLen), '\0');
    ZBLONG len = -1;
    Result r;
    ZBGET(on ? on : hc, h, &md, &gmo, bufLen, buf.data(), &len, &r.cc, &r.rc);
    // Limits the copy to the buffer: a length of 5000 with a buffer of 1024 gives 1024 bytes, and
    // the initial -1 gives an empty string.
    if (data) *data = buf.substr(0, size_t(std::max<ZBLONG>(0, std::min(len, bufLen))));
    if (mdInOut) *mdInOut = md;
    if (dataLength) *dataLength = len;
    return r;
  }

  // Leaves out messages got in a unit of work that is still open, and counts uncommitted puts. A
  // queue that does not exist gives -1 and not 0.
  int32_t Depth(const std::string& q) {
    auto c = zbm::QueueContents("QM1", q);
    if (!c) return -1;
    int32_t n = 0;
    for (auto& m : *c)
      if (!m.uncommittedGet) ++n;
    return n;
  }

  ZBHCONN hc = 0;
};
