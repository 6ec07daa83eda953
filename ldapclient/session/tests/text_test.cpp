// Text that is not plain ASCII, through the exported calls, against a
// scripted server that records every request and answers searches with the
// entry names a case gives it (a hostile server can send any bytes). A name,
// filter or password reaches the server exactly as the caller wrote it, in
// UTF-8, or the call fails with a clear code and nothing is sent; a name the
// server returns reaches the caller whole and unchanged in the local code
// page, or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "codeset/ldap_xlate.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_codes.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"
#include "session/ldap_values.h"

namespace {

// ---- BER, as the test writes and reads it ------------------------------------------

std::string tlv(int tag, const std::string& body) {
  std::string out(1, static_cast<char>(tag));
  std::size_t n = body.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else {
    std::string len;
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<char>(n & 0xFF));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  return out + body;
}
std::string str(const std::string& s) { return tlv(0x04, s); }
std::string integer(int v) { return tlv(0x02, std::string(1, static_cast<char>(v))); }

// A result of the given kind (tag) with its code, matched DN and text.
std::string result(int id, int tag, int code, const std::string& matched, const std::string& text) {
  return tlv(0x30, integer(id) + tlv(tag, tlv(0x0A, std::string(1, static_cast<char>(code))) + str(matched) + str(text)));
}

// An entry with one attribute of each given type, then the search's end.
std::string entry_and_done(int id, const std::string& dn, const std::vector<std::string>& types) {
  std::string list;
  for (const std::string& type : types) list += tlv(0x30, str(type) + tlv(0x31, str("v")));
  std::string attrs = tlv(0x30, list);
  return tlv(0x30, integer(id) + tlv(0x64, str(dn) + attrs)) + result(id, 0x65, 0, "", "");
}

// Reads the element at *pos of s: its tag and contents; *pos moves past it.
bool next(const std::string& s, std::size_t* pos, int* tag, std::string* contents) {
  if (*pos + 2 > s.size()) return false;
  *tag = static_cast<unsigned char>(s[*pos]);
  std::size_t n = static_cast<unsigned char>(s[*pos + 1]), at = *pos + 2;
  if (n & 0x80) {
    std::size_t k = n & 0x7F;
    n = 0;
    for (std::size_t i = 0; i < k && at < s.size(); ++i) n = (n << 8) | static_cast<unsigned char>(s[at++]);
  }
  if (at + n > s.size()) return false;
  *contents = s.substr(at, n);
  *pos = at + n;
  return true;
}

// s with every length in its shortest form (the encoder may write a
// construct's length in four bytes), so that encodings compare by meaning.
std::string shortest(const std::string& s) {
  std::string out, contents;
  int tag;
  for (std::size_t pos = 0; next(s, &pos, &tag, &contents);) out += tlv(tag, tag & 0x20 ? shortest(contents) : contents);
  return out;
}

// ---- the server ---------------------------------------------------------------------

// What the server received and what its next search answer names.
struct Peer {
  std::mutex mu;
  std::vector<testpeer::Request> requests;
  std::string answer_dn = "cn=x";
  std::vector<std::string> answer_types{"cn"};
  int bind_code = 0;
  std::string bind_text;  // the text of the bind's answer
  testpeer::ScriptedServer server{[this](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    std::string dn, text;
    std::vector<std::string> types;
    int code;
    {
      std::lock_guard<std::mutex> g(mu);
      requests.push_back(r);
      dn = answer_dn;
      types = answer_types;
      code = bind_code;
      text = bind_text;
    }
    if (r.op == 0x60) s.send(result(r.id, 0x61, code, text, text));
    if (r.op == 0x63) s.send(entry_and_done(r.id, dn, types));
  }};

