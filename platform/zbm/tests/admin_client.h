// Test helper: sends PCF commands to a queue manager's command server through
// the zbm API and gathers the replies, as a monitoring program would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"
#include "zbm/zbm.h"

// One reply in three forms: its descriptor, the raw bytes cut to the received length, and the
// decoded message.
struct AdminReply {
  ZBMD md;
  std::vector<uint8_t> bytes;
  zbm::pcf::Message msg;  // decoded by the descriptor's encoding
};

// Owns one connection and one dynamic reply queue for its whole life. A command's message id ties
// the replies to it, so Replies needs the id that Send returned.
class AdminClient {
 public:
  // Failures are recorded with EXPECT, since ASSERT cannot be used in a constructor. The object
  // therefore exists even after a failed connect.
  explicit AdminClient(const std::string& qmgr) {
    char n[48];
    zbm::SetField(n, qmgr);
    ZBLONG cc, rc;
    ZBCONN(n, &hc_, &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    // Opening the model queue creates a queue named after the TEST.REPLY.* pattern, and the open
    // writes the real name back into od. That is why replyName_ is read afterwards.
    ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.DEFAULT.MODEL.QUEUE");
    zbm::SetField(od.DynamicQName, "TEST.REPLY.*");
    ZBOPEN(hc_, &od, ZBOO_INPUT_EXCLUSIVE, &reply_, &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    replyName_ = zbm::FieldText(od.ObjectName);
  }
  ~AdminClient() {
    ZBLONG cc, rc;
    // The queue is closed first because the close needs a live connection. Handles still 0 are
    // skipped.
    if (reply_) ZBCLOSE(hc_, &reply_, 0, &cc, &rc);
    if (hc_) ZBDISC(&hc_, &cc, &rc);
  }
  // A copy would close the same handles a second time.
  AdminClient(const AdminClient&) = delete;
  AdminClient& operator=(const AdminClient&) = delete;

  // Puts a command (raw bytes, format "ZBADMIN ") and returns its message id.
  std::string SendBytes(const std::vector<uint8_t>& bytes, const char* format = ZBFMT_ADMIN) {
    ZBMD md = zbm::NewMD();
    // Copies exactly 8 bytes, so a format must be blank-padded to that length.
    std::memcpy(md.Format, format, 8);
    md.MsgType = ZBMT_REQUEST;
    zbm::SetField(md.ReplyToQ, replyName_);
    ZBOD od = zbm::NewOD(ZBOT_Q, "SYSTEM.ADMIN.COMMAND.QUEUE");
    // Put outside a unit of work, since this class never commits and the command server could not
    // see an uncommitted command.
    ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
    ZBLONG cc, rc;
    ZBPUT1(hc_, &od, &md, &pmo, ZBLONG(bytes.size()), bytes.data(), &cc, &rc);
    EXPECT_EQ(cc, 0) << rc;
    // The put fills in MsgId. The explicit length keeps zero bytes inside it.
    return std::string(reinterpret_cast<char*>(md.MsgId), 24);
  }
  std::string Send(const zbm::pcf::Message& m) { return SendBytes(zbm::pcf::Encode(m)); }

  // Replies to the command of msgId until the one marked last, or until waitMs passes.
  std::vector<AdminReply> Replies(const std::string& msgId, int waitMs = 5000) {
    std::vector<AdminReply> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      AdminReply r;
      r.md = zbm::NewMD();
      std::memcpy(r.md.CorrelId, msgId.data(), 24);
      ZBGMO gmo = zbm::NewGMO(ZBGMO_WAIT | ZBGMO_NO_SYNCPOINT, 50);
      // Matches on the correlation id alone, so replies to another command stay on the queue.
      gmo.MatchOptions = ZBMO_MATCH_CORREL_ID;
      std::vector<uint8_t> buf(1 << 20);
      ZBLONG len = 0, cc, rc;
      ZBGET(hc_, reply_, &r.md, &gmo, ZBLONG(buf.size()), buf.data(), &len, &cc, &rc);
      if (rc == ZBRC_NO_MSG_AVAILABLE) continue;
      EXPECT_EQ(cc, 0) << rc;
      if (cc) break;
      r.bytes.assign(buf.begin(), buf.begin() + len);
      std::string err;
      EXPECT_TRUE(zbm::pcf::Decode(r.bytes.data(), r.bytes.size(), zbm::pcf::IsBigEndian(r.md.Encoding), r.msg, &err))
          << err;
      // Read before r is moved into the vector.
      const bool last = r.msg.header.control == 1;
      out.push_back(std::move(r));
      if (last) break;
    }
    // On a timeout this returns what has arrived so far without recording a failure, so callers
    // check the size.
    return out;
  }

  std::vector<AdminReply> Ask(const zbm::pcf::Message& m, int waitMs = 5000) { return Replies(Send(m), waitMs); }

  ZBHCONN Hconn() const { return hc_; }
  const std::string& ReplyQueue() const { return replyName_; }

 private:
  ZBHCONN hc_ = 0;
  ZBHOBJ reply_ = 0;
  std::string replyName_;
};

inline zbm::pcf::Message Command(int32_t command, std::vector<zbm::pcf::Param> params = {}) {
  zbm::pcf::Message m;
  m.header.command = command;
  m.params = std::move(params);
  return m;
}

inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Text of a string parameter, trailing blanks removed; "<none>" when absent.
inline std::string TextOf(const zbm::pcf::Message& m, int32_t id) {
  const auto* p = m.Find(id);
  return p ? Trimmed(p->text) : std::string("<none>");
}

// Also returns the missing value when the parameter exists but is not a plain integer.
inline int32_t IntOf(const zbm::pcf::Message& m, int32_t id, int32_t missing = -999) {
  const auto* p = m.Find(id);
  return p && p->type == zbm::pcf::kInteger ? p->value : missing;
}
