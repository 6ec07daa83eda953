// Controls a hostile server attaches to a search's result, read back
// through ldap_parse_result: what is no control list is refused whole,
// never half read or guessed at, and many controls cost their number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_vendor_controls.h"
#include "scripted_server.h"

namespace {

std::string tlv(int tag, const std::string& body) {
  std::string s(1, static_cast<char>(tag));
  const std::size_t n = body.size();
  if (n < 0x80) {
    s += static_cast<char>(n);
  } else {
    s += '\x84';
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((n >> shift) & 0xFF);
  }
  return s + body;
}
std::string str(const std::string& s) { return tlv(0x04, s); }
std::string control(const std::string& inside) { return tlv(0x30, str("1.2.3") + inside); }

// Controls on one result in the case that counts them: some 280 kilobytes.
constexpr int kMany = 40000;

// Processor time of the process in milliseconds: a check of cost that a
// busy machine does not stretch as it does the wall clock.
long long cpu_ms_now() { return static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

// The search's base DN names the controls the server attaches to its result.
std::map<std::string, std::string>& controls_by_base() {
  static std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> c;
    c["cn=empty criticality"] = tlv(0xA0, control(tlv(0x01, "")));
    c["cn=two octet criticality"] = tlv(0xA0, control(tlv(0x01, "\xFF\xFF")));
    c["cn=criticality as integer"] = tlv(0xA0, control(tlv(0x02, "\x01")));
    c["cn=control as set"] = tlv(0xA0, tlv(0x31, str("1.2.3")));
    c["cn=no list tag"] = tlv(0xA1, control(""));
    c["cn=oid without value"] = tlv(0xA0, control(""));
    c["cn=critical with value"] = tlv(0xA0, control(tlv(0x01, "\xFF") + str("v")));
    std::string many;
    for (int i = 0; i < kMany; ++i) many += control("");
    c["cn=forty thousand"] = tlv(0xA0, many);
    return c;
  }();
  return m;
}

std::string base_of(const std::string& body) {
  // id INTEGER, then [APPLICATION 3] with a length, then the base.
  std::size_t p = 1;
  p += 1 + static_cast<unsigned char>(body[p]);
  ++p;
  unsigned len = static_cast<unsigned char>(body[p++]);
  if (len & 0x80) p += len & 0x7F;
  ++p;
  const std::size_t blen = static_cast<unsigned char>(body[p++]);
  return body.substr(p, blen);
}

TEST(ResponseControls, WhatIsNoControlListIsRefusedWholeThroughParseResult) {
  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op != 0x63) return;
    std::string id = tlv(0x02, std::string(1, static_cast<char>(r.id)));
    std::string done = tlv(0x65, tlv(0x0A, std::string(1, '\0')) + str("") + str(""));
    s.send(tlv(0x30, id + done + controls_by_base()[base_of(r.body)]));
  });
  struct Case {
    const char* base;
    int rc;
    int count;
    int critical;
    std::size_t value_len;
  } cases[] = {
      {"cn=empty criticality", LDAP_DECODING_ERROR, 0, 0, 0},
      {"cn=two octet criticality", LDAP_DECODING_ERROR, 0, 0, 0},
      {"cn=criticality as integer", LDAP_DECODING_ERROR, 0, 0, 0},
      {"cn=control as set", LDAP_DECODING_ERROR, 0, 0, 0},
      {"cn=no list tag", LDAP_SUCCESS, 0, 0, 0},
      {"cn=oid without value", LDAP_SUCCESS, 1, 0, 0},
      {"cn=critical with value", LDAP_SUCCESS, 1, 1, 1},
      {"cn=forty thousand", LDAP_SUCCESS, kMany, 0, 0},
  };
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_s(ld, c.base, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), LDAP_SUCCESS);
    int code = -1;
    LDAPControl** ctrls = reinterpret_cast<LDAPControl**>(1);
    const long long c0 = cpu_ms_now();
    EXPECT_EQ(ldap_parse_result(ld, res, &code, nullptr, nullptr, nullptr, &ctrls, 1), c.rc);
    // A gross bound only (the clock counts every thread and, under the
    // sanitizer, every reallocation copies): grown one by one, forty
    // thousand took most of a minute. The growth rule itself is counted in
    // the BER layer's tests.
    EXPECT_LT(cpu_ms_now() - c0, 60000);
    if (c.rc != LDAP_SUCCESS) {
      EXPECT_EQ(ctrls, nullptr);
      continue;
    }
    EXPECT_EQ(code, LDAP_SUCCESS);
    int n = 0;
    for (LDAPControl** p = ctrls; p && *p; ++p) ++n;
    EXPECT_EQ(n, c.count);
    if (n > 0) {
      EXPECT_STREQ(ctrls[0]->ldctl_oid, "1.2.3");
      EXPECT_EQ(ctrls[0]->ldctl_iscritical, c.critical);
      EXPECT_EQ(ctrls[0]->ldctl_value.bv_len, c.value_len);
    }
    ldap_controls_free(ctrls);
  }
  ldap_unbind(ld);
}

// The value-limit response names one item per attribute the server cut:
// as many as it likes, read in time linear in their number.
TEST(ResponseControls, AValueLimitResponseOfManyItemsCostsTheirNumber) {
  std::string items;
  for (int i = 0; i < kMany; ++i) items += tlv(0x30, str("cn") + tlv(0x02, "\x01") + tlv(0x02, "\x02"));
  std::string value = tlv(0x30, str("cn=x") + tlv(0x30, items));
  LDAPControl* c = nullptr;
  ASSERT_EQ(ldap_create_control(&c, LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE, value.size(), value.data(), 0), 0);
  LDAPControl* list[] = {c, nullptr};
  LDAPLimitResponse* r = nullptr;
  const long long c0 = cpu_ms_now();
  ASSERT_EQ(ldap_parse_limit_num_values_response(nullptr, list, &r), LDAP_SUCCESS);
  EXPECT_LT(cpu_ms_now() - c0, 60000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, kMany);
  EXPECT_STREQ(r->items[kMany - 1].attribute, "cn");
  EXPECT_EQ(r->items[kMany - 1].total, 2);
  ldap_free_limit_num_values_response(r);
  ldap_control_free(c);
}

}  // namespace