  std::size_t count() {
    std::lock_guard<std::mutex> g(mu);
    return requests.size();
  }
  // The operation's elements of request i (the base or name first).
  std::vector<std::string> fields(std::size_t i) {
    std::lock_guard<std::mutex> g(mu);
    const std::string& body = requests.at(i).body;
    std::size_t pos = 0;
    int tag;
    std::string id, op;
    std::vector<std::string> out;
    if (!next(body, &pos, &tag, &id) || !next(body, &pos, &tag, &op)) return out;
    std::string element;
    for (std::size_t p = 0; next(op, &p, &tag, &element);) out.push_back(tlv(tag, element));
    return out;
  }
};

class Text : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The converter tables of the build are the LDAP home.
    setenv("VANTRELLDAP_ALTHOME", HMV_CODESET_HOME, 1);
    setenv("NOQ_LDAP_HOME", HMV_CODESET_HOME, 1);
    unsetenv("OBYDIR");
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LDAP_CODEPAGE", "LDAP_USE_UNICODE", "OBY_CODESET"}) unsetenv(v);
  }
  void SetUp() override {
    ld = ldap_init(("127.0.0.1:" + std::to_string(peer.server.port())).c_str(), 0);
    ASSERT_NE(ld, nullptr);
    int v3 = 3;
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF), 0);
  }
  void TearDown() override {
    unsetenv("LDAP_USE_UNICODE");
    if (ld) ldap_unbind(ld);
  }
  // Strings of the handle are in the local code page `codepage`.
  void local(const char* codepage) {
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, LDAP_OPT_OFF), 0);
    ASSERT_EQ(ldap_set_iconv_local_codepage(codepage), 0);
  }
  // Searches base; the filter element sent, or the code when the search
  // failed (then nothing may have reached the server).
  std::string search_filter(const std::string& base, const std::string& filter, int* rc) {
    std::size_t before = peer.count();
    LDAPMessage* res = nullptr;
    *rc = ldap_search_s(ld, base.c_str(), LDAP_SCOPE_BASE, filter.c_str(), nullptr, 0, &res);
    ldap_msgfree(res);
    if (*rc != 0) {
      EXPECT_EQ(peer.count(), before) << "a refused search reached the server";
      return "";
    }
    EXPECT_EQ(peer.count(), before + 1);
    std::vector<std::string> f = peer.fields(before);
    EXPECT_GE(f.size(), 7u);
    EXPECT_EQ(f.size() > 0 ? f[0] : "", str(base_sent_)) << "base";
    return f.size() > 6 ? shortest(f[6]) : "";
  }
  // The name of the first entry the server answers, null when the library
  // refuses it (its code in *code).
  std::string returned_dn(const std::string& dn, bool* got, int* code, const std::string& base = "o=t",
                          const std::string& filter = "(objectClass=*)") {
    {
      std::lock_guard<std::mutex> g(peer.mu);
      peer.answer_dn = dn;
    }
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(ld, base.c_str(), LDAP_SCOPE_BASE, filter.c_str(), nullptr, 0, &res), 0);
    std::string out;
    *got = false;
    *code = 0;
    if (LDAPMessage* e = ldap_first_entry(ld, res)) {
      char* text = ldap_get_dn(ld, e);
      *got = text != nullptr;
      if (text) out = text;
      else *code = ldap_get_errno(ld);
      std::free(text);
    }
    ldap_msgfree(res);
    return out;
  }

  Peer peer;
  LDAP* ld = nullptr;
  std::string base_sent_ = "o=t";
};

std::string eq(const std::string& attr, const std::string& value) { return tlv(0xA3, str(attr) + str(value)); }

