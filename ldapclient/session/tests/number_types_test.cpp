// A number a server sends has a type as well as contents: a message id is
// an INTEGER and a result code an ENUMERATED. An element of another type
// whose one to four content bytes happen to read as a number (an OCTET
// STRING, a BOOLEAN) is no id and no code. Read as one, an answer could be
// filed under a request it never answered, or report an outcome the server
// never stated. Each case is one search answered by a scripted server and
// read back through the exported calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "ber/ber_classic.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_vendor_controls.h"

namespace {

using namespace std::string_literals;

std::string tlv(int tag, const std::string& body) {
  return std::string(1, static_cast<char>(tag)) + static_cast<char>(body.size()) + body;  // short elements only
}

struct Case {
  const char* name;
  int id_tag;           // type of the message-id element
  std::string code;     // the result-code element
  bool chase;           // referral chasing on: the chasing path reads the code as well
  int want_result;      // ldap_search_s
  int want_errno;       // the handle's error after it
};

TEST(NumberTypes, AServersNumberOfAnotherTypeIsADecodingError) {
  const std::string code32 = "\x20"s;  // noSuchObject
  const Case cases[] = {
      {"sound answer", 0x02, tlv(0x0A, code32), false, LDAP_NO_SUCH_OBJECT, LDAP_NO_SUCH_OBJECT},
      {"sound answer, chasing", 0x02, tlv(0x0A, code32), true, LDAP_NO_SUCH_OBJECT, LDAP_NO_SUCH_OBJECT},
      {"id as an octet string", 0x04, tlv(0x0A, code32), false, LDAP_DECODING_ERROR, LDAP_DECODING_ERROR},
      // Servers send INTEGER and ENUMERATED for one another: both are numbers.
      {"id as an enumerated", 0x0A, tlv(0x0A, code32), false, LDAP_NO_SUCH_OBJECT, LDAP_NO_SUCH_OBJECT},
      {"id as a boolean", 0x01, tlv(0x0A, code32), true, LDAP_DECODING_ERROR, LDAP_DECODING_ERROR},
      {"code as an octet string", 0x02, tlv(0x04, "\x00"s), false, LDAP_DECODING_ERROR, LDAP_DECODING_ERROR},
      {"code as an integer", 0x02, tlv(0x02, code32), false, LDAP_NO_SUCH_OBJECT, LDAP_NO_SUCH_OBJECT},
      {"code as an integer, chasing", 0x02, tlv(0x02, code32), true, LDAP_NO_SUCH_OBJECT, LDAP_NO_SUCH_OBJECT},
      {"code as an octet string, chasing", 0x02, tlv(0x04, "\x00"s), true, LDAP_DECODING_ERROR, LDAP_DECODING_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testpeer::ScriptedServer server([&c](const testpeer::Request& r, testpeer::ScriptedServer& s) {
      if (r.op != 0x63) return;
      const std::string id = tlv(c.id_tag, std::string(1, static_cast<char>(r.id)));
      s.send(tlv(0x30, id + tlv(0x65, c.code + tlv(0x04, "") + tlv(0x04, ""))));
    });
    LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, c.chase ? LDAP_OPT_ON : LDAP_OPT_OFF);
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), c.want_result);
    EXPECT_EQ(ldap_get_lderrno(ld, nullptr, nullptr), c.want_errno);
    ldap_msgfree(res);
    ldap_unbind(ld);
  }
}

// The numbers inside a server's response controls: counts are INTEGERs,
// result codes and change types ENUMERATEDs.
struct ControlCase {
  const char* name;
  const char* oid;
  std::string value;
  int (*parse)(LDAP* ld, LDAPControl** ctrls);
  int want;
};

int parse_page(LDAP* ld, LDAPControl** ctrls) {
  unsigned long size = 0;
  berval* cookie = nullptr;
  const int rc = ldap_parse_page_control(ld, ctrls, &size, &cookie);
  ber_bvfree(cookie);
  return rc;
}
int parse_sort(LDAP* ld, LDAPControl** ctrls) {
  unsigned long result = 0;
  char* attr = nullptr;
  const int rc = ldap_parse_sort_control(ld, ctrls, &result, &attr);
  std::free(attr);
  return rc;
}
int parse_vlv(LDAP* ld, LDAPControl** ctrls) {
  unsigned long target = 0, count = 0;
  berval* context = nullptr;
  int result = 0;
  const int rc = ldap_parse_vlv_control(ld, ctrls, &target, &count, &context, &result);
  ber_bvfree(context);
  return rc;
}
int change_control(LDAP* ld, LDAPControl** ctrls, int* has_number, long* number) {
  int type = 0;
  char* prev = nullptr;
  const int rc = ldap_parse_entrychange_control(ld, ctrls, &type, &prev, has_number, number);
  std::free(prev);
  return rc;
}
int parse_change(LDAP* ld, LDAPControl** ctrls) {
  int has_number = 0;
  long number = 0;
  return change_control(ld, ctrls, &has_number, &number);
}
// The change number read as well: 1 when the control carried none.
int parse_change_number(LDAP* ld, LDAPControl** ctrls) {
  int has_number = 0;
  long number = 0;
  const int rc = change_control(ld, ctrls, &has_number, &number);
  return rc != 0 ? rc : has_number == 1 && number == 5 ? 0 : 1;
}
int parse_limit(LDAP* ld, LDAPControl** ctrls) {
  LDAPLimitResponse* r = nullptr;
  const int rc = ldap_parse_limit_num_values_response(ld, ctrls, &r);
  ldap_free_limit_num_values_response(r);
  return rc;
}

