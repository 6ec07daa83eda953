// Attribute values read out of entries a hostile or broken server sends:
// attributes without their value set, sets that run past their attribute,
// sets with a value cut short, empty sets and values holding zero bytes. A server answers every search
// with one entry holding all of them; each case asks for one attribute.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "session/ldap_values.h"

namespace {

std::string tlv(int tag, const std::string& body) {
  std::string s(1, static_cast<char>(tag));
  if (body.size() < 0x80) return s + static_cast<char>(body.size()) + body;
  const std::size_t n = body.size();
  s += static_cast<char>(0x84);
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((n >> shift) & 0xFF);
  return s + body;
}
std::string str(const std::string& v) { return tlv(0x04, v); }
std::string attribute(const std::string& type, const std::vector<std::string>& values) {
  std::string set;
  for (const auto& v : values) set += str(v);
  return tlv(0x30, str(type) + tlv(0x31, set));
}

// The attributes of the entry, in this order.
std::string attributes() {
  using namespace std::string_literals;
  return
      // No value set: what follows is the next attribute, not its values.
      tlv(0x30, str("bare")) + attribute("after", {"x"}) +
      // The set claims 8 bytes, of which 3 lie inside the attribute.
      tlv(0x30, str("spill") + "\x31\x08"s + str("a")) + attribute("next", {"y"}) +
      attribute("empty", {}) +
      // The second value is cut short inside its set, or is one stray byte:
      // the set is damaged, it does not hold one value.
      tlv(0x30, str("torn") + tlv(0x31, str("a") + "\x04\x05\x62"s)) +
      tlv(0x30, str("stray") + tlv(0x31, str("a") + "\x04"s)) +
      // A set of indefinite length, which LDAP never sends: no empty set.
      tlv(0x30, str("open") + "\x31\x80"s + str("a") + "\x00\x00"s) +
      attribute("zero", {"a\0b"s}) +
      attribute("CN", {"one", "two"}) +
      // Last: its set header is all that is there.
      tlv(0x30, str("cut") + "\x31\x05"s);
}

// The entry above, then one whose element is empty and whose DN and
// attributes a server put behind it, where only controls may stand, then
// one whose DN has no definite length.
std::string search_entries_and_done(int id) {
  using namespace std::string_literals;
  std::string mid = tlv(0x02, std::string(1, static_cast<char>(id)));
  std::string entry = tlv(0x30, mid + tlv(0x64, str("cn=e,o=x") + tlv(0x30, attributes())));
  std::string outside =
      tlv(0x30, mid + tlv(0x64, "") + str("cn=outside") + tlv(0x30, attribute("cn", {"outside"})));
  // A DN of indefinite length: its contents are no elements of their own.
  std::string open_dn = tlv(0x30, mid + tlv(0x64, "\x04\x80"s + str("cn=x") + "\x00\x00"s + tlv(0x30, "")));
  std::string done = tlv(0x30, mid + tlv(0x65, std::string("\x0A\x01\x00\x04\x00\x04\x00", 7)));
  return entry + outside + open_dn + done;
}

struct Case {
  const char* attr;
  std::optional<std::vector<std::string>> values;  // none: no list is given
  int error;                                       // the thread's code after the call
  bool as_text = true;                             // ldap_get_values, else ldap_get_values_len
};

TEST(EntryValues, each_attribute_gives_its_own_values_or_an_error_and_nothing_outside_an_entry_is_read) {
  using namespace std::string_literals;
  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op == 0x63) s.send(search_entries_and_done(r.id));
  });
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_NE(ld, nullptr);
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
  LDAPMessage* e = ldap_first_entry(ld, res);
  ASSERT_NE(e, nullptr);

  const Case cases[] = {
      {"bare", std::nullopt, LDAP_DECODING_ERROR},
      {"bare", std::nullopt, LDAP_DECODING_ERROR, false},
      {"after", std::vector<std::string>{"x"}, 0},
      {"spill", std::nullopt, LDAP_DECODING_ERROR},
      {"spill", std::nullopt, LDAP_DECODING_ERROR, false},
      {"next", std::vector<std::string>{"y"}, 0},
      {"cut", std::nullopt, LDAP_DECODING_ERROR, false},
      {"torn", std::nullopt, LDAP_DECODING_ERROR},
      {"torn", std::nullopt, LDAP_DECODING_ERROR, false},
      {"stray", std::nullopt, LDAP_DECODING_ERROR},
      {"stray", std::nullopt, LDAP_DECODING_ERROR, false},
      {"open", std::nullopt, LDAP_DECODING_ERROR},
      {"open", std::nullopt, LDAP_DECODING_ERROR, false},
      // A set without values is the attribute with no values, not an error.
      {"empty", std::nullopt, 0},
      // A text cannot hold the zero byte; the bytes can.
      {"zero", std::nullopt, LDAP_DECODING_ERROR},
      {"zero", std::vector<std::string>{"a\0b"s}, 0, false},
      {"cn", std::vector<std::string>{"one", "two"}, 0},
      {"missing", std::nullopt, LDAP_DECODING_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + (c.as_text ? " as text" : " as bytes"));
    std::optional<std::vector<std::string>> got;
    if (c.as_text) {
      if (char** v = ldap_get_values(ld, e, c.attr)) {
        got.emplace();
        for (char** p = v; *p; ++p) got->emplace_back(*p);
        ldap_value_free(v);
      }
    } else if (berval** v = ldap_get_values_len(ld, e, c.attr)) {
      got.emplace();
      for (berval** p = v; *p; ++p) got->emplace_back((*p)->bv_val, (*p)->bv_len);
      ldap_value_free_len(v);
    }
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(ldap_get_errno(ld), c.error);
  }
  char* dn = ldap_get_dn(ld, e);
  EXPECT_STREQ(dn, "cn=e,o=x");
  ldap_memfree(dn);

  LDAPMessage* empty = ldap_next_entry(ld, e);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ldap_get_dn(ld, empty), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  EXPECT_EQ(ldap_get_values(ld, empty, "cn"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  EXPECT_EQ(ldap_get_values_len(ld, empty, "cn"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);

  LDAPMessage* open_dn = ldap_next_entry(ld, empty);
  ASSERT_NE(open_dn, nullptr);
  EXPECT_EQ(ldap_get_dn(ld, open_dn), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

}  // namespace