// Search bases and filters in the local code page: characters that grow
// (one byte to two, three or four in UTF-8) are sent whole; a byte that is
// no character of the code page, or a character cut by the end of the text,
// fails the search before anything is sent, never a "?" in its place.
TEST_F(Text, local_bases_and_filters_reach_the_server_as_written_or_not_at_all) {
  struct Case {
    const char* codepage;
    std::string base, filter;
    int rc;                // 0: sent
    std::string base_utf8, filter_sent;
  } cases[] = {
      {"ISO-8859-1", "cn=J\xFCrgen\\, Jr.+sn=M\xFC\\22,o=t", "(cn=J\xFCrgen)", 0,
       "cn=J\xC3\xBCrgen\\, Jr.+sn=M\xC3\xBC\\22,o=t", eq("cn", "J\xC3\xBCrgen")},
      {"1252", "o=t", "(cn=\x80 5)", 0, "o=t", eq("cn", "\xE2\x82\xAC 5")},
      {"Shift-JIS", "cn=a\x82,o=t", "(cn=a)", LDAP_ENCODING_ERROR, "", ""},  // a lead byte before ","
      {"Shift-JIS", "o=t", "(cn=\x82\xA0)", 0, "o=t", eq("cn", "\xE3\x81\x82")},
      {"Shift-JIS", "o=t", "(cn=\x82)", LDAP_FILTER_ERROR, "", ""},     // a lead byte before ")"
      {"Shift-JIS", "o=t", "cn=a\x82", LDAP_FILTER_ERROR, "", ""},      // cut by the end
      // Byte 2,000 of the base, where the translation's first piece ends, is
      // the first byte of a character.
      {"Shift-JIS", "cn=" + std::string(1996, 'a') + "\x82\xA0\x82\xA0,o=t", "(cn=a)", 0,
       "cn=" + std::string(1996, 'a') + "\xE3\x81\x82\xE3\x81\x82,o=t", eq("cn", "a")},
      {"GB18030", "o=t", "(cn=\x94\x39\xFC\x36)", 0, "o=t", eq("cn", "\xF0\x9F\x98\x80")},
      {"UTF-8", "o=t", "(cn=\xF0\x9F\x98\x80)", 0, "o=t", eq("cn", "\xF0\x9F\x98\x80")},
      {"UTF-8", "o=t", "(|(cn=a\xE0)(cn=b))", LDAP_FILTER_ERROR, "", ""},
      {"UTF-8", "o=t", "(cn=\xED\xA0\x80)", LDAP_FILTER_ERROR, "", ""},   // half of a UTF-16 pair
      {"UTF-8", "cn=\xC0\xAC,o=t", "(cn=a)", LDAP_ENCODING_ERROR, "", ""},  // "," in a longer form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codepage) + " " + c.base.substr(0, 40) + " " + c.filter);
    local(c.codepage);
    base_sent_ = c.base_utf8;
    int rc = -1;
    std::string sent = search_filter(c.base, c.filter, &rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(sent, c.filter_sent);
  }
}

// Through UCS-2 (LDAP_USE_UNICODE) a character beyond the basic plane is
// sent as one UTF-8 character, not as its two UTF-16 halves.
TEST_F(Text, characters_beyond_the_basic_plane_through_ucs2) {
  setenv("LDAP_USE_UNICODE", "y", 1);
  local("GB18030");
  int rc = -1;
  EXPECT_EQ(search_filter("o=t", "(cn=\x94\x39\xFC\x36)", &rc), eq("cn", "\xF0\x9F\x98\x80"));
  EXPECT_EQ(rc, 0);
}

// The bind name and password go as written in UTF-8; a name the code page
// cannot carry is refused before anything is sent, never bound as "?".
TEST_F(Text, bind_names_are_sent_as_given_or_refused) {
  local("ISO-8859-1");
  ASSERT_EQ(ldap_simple_bind_s(ld, "cn=J\xFCrgen\\2C+sn=x,o=t", "p\xE4ss"), 0);
  std::vector<std::string> f = peer.fields(peer.count() - 1);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], str("cn=J\xC3\xBCrgen\\2C+sn=x,o=t"));
  EXPECT_EQ(f[2], tlv(0x80, "p\xC3\xA4ss"));

  local("Shift-JIS");
  std::size_t before = peer.count();
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a\x82,o=t", "pw"), LDAP_ENCODING_ERROR);
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a,o=t", "p\x82"), LDAP_ENCODING_ERROR);
  EXPECT_EQ(peer.count(), before);
}

