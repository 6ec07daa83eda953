// Parts of a server's answer read no further than their own element: a
// result, a response control's value and each item of a list end where
// their element ends. A server that leaves a part out (or cuts an element
// short) and puts the bytes of another part behind it must not have those
// bytes handed out as the missing part, with success. Each case is an
// answer a scripted server sends, read back through the exported calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "ber/ber_classic.h"
#include "ber/fber_encode.h"
#include "scripted_server.h"
#include "sent_request.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/ldap_connect.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_vendor_controls.h"

namespace {

using namespace std::string_literals;

std::string tlv(int tag, const std::string& body) {
  std::string s(1, static_cast<char>(tag));
  return s + static_cast<char>(body.size()) + body;  // every element here is short
}
std::string str(const std::string& s) { return tlv(0x04, s); }
const std::string kHead = tlv(0x0A, "\x00"s) + str("") + str("");  // code 0, no DN, no text

// A search result with one response control carrying value.
std::string done_with_control(const char* oid, const std::string& value) {
  return tlv(0x65, kHead) + tlv(0xA0, tlv(0x30, str(oid) + str(value)));
}

std::mutex answer_mutex;
std::string answer;  // what follows the message id in the server's next answer

using testpeer::send_request;

std::string text_or_none(const char* s) { return s ? s : "(none)"; }
std::string bytes_or_none(const berval* bv) { return bv ? std::string(bv->bv_val, bv->bv_len) : "(none)"; }
std::string joined(char** list) {
  std::string s;
  for (char** p = list; p && *p; ++p) s += (s.empty() ? "" : ",") + std::string(*p);
  return s;
}

enum class Reader { Result, Sort, Page, Vlv, EntryChange, Limit, Policy, EffectivePolicy, SaslCred, ExtendedName };

// What a caller gets from the answer res through the exported calls; res is freed.
std::string read_answer(Reader how, LDAP* ld, LDAPMessage* res) {
  int code = -1;
  LDAPControl** ctrls = nullptr;
  if (how == Reader::SaslCred) {
    berval* cred = nullptr;
    int rc = ldap_parse_sasl_bind_result(ld, res, &cred, 1);
    std::string got = "rc=" + std::to_string(rc) + " cred=" + bytes_or_none(cred);
    ber_bvfree(cred);
    return got;
  }
  if (how == Reader::ExtendedName || how == Reader::EffectivePolicy) {
    char* oid = nullptr;
    berval* data = nullptr;
    int rc = ldap_parse_extended_result(ld, res, &oid, &data, 1);
    std::string got = "rc=" + std::to_string(rc);
    if (how == Reader::ExtendedName) {
      got += " oid=" + text_or_none(oid);
    } else if (rc == 0) {
      LDAPEffectivePolicy* p = nullptr;
      got = "rc=" + std::to_string(ldap_parse_effective_pwdpolicy_response(oid, data, &p));
      for (int i = 0; p && i < p->count; ++i) got += " " + text_or_none(p->items[i].name) + "=" + joined(p->items[i].values);
      ldap_free_effective_pwdpolicy(p);
    }
    std::free(oid);
    ber_bvfree(data);
    return got;
  }
  char** refs = nullptr;
  int rc = ldap_parse_result(ld, res, &code, nullptr, nullptr, &refs, &ctrls, 1);
  std::string got = "rc=" + std::to_string(rc);
  switch (how) {
    case Reader::Result:
      got += " code=" + std::to_string(code) + " refs=" + joined(refs);
      break;
    case Reader::Sort: {
      unsigned long result = 99;
      char* attr = nullptr;
      const int prc = ldap_parse_sort_control(ld, ctrls, &result, &attr);
      got = "rc=" + std::to_string(prc) + " attr=" + text_or_none(attr);
      std::free(attr);
      break;
    }
    case Reader::Page: {
      unsigned long size = 0;
      berval* cookie = nullptr;
      const int prc = ldap_parse_page_control(ld, ctrls, &size, &cookie);
      got = "rc=" + std::to_string(prc) + " size=" + std::to_string(size) + " cookie=" + bytes_or_none(cookie);
      ber_bvfree(cookie);
      break;
    }
    case Reader::Vlv: {
      unsigned long target = 0, count = 0;
      berval* context = nullptr;
      int result = -1;
      const int prc = ldap_parse_vlv_control(ld, ctrls, &target, &count, &context, &result);
      got = "rc=" + std::to_string(prc) + " context=" + bytes_or_none(context);
      ber_bvfree(context);
      break;
    }
    case Reader::EntryChange: {
      int type = 0, has_number = 0;
      long number = 0;
      char* prev = nullptr;
      const int prc = ldap_parse_entrychange_control(ld, ctrls, &type, &prev, &has_number, &number);
      got = "rc=" + std::to_string(prc) + " number=" + (has_number ? std::to_string(number) : "(none)");
      std::free(prev);
      break;
    }
    case Reader::Limit: {
      LDAPLimitResponse* r = nullptr;
      got = "rc=" + std::to_string(ldap_parse_limit_num_values_response(ld, ctrls, &r));
      for (int i = 0; r && i < r->count; ++i)
        got += " " + text_or_none(r->items[i].attribute) + "=" + std::to_string(r->items[i].returned) + "/" +
               std::to_string(r->items[i].total);
      ldap_free_limit_num_values_response(r);
      break;
    }
    case Reader::Policy: {
      int error = -1, warning = -1;
      long value = -1;
      const int prc = ldap_parse_pwdpolicy_response(ctrls, &error, &warning, &value);
      got = "rc=" + std::to_string(prc) + " error=" + std::to_string(error) + " warning=" + std::to_string(warning) +
            " value=" + std::to_string(value);
      break;
    }
    default:
      break;
  }
  for (char** p = refs; p && *p; ++p) std::free(*p);
  std::free(refs);
  ldap_controls_free(ctrls);
  return got;
}

struct Case {
  const char* name;
  unsigned long request;  // protocol-operation tag of the request
  std::string after_id;   // the answer: its protocol operation and what follows
  Reader how;
  const char* want;
};

TEST(AnswerBounds, NoPartOfAnAnswerIsTakenFromBehindItsElement) {
  const std::string policy_oid = LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE;
  auto extended = [&](const std::string& value) {
    return tlv(0x78, kHead + tlv(0x8A, policy_oid) + tlv(0x8B, value));
  };
  const Case cases[] = {
      // A referral result whose URLs lie behind the operation, not in it.
      {"referral behind the result", 0x63,
       tlv(0x65, tlv(0x0A, "\x0A"s) + str("") + str("")) + tlv(0xA3, str("ldap://other/")), Reader::Result,
       "rc=0 code=10 refs="},
      // The texts of the head behind an operation holding only its code.
      {"result head cut short", 0x63, tlv(0x65, tlv(0x0A, "\x00"s)) + str("") + str(""), Reader::Result, "rc=84 code=-1 refs="},
      // A control value is its sequence and nothing more: what stands
      // behind it is never read, and makes the value a damaged one.
      {"sort attribute behind the value", 0x63,
       done_with_control(LDAP_CONTROL_SORTRESPONSE, tlv(0x30, tlv(0x0A, "\x00"s)) + str("cn")), Reader::Sort,
       "rc=84 attr=(none)"},
      {"page cookie behind the value", 0x63,
       done_with_control(LDAP_CONTROL_PAGEDRESULTS, tlv(0x30, tlv(0x02, "\x05"s)) + str("abc")), Reader::Page,
       "rc=84 size=0 cookie=(none)"},
      {"list view context behind the value", 0x63,
       done_with_control(LDAP_CONTROL_VLVRESPONSE,
                         tlv(0x30, tlv(0x02, "\x01"s) + tlv(0x02, "\x05"s) + tlv(0x0A, "\x00"s)) + str("ctx")),
       Reader::Vlv, "rc=84 context=(none)"},
      {"change number behind the value", 0x63,
       done_with_control(LDAP_CONTROL_ENTRYCHANGE, tlv(0x30, tlv(0x0A, "\x01"s)) + tlv(0x02, "\x07"s)),
       Reader::EntryChange, "rc=84 number=(none)"},
      // An item holding its attribute alone; its counts stand behind it.
      {"value limit item without its counts", 0x63,
       done_with_control(LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE,
                         tlv(0x30, str("cn=x") + tlv(0x30, tlv(0x30, str("a")) + tlv(0x02, "\x01"s) + tlv(0x02, "\x02"s)))),
       Reader::Limit, "rc=84"},
      // An empty warning, then the error: the error is no warning number.
      {"empty policy warning before the error", 0x63,
       done_with_control(LDAP_CONTROL_PWDPOLICY, tlv(0x30, tlv(0xA0, "") + tlv(0x81, "\x02"s))), Reader::Policy,
       "rc=-1 error=0 warning=0 value=0"},
      // The value set claims the next item's bytes.
      {"policy value set running into the next item", 0x77,
       extended(tlv(0x30, tlv(0x30, tlv(0x30, str("a") + "\x31\x07"s) + tlv(0x30, str("xyz"))))),
       Reader::EffectivePolicy, "rc=84"},
      // A value set between two items belongs to neither.
      {"policy value set beside its item", 0x77,
       extended(tlv(0x30, tlv(0x30, tlv(0x30, str("a")) + tlv(0x31, str("v")) + tlv(0x30, str("b"))))),
       Reader::EffectivePolicy, "rc=84"},
      {"policy items sound", 0x77,
       extended(tlv(0x30, tlv(0x30, tlv(0x30, str("a") + tlv(0x31, str("v"))) + tlv(0x30, str("b"))))),
       Reader::EffectivePolicy, "rc=0 a=v b="},
      {"sasl credentials behind the result", 0x60, tlv(0x61, kHead) + tlv(0x87, "abc"), Reader::SaslCred,
       "rc=0 cred=(none)"},
      {"extended name behind the result", 0x77, tlv(0x78, kHead) + tlv(0x8A, "1.2.3"), Reader::ExtendedName,
       "rc=0 oid=(none)"},
  };

  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    std::lock_guard<std::mutex> g(answer_mutex);
    s.send(tlv(0x30, tlv(0x02, std::string(1, static_cast<char>(r.id))) + answer));
  });
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(answer_mutex);
      answer = c.after_id;
    }
    int id = send_request(ld, c.request);
    LDAPMessage* res = nullptr;
    ASSERT_GT(ldap_result(ld, id, 1, nullptr, &res), 0);
    EXPECT_EQ(read_answer(c.how, ld, res), c.want);
  }
  ldap_unbind(ld);
}

}  // namespace
