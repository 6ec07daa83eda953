// The filter a search sends for the text a caller writes, read back from
// the request a server receives: escapes of any byte, and the DN-attributes
// form of an extensible match, must reach it as the same filter.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "ber/fber_decode.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/ldap_filter.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"

namespace {

// The elements of `der` with every length in its shortest form, as the
// expected bytes below are written (the encoder gives constructs a length
// of fixed size).
std::string shortest(const std::string& der) {
  std::string out;
  std::size_t i = 0;
  while (i + 2 <= der.size()) {
    const unsigned char tag = static_cast<unsigned char>(der[i++]);
    std::size_t len = static_cast<unsigned char>(der[i++]);
    if (len & 0x80) {
      const std::size_t n = len & 0x7F;
      len = 0;
      for (std::size_t k = 0; k < n && i < der.size(); ++k) len = len << 8 | static_cast<unsigned char>(der[i++]);
    }
    std::string body = der.substr(i, len);
    i += len;
    if (tag & 0x20) body = shortest(body);
    out += static_cast<char>(tag);
    if (body.size() < 128) {
      out += static_cast<char>(body.size());
    } else {
      out += '\x82';
      out += static_cast<char>(body.size() >> 8);
      out += static_cast<char>(body.size());
    }
    out += body;
  }
  return out;
}

// The filter element of a search request's PDU contents.
std::string filter_of(const std::string& body) {
  berval bv{body.size(), const_cast<char*>(body.data())};
  BerElement* ber = fber_init2(&bv);
  std::string out;
  // The message id, then the request: base, scope, aliases, size and time
  // limits and types-only before the filter.
  bool ok = ber && fber_skip_element(ber) == 0 && ldap_enter_element(ber) == 0x63;
  for (int i = 0; ok && i < 6; ++i) ok = fber_skip_element(ber) == 0;
  if (ok) {
    char* start = ber->ber_ptr;
    if (fber_skip_element(ber) == 0) out = shortest(std::string(start, ber->ber_ptr));
  }
  if (ber) fber_free(ber);
  return out;
}

class FilterSent : public ::testing::Test {
 protected:
  void SetUp() override {
    ld = ldap_init("127.0.0.1", server.port());
    ASSERT_NE(ld, nullptr);
    int v3 = 3;
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
  }
  void TearDown() override { ldap_unbind(ld); }

  // The code of a search with `filter`, and the filter's bytes the server got.
  int search(const char* filter, std::string* sent) {
    {
      std::lock_guard<std::mutex> g(mutex);
      last.clear();
    }
    LDAPMessage* res = nullptr;
    int rc = ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, filter, nullptr, 0, &res);
    ldap_msgfree(res);
    std::lock_guard<std::mutex> g(mutex);
    *sent = last;
    return rc;
  }

  std::mutex mutex;
  std::string last;
  testpeer::ScriptedServer server{[this](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op != 0x63) return;
    {
      std::lock_guard<std::mutex> g(mutex);
      last = filter_of(r.body);
    }
    s.send(testpeer::done(r.id, 0));
  }};
  LDAP* ld = nullptr;
};

TEST_F(FilterSent, AnEscapedZeroByteIsSentAsThatByte) {
  struct Case {
    const char* filter;
    std::string want;
  } cases[] = {
      // equality of cn with the three bytes a, 0, b
      {"(cn=a\\00b)", std::string("\xA3\x09\x04\x02" "cn" "\x04\x03" "a\0b", 11)},
      // substrings: any piece holding the zero byte alone
      {"(cn=*\\00*)", std::string("\xA4\x09\x04\x02" "cn" "\x30\x03\x81\x01\0", 11)},
      {"(cn>=\\00\\01)", std::string("\xA5\x08\x04\x02" "cn" "\x04\x02\0\x01", 10)},
      {"(cn:caseExactMatch:=\\00)",
       std::string("\xA9\x1A\x81\x0E" "caseExactMatch" "\x82\x02" "cn" "\x83\x01\0" "\x84\x01\x00", 28)},
  };
  for (const Case& c : cases) {
    std::string sent;
    EXPECT_EQ(search(c.filter, &sent), 0) << c.filter;
    EXPECT_EQ(sent, c.want) << c.filter;
  }
  // A text unescaped in place as a C string keeps "\00" as written: the
  // zero byte would end it there.
  char text[] = "a\\00b\\41";
  EXPECT_EQ(compress_hex(text), 0);
  EXPECT_STREQ(text, "a\\00bA");
}

TEST_F(FilterSent, DnAfterTheTypeAsksForTheDnAttributesWithOrWithoutARule) {
  struct Case {
    const char* filter;
    std::string want;  // empty: refused with 87, nothing sent
  } cases[] = {
      {"(cn:dn:=x)", std::string("\xA9\x0A\x82\x02" "cn" "\x83\x01x\x84\x01\xFF", 12)},
      {"(cn:DN:=x)", std::string("\xA9\x0A\x82\x02" "cn" "\x83\x01x\x84\x01\xFF", 12)},
      {"(cn:dn:1.2:=x)", std::string("\xA9\x0F\x81\x03" "1.2" "\x82\x02" "cn" "\x83\x01x\x84\x01\xFF", 17)},
      {"(cn:Dn:1.2:=x)", std::string("\xA9\x0F\x81\x03" "1.2" "\x82\x02" "cn" "\x83\x01x\x84\x01\xFF", 17)},
      {"(:dn:1.2:=x)", std::string("\xA9\x0B\x81\x03" "1.2" "\x83\x01x\x84\x01\xFF", 13)},
      // a rule that only begins with the letters d and n stays a rule
      {"(cn:dnx:=x)", std::string("\xA9\x0F\x81\x03" "dnx" "\x82\x02" "cn" "\x83\x01x\x84\x01\x00", 17)},
      // neither a type nor a rule: nothing to match with
      {"(:dn:=x)", ""},
      {"(:DN:=x)", ""},
  };
  for (const Case& c : cases) {
    std::string sent;
    EXPECT_EQ(search(c.filter, &sent), c.want.empty() ? LDAP_FILTER_ERROR : 0) << c.filter;
    EXPECT_EQ(sent, c.want) << c.filter;
  }
}

}  // namespace