// Filters are sent as written: hex escapes give their bytes, and a NOT
// holds exactly one filter. A NOT of two would reach a server as a NOT of
// the first with the second moved into the enclosing AND.
TEST_F(Text, filters_are_sent_as_written_or_refused) {
  struct Case {
    std::string filter;
    std::string sent;  // empty: refused with 87
  } cases[] = {
      {"(cn=a\\28b\\29\\2a\\5c)", eq("cn", "a(b)*\\")},
      {"(cn=J\\c3\\bcrgen)", eq("cn", "J\xC3\xBCrgen")},
      {"(!(cn=a))", tlv(0xA2, eq("cn", "a"))},
      {"(!(cn=a)(sn=b))", ""},
      {"(&(!(cn=a)(objectClass=*))(sn=b))", ""},
      {"(!)", ""},
      {"(cn=a\\*)", ""},
      {"(cn=a\\2)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    int rc = -1;
    std::string sent = search_filter("o=t", c.filter, &rc);
    EXPECT_EQ(rc, c.sent.empty() ? LDAP_FILTER_ERROR : 0);
    EXPECT_EQ(sent, c.sent);
  }
}

// Names from a hostile server: a name the local code page cannot hold, one
// that is not UTF-8 (a cut sequence, a longer form of ",", a UTF-16 half)
// or one with a zero byte inside is refused with 84, never handed out cut
// or with "?" in it.
TEST_F(Text, returned_names_come_back_whole_or_not_at_all) {
  struct Case {
    const char* codepage;  // null: the handle's strings are UTF-8
    bool ucs2;             // through UCS-2 (LDAP_USE_UNICODE)
    std::string dn;
    std::string local;  // empty: refused
  } cases[] = {
      {"ISO-8859-1", false, "cn=J\xC3\xBCrgen,o=t", "cn=J\xFCrgen,o=t"},
      {"ISO-8859-1", false, "cn=\xE4\xB8\xAD,o=t", ""},
      {"ISO-8859-1", false, "cn=a\xC3,o=t", ""},
      {"ISO-8859-1", false, "cn=a\xC0\xACo=admin", ""},
      {"ISO-8859-1", false, "cn=a\xC3", ""},
      {"ISO-8859-1", true, "cn=J\xC3\xBCrgen,o=t", "cn=J\xFCrgen,o=t"},
      {"ISO-8859-1", true, "cn=a\xC0\xACo=admin", ""},
      {"ISO-8859-1", true, "cn=a\xC3,o=t", ""},
      {"GB18030", true, "cn=\xF0\x9F\x98\x80", "cn=\x94\x39\xFC\x36"},
      {"UTF-8", false, "cn=\xF0\x9F\x98\x80", "cn=\xF0\x9F\x98\x80"},
      {"UTF-8", false, "cn=\xED\xA0\x80", ""},
      {"ISO-8859-1", false, std::string("cn=admin\0,ou=evil", 17), ""},
      {nullptr, false, std::string("cn=admin\0,ou=evil", 17), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codepage ? c.codepage : "UTF-8 strings") + (c.ucs2 ? " ucs2 " : " ") + c.dn);
    if (c.codepage) local(c.codepage);
    else ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, LDAP_OPT_ON), 0);
    if (c.ucs2) setenv("LDAP_USE_UNICODE", "y", 1);
    else unsetenv("LDAP_USE_UNICODE");
    bool got = false;
    int code = 0;
    std::string dn = returned_dn(c.dn, &got, &code);
    EXPECT_EQ(got, !c.local.empty());
    EXPECT_EQ(dn, c.local);
    if (!got) {
      EXPECT_EQ(code, LDAP_DECODING_ERROR);
    }
  }
}

// In a shifted EBCDIC code page SO and SI only shift. A name the server
// returns with U+000E in it is one the code page cannot hold: written as a
// bare SO the character vanished, and the caller got the name of another
// entry. A shift to the mode already in force is no character either: a
// base written with one is sent as the name it spells.
TEST_F(Text, shifted_code_page_carries_no_shift_code_as_a_character) {
  local("937");
  auto in_937 = [](const std::string& utf8) {
    char* buf = strdup(utf8.c_str());
    unsigned long len = utf8.size();
    EXPECT_EQ(xlate_utf8_to_local(&buf, &len, 1), 0) << utf8;
    std::string out(buf, len);
    std::free(buf);
    return out;
  };
  const std::string ichi = "\xE4\xB8\x80", base = in_937("o=t"), filter = in_937("(objectClass=*)");
  const std::string pair = in_937(ichi).substr(1, 2);
  bool got = false;
  int code = 0;
  EXPECT_EQ(returned_dn("cn=" + ichi, &got, &code, base, filter), in_937("cn=") + "\x0E" + pair + "\x0F");
  EXPECT_TRUE(got);
  for (const std::string& dn : {"cn=\x0E" + ichi, "cn=a\x0F" + ichi}) {
    EXPECT_EQ(returned_dn(dn, &got, &code, base, filter), "") << dn;
    EXPECT_FALSE(got) << dn;
    EXPECT_EQ(code, LDAP_DECODING_ERROR) << dn;
  }
  base_sent_ = "cn=" + ichi + ",o=t";
  int rc = -1;
  search_filter(in_937("cn=") + "\x0E\x0E" + pair + "\x0F\x0F" + in_937(",o=t"), filter, &rc);
  EXPECT_EQ(rc, 0);
}

// A long name of characters the code page cannot hold, more of them than a
// 16-bit count holds, is refused like a short one.
TEST_F(Text, a_name_of_65536_characters_the_code_page_cannot_hold_is_refused) {
  local("ISO-8859-1");
  std::string dn = "cn=";
  for (int i = 0; i < 65536; ++i) dn += "\xE4\xB8\xAD";
  bool got = true;
  int code = 0;
  EXPECT_EQ(returned_dn(dn, &got, &code), "");
  EXPECT_FALSE(got);
  EXPECT_EQ(code, LDAP_DECODING_ERROR);
}