TEST(NumberTypes, AControlsNumberOfAnotherTypeIsADecodingError) {
  const std::string one = "\x01"s;
  auto seq = [](const std::string& s) { return tlv(0x30, s); };
  auto limit = [&](int count_tag) {
    return seq(tlv(0x04, "cn=x") + seq(seq(tlv(0x04, "a") + tlv(0x02, one) + tlv(count_tag, one))));
  };
  const ControlCase cases[] = {
      {"page size", LDAP_CONTROL_PAGEDRESULTS, seq(tlv(0x02, one) + tlv(0x04, "")), parse_page, 0},
      {"page size as an octet string", LDAP_CONTROL_PAGEDRESULTS, seq(tlv(0x04, one) + tlv(0x04, "")), parse_page,
       LDAP_DECODING_ERROR},
      {"sort result", LDAP_CONTROL_SORTRESPONSE, seq(tlv(0x0A, "\x00"s)), parse_sort, 0},
      {"sort result as an integer", LDAP_CONTROL_SORTRESPONSE, seq(tlv(0x02, "\x00"s)), parse_sort, 0},
      {"sort result as an octet string", LDAP_CONTROL_SORTRESPONSE, seq(tlv(0x04, one)), parse_sort,
       LDAP_DECODING_ERROR},
      {"list view", LDAP_CONTROL_VLVRESPONSE, seq(tlv(0x02, one) + tlv(0x02, one) + tlv(0x0A, one)), parse_vlv, 0},
      {"list view count as a boolean", LDAP_CONTROL_VLVRESPONSE,
       seq(tlv(0x02, one) + tlv(0x01, one) + tlv(0x0A, one)), parse_vlv, LDAP_DECODING_ERROR},
      {"list view result as an octet string", LDAP_CONTROL_VLVRESPONSE,
       seq(tlv(0x02, one) + tlv(0x02, one) + tlv(0x04, one)), parse_vlv, LDAP_DECODING_ERROR},
      {"change type", LDAP_CONTROL_ENTRYCHANGE, seq(tlv(0x0A, one)), parse_change, 0},
      {"change type as an integer", LDAP_CONTROL_ENTRYCHANGE, seq(tlv(0x02, one)), parse_change, 0},
      {"change number", LDAP_CONTROL_ENTRYCHANGE, seq(tlv(0x0A, one) + tlv(0x02, "\x05"s)), parse_change_number, 0},
      {"change number as an enumerated", LDAP_CONTROL_ENTRYCHANGE, seq(tlv(0x0A, one) + tlv(0x0A, "\x05"s)),
       parse_change_number, 0},
      {"change type as an octet string", LDAP_CONTROL_ENTRYCHANGE, seq(tlv(0x04, one)), parse_change,
       LDAP_DECODING_ERROR},
      {"value counts", LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE, limit(0x02), parse_limit, 0},
      {"value count as an octet string", LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE, limit(0x04), parse_limit,
       LDAP_DECODING_ERROR},
  };
  std::mutex value_mutex;
  const ControlCase* current = nullptr;
  testpeer::ScriptedServer server([&](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    std::lock_guard<std::mutex> g(value_mutex);
    const std::string control = tlv(0x30, tlv(0x04, current->oid) + tlv(0x04, current->value));
    const std::string head = tlv(0x0A, "\x00"s) + tlv(0x04, "") + tlv(0x04, "");
    s.send(tlv(0x30, tlv(0x02, std::string(1, static_cast<char>(r.id))) + tlv(0x65, head) + tlv(0xA0, control)));
  });
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(server.port())).c_str(), 0);
  ASSERT_NE(ld, nullptr);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> g(value_mutex);
      current = &c;
    }
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), LDAP_SUCCESS);
    LDAPControl** ctrls = nullptr;
    ASSERT_EQ(ldap_parse_result(ld, res, nullptr, nullptr, nullptr, nullptr, &ctrls, 1), LDAP_SUCCESS);
    EXPECT_EQ(c.parse(ld, ctrls), c.want);
    ldap_controls_free(ctrls);
  }
  ldap_unbind(ld);
}

}  // namespace
