// A server's answers that come after the client has ended the operation
// itself (a limit ran out first) must reach no later request, whatever
// message id that request is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/ldap_connect.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"

namespace {

using testpeer::Request;
using testpeer::ScriptedServer;

// The base DN of a search request.
std::string base_of(const Request& r) {
  const std::string& b = r.body;
  std::size_t p = 1;
  p += 1 + static_cast<unsigned char>(b[p]);  // message id
  ++p;                                         // operation tag
  const unsigned char n = static_cast<unsigned char>(b[p++]);
  if (n & 0x80) p += n & 0x7F;
  ++p;  // OCTET STRING
  const std::size_t len = static_cast<unsigned char>(b[p++]);
  return b.substr(p, len);
}

// "cn=ended" gets two entries and no final result: the client ends it by its
// size or time limit. Its final answer is held back until a search named
// "cn=next" is given the same message id (or "cn=flush" comes): then it is
// sent first, as a server that was slow would send it.
class LateServer {
 public:
  LateServer()
      : server_([this](const Request& r, ScriptedServer& s) {
          if (r.op != 0x63) return;
          const std::string base = base_of(r);
          std::lock_guard<std::mutex> g(m_);
          if (base == "cn=ended") {
            ended_ = r.id;
            s.send(testpeer::entry(r.id, "cn=late1") + testpeer::entry(r.id, "cn=late2"));
            return;
          }
          if (ended_ != 0 && (r.id == ended_ || base == "cn=flush")) {
            s.send(testpeer::entry(ended_, "cn=late3") + testpeer::done(ended_, 0));
            ended_ = 0;
          }
          s.send(testpeer::entry(r.id, "cn=own") + testpeer::done(r.id, 0));
        }) {}
  int port() const { return server_.port(); }

 private:
  std::mutex m_;
  int ended_ = 0;
  ScriptedServer server_;
};

std::string only_dn(LDAP* ld, LDAPMessage* res) {
  std::string dns;
  for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
    char* dn = ldap_get_dn(ld, e);
    dns += std::string(dns.empty() ? "" : "|") + (dn ? dn : "");
    std::free(dn);
  }
  return dns;
}

TEST(LateAnswers, ReachNoRequestGivenTheSameIdLater) {
  enum class Ends { kSizeLimit, kTimeLimit };
  for (Ends how : {Ends::kSizeLimit, Ends::kTimeLimit}) {
    SCOPED_TRACE(how == Ends::kSizeLimit ? "size limit" : "time limit");
    LateServer server;
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    LDAPMessage* res = nullptr;
    if (how == Ends::kSizeLimit) {
      EXPECT_EQ(ldap_search_ext_s(ld, "cn=ended", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr,
                                  nullptr, 1, &res),
                LDAP_SIZELIMIT_EXCEEDED);
    } else {
      int limit = 1;
      ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit), 0);
      EXPECT_EQ(ldap_search_s(ld, "cn=ended", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res),
                LDAP_TIMELIMIT_EXCEEDED);
      limit = 0;
      ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit);
    }
    ldap_msgfree(res);
    // More searches than the table has rows: ids come round again.
    LDAPMsgTable* t = get_default_connection(ld)->lconn_table;
    const int rounds = static_cast<int>(t->capacity) + 20;
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
      res = nullptr;
      ASSERT_EQ(ldap_search_s(ld, "cn=next", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
      if (only_dn(ld, res) != "cn=own") ++wrong;
      ldap_msgfree(res);
    }
    EXPECT_EQ(wrong, 0);
    // Once the server has answered at last, nothing of the ended search is
    // left taken.
    res = nullptr;
    ASSERT_EQ(ldap_search_s(ld, "cn=flush", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
    EXPECT_EQ(only_dn(ld, res), "cn=own");
    ldap_msgfree(res);
    EXPECT_EQ(t->free_rows, static_cast<int>(t->capacity));
    ldap_unbind(ld);
  }
}

}  // namespace