// The server's code of a result whose texts cannot be handed out whole
// reaches the caller; the texts are left out, never cut or with "?".
TEST_F(Text, a_result_text_the_code_page_cannot_hold_keeps_the_servers_code) {
  local("ISO-8859-1");
  struct Case {
    int code;
    std::string text;    // sent as matched DN and as error text
    const char* kept;    // null: left out
  } cases[] = {
      {49, "\xD0\x9D\xD0\xB5\xD1\x82", nullptr},  // Cyrillic
      {49, std::string("bad\0 password", 13), nullptr},
      {0, "\xC3\xBC", "\xFC"},
      {53, "caf\xC3\xA9", "caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    {
      std::lock_guard<std::mutex> g(peer.mu);
      peer.bind_code = c.code;
      peer.bind_text = c.text;
    }
    EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a,o=t", "pw"), c.code);
    char *matched = nullptr, *text = nullptr;
    EXPECT_EQ(ldap_get_lderrno(ld, &matched, &text), c.code);
    EXPECT_EQ(matched ? std::string(matched) : "(null)", c.kept ? c.kept : "(null)");
    EXPECT_EQ(text ? std::string(text) : "(null)", c.kept ? c.kept : "(null)");
    std::free(matched);
    std::free(text);
  }
}

// A reference names its DN and filter in UTF-8, percent-encoded or not; the
// search it leads to sends both unchanged, whatever the local code page.
TEST_F(Text, a_referenced_dn_and_filter_are_sent_as_the_server_named_them) {
  local("ISO-8859-1");
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_ON), 0);
  for (const std::string path : {"cn=J%C3%BCrgen,o=t??base?(cn=J%C3%BCrgen)", "cn=J\xC3\xBCrgen,o=t??base?(cn=J\xC3\xBCrgen)"}) {
    SCOPED_TRACE(path);
    Peer target;
    const std::string url = "ldap://127.0.0.1:" + std::to_string(target.server.port()) + "/" + path;
    testpeer::ScriptedServer first([&url](const testpeer::Request& r, testpeer::ScriptedServer& s) {
      if (r.op == 0x63) s.send(tlv(0x30, integer(r.id) + tlv(0x73, str(url))) + result(r.id, 0x65, 0, "", ""));
    });
    LDAP* h = ldap_init(("127.0.0.1:" + std::to_string(first.port())).c_str(), 0);
    ASSERT_NE(h, nullptr);
    int v3 = 3;
    ASSERT_EQ(ldap_set_option(h, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
    ASSERT_EQ(ldap_set_option(h, LDAP_OPT_UTF8_IO, LDAP_OPT_OFF), 0);
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_s(h, "o=t", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
    EXPECT_EQ(ldap_count_entries(h, res), 1);
    ldap_msgfree(res);
    ldap_unbind(h);
    ASSERT_GE(target.count(), 1u);
    std::vector<std::string> f = target.fields(target.count() - 1);
    ASSERT_GE(f.size(), 7u);
    EXPECT_EQ(f[0], str("cn=J\xC3\xBCrgen,o=t"));
    EXPECT_EQ(shortest(f[6]), eq("cn", "J\xC3\xBCrgen"));
  }
}

// Looking up an attribute by its type: a type with a zero byte inside is
// not the type before it, and a type longer than the lookup's 400-byte area
// does not hide the attributes after it.
TEST_F(Text, attribute_types_are_compared_whole) {
  struct Case {
    std::vector<std::string> types;
    bool found;  // "cn" is found
  } cases[] = {
      {{std::string("cn\0x", 4)}, false},
      {{std::string(400, 'a'), "cn"}, true},
      {{std::string(401, 'a'), "cn"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types[0].size());
    {
      std::lock_guard<std::mutex> g(peer.mu);
      peer.answer_types = c.types;
    }
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_s(ld, "o=t", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), 0);
    LDAPMessage* e = ldap_first_entry(ld, res);
    ASSERT_NE(e, nullptr);
    char** v = ldap_get_values(ld, e, "cn");
    EXPECT_EQ(v != nullptr, c.found);
    ldap_value_free(v);
    ldap_msgfree(res);
  }
}

}  // namespace
