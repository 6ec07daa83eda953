// Referral chasing: re-encoding requests for a referral URL, and chasing
// against a private slapd holding referral objects and against scripted
// version 2 servers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/LDAPThreadError.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_bind.h"
#include "session/ldap_filter.h"
#include "session/ldap_options.h"
#include "session/ldap_referral.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "slapd_session.h"
#include "loopback_listener.h"

namespace {

using testpeer::Request;
using testpeer::ScriptedServer;

// ---- re-encoding ----------------------------------------------------------------

struct Decoded {
  long id = -1;
  std::string dn;
  long scope = -1;
  // Raw BER of the filter, tag and length included, so that it can be compared byte for byte with
  // a freshly encoded one.
  std::string filter_bytes;
  std::vector<std::string> oids;  // controls
};

// Returns the next element as it stands in the buffer: the read position is noted, the element is
// skipped, and all that lies between the two positions is the element. The reader is left behind
// it, ready for the next field.
std::string bytes_of_next(BerElement* ber) {
  const char* start = ber->ber_ptr;
  fber_skip_element(ber);
  return std::string(start, static_cast<const char*>(ber->ber_ptr));
}

// Reads an encoded search request back into its parts. The request still belongs to the caller;
// ber_ptr is its write position, so the encoded bytes run from ber_buf up to there.
Decoded decode_search(BerElement* out) {
  Decoded d;
  berval bv{static_cast<unsigned long>(out->ber_ptr - out->ber_buf), out->ber_buf};
  BerElement* in = fber_init2(&bv);
  unsigned long tag = 0;
  char* dn = nullptr;
  long deref = 0, size = 0, time = 0;
  int types = 0;
  // The scan enters the message and the operation and stops after the types-only flag, leaving the
  // reader at the filter. The t takes only the tag and leaves the element itself for the brace
  // that follows.
  EXPECT_NE(fber_scanf(in, "{it{aeiiib", &d.id, &tag, &dn, &d.scope, &deref, &size, &time, &types), -1);
  d.dn = dn ? dn : "";
  std::free(dn);
  d.filter_bytes = bytes_of_next(in);
  fber_skip_element(in);  // attributes
  // The controls follow the operation inside the message, so they can be read only after the
  // filter and the attributes have been passed. With no controls the list may stay null, which the
  // loop allows for.
  LDAPControl** ctrls = nullptr;
  EXPECT_EQ(get_ctrls_from_ber(in, &ctrls), 0);
  for (LDAPControl** c = ctrls; c && *c; ++c) d.oids.emplace_back((*c)->ldctl_oid);
  ldap_controls_free(ctrls);
  fber_free(in);
  return d;
}

// Encodes a filter with the same put_filter that builds the request in the test below, so equal
// filters must give equal bytes.
std::string filter_bytes(LDAP* ld, const char* filter) {
  BerElement* b = ldap_alloc_ber(ld, 0);
  put_filter(b, filter, 0);
  std::string s(b->ber_buf, b->ber_ptr);
  fber_free(b);
  return s;
}

TEST(ReEncode, SearchTakesTheUrlsPartsAndDropsThePageControl) {
  LDAP* ld = ldap_init("127.0.0.1", 389);
  ASSERT_NE(ld, nullptr);
  LDAPControl* paged = nullptr;
  LDAPControl* other = nullptr;
  // The value of a paged results control is a cookie that means something only to the server that
  // issued it, so this control must not travel to another server. The second control is there to
  // show that the others are kept.
  ldap_create_control(&paged, LDAP_CONTROL_PAGEDRESULTS, 3, "abc", 0);
  ldap_create_control(&other, "1.2.3.4", 0, nullptr, 1);
  LDAPControl* ctrls[] = {paged, other, nullptr};
  BerElement* req = ldap_alloc_ber(ld, 0);
  char attr[] = "cn";
  char* attrs[] = {attr, nullptr};
  // The request is built in steps because the filter and the controls have encoders of their own.
  // This call leaves the message and the operation open; the attribute list closes the operation,
  // the controls go in behind it, and the last brace closes the message. Another order would put
  // the controls inside the operation.
  ASSERT_EQ(fber_printf(req, "{it{seeiib", 7L, 0x63ul, "o=orig", 1L, 0L, 5L, 6L, 0), 0);
  ASSERT_EQ(put_filter(req, "(cn=orig)", 0), 0);
  ASSERT_EQ(fber_printf(req, "{v}}", attrs), 0);
  ASSERT_EQ(put_ctrls_into_ber(req, ctrls), 0);
  ASSERT_EQ(fber_printf(req, "}"), 0);

  struct Case {
    const char* url;
    const char* dn;
    long scope;
    const char* filter;  // null: the request's own bytes
  } cases[] = {
      {"ldap://h:1/", "o=orig", 1, nullptr},
      {"ldap://h:1/ou=new,o=x", "ou=new,o=x", 1, nullptr},
      {"ldap://h:1/ou=new??sub", "ou=new", 2, nullptr},
      {"ldap://h:1/ou=new??base?(sn=z)", "ou=new", 0, "(sn=z)"},
  };
  for (const Case& c : cases) {
    LDAPURLDesc* lud = nullptr;
    ASSERT_EQ(ldap_url_parse_internal(c.url, &lud), 0) << c.url;
    // The same request is encoded again for every URL, so the call must leave it intact. Each
    // result is a buffer of its own, which the caller frees, and it carries the new message id 42
    // in place of 7.
    BerElement* out = re_encode_request(lud, ld, req, 42);
    ASSERT_NE(out, nullptr) << c.url;
    Decoded d = decode_search(out);
    EXPECT_EQ(d.id, 42);
    EXPECT_EQ(d.dn, c.dn) << c.url;
    EXPECT_EQ(d.scope, c.scope) << c.url;
    EXPECT_EQ(d.filter_bytes, filter_bytes(ld, c.filter ? c.filter : "(cn=orig)")) << c.url;
    EXPECT_EQ(d.oids, std::vector<std::string>{"1.2.3.4"}) << c.url;
    fber_free(out);
    ldap_free_urldesc(lud);
  }
  fber_free(req);
  ldap_control_free(paged);
  ldap_control_free(other);
  ldap_unbind(ld);
}

TEST(ReEncode, OtherOperationsAndUnknownRequests) {
  LDAP* ld = ldap_init("127.0.0.1", 389);
  LDAPURLDesc* lud = nullptr;
  ASSERT_EQ(ldap_url_parse_internal("ldap://h/ou=to", &lud), 0);
  // Modify DN with a new superior: the DN is replaced, the rest kept.
  BerElement* req = ldap_alloc_ber(ld, 0);
  // The tag 0x80 marks the optional new superior, which comes after the flag for deleting the old
  // RDN. The URL gives only a DN, so "ou=to" should take the place of "cn=a,o=x" and of nothing
  // else.
  ASSERT_EQ(fber_printf(req, "{it{ssbts}}", 3L, 0x6cul, "cn=a,o=x", "cn=b", 1, 0x80ul, "o=y"), 0);
  BerElement* out = re_encode_request(lud, ld, req, 9);
  ASSERT_NE(out, nullptr);
  berval bv{static_cast<unsigned long>(out->ber_ptr - out->ber_buf), out->ber_buf};
  BerElement* in = fber_init2(&bv);
  long id = 0;
  unsigned long tag = 0, sup_tag = 0;
  char *dn = nullptr, *rdn = nullptr, *sup = nullptr;
  int del = 0;
  ASSERT_NE(fber_scanf(in, "{it{aabta", &id, &tag, &dn, &rdn, &del, &sup_tag, &sup), -1);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(tag, 0x6cul);
  EXPECT_STREQ(dn, "ou=to");
  EXPECT_STREQ(rdn, "cn=b");
  EXPECT_NE(del, 0);
  EXPECT_STREQ(sup, "o=y");
  std::free(dn);
  std::free(rdn);
  std::free(sup);
  fber_free(in);
  fber_free(out);
  fber_free(req);
  // An extended request is not re-sent.
  req = ldap_alloc_ber(ld, 0);
  // An extended request (0x77) begins with the name of the operation under tag 0x80, not with a DN
  // that the URL's DN could replace. The refusal is a null result with LDAP_OTHER left on the
  // handle.
  ASSERT_EQ(fber_printf(req, "{it{ts}}", 4L, 0x77ul, 0x80ul, "1.2.3"), 0);
  EXPECT_EQ(re_encode_request(lud, ld, req, 10), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_OTHER);
  fber_free(req);
  ldap_free_urldesc(lud);
  ldap_unbind(ld);
}

TEST(ReferralText, AppendAndResponseTags) {
  // The text starts as null, and the first URL brings the heading with it. A null URL succeeds and
  // adds nothing, and each URL after the first is set off by a leading space.
  char* text = nullptr;
  EXPECT_EQ(append_referral(&text, "ldap://a/"), 0);
  EXPECT_EQ(append_referral(&text, nullptr), 0);
  EXPECT_EQ(append_referral(&text, "ldap://b/"), 0);
  EXPECT_STREQ(text, "Referral:\nldap://a/\n ldap://b/\n");
  std::free(text);
  // Request tags and the tags of their responses, in decimal: 99 is 0x63, a search, and is
  // answered by 101, 0x65. A bind, 96, comes back unchanged instead of being mapped to its
  // response tag.
  const int pairs[][2] = {{74, 107}, {99, 101}, {102, 103}, {104, 105}, {108, 109}, {110, 111}, {96, 96}};
  for (const auto& p : pairs) EXPECT_EQ(response_tag_for(p[0]), p[1]);
}

// ---- against slapd --------------------------------------------------------------

int g_dead_port = 0;

// Builds the LDIF of a referral object. The DN must start with "ou=" and have a comma after its
// first part: in "ou=a0,o=test" the comma is at 5, so two characters from position 3 give "a0".
// The class extensibleObject is what lets a referral entry carry an ou attribute.
std::string referral(const std::string& dn, const std::string& url) {
  const std::string ou = dn.substr(3, dn.find(',') - 3);
  return "dn: " + dn + "\nobjectClass: referral\nobjectClass: extensibleObject\nou: " + ou + "\nref: " + url + "\n\n";
}

std::string ou(const std::string& dn) {
  const std::string name = dn.substr(3, dn.find(',') - 3);
  return "dn: " + dn + "\nobjectClass: organizationalUnit\nou: " + name + "\n\n";
}

// Chains a0..a9 -> a10 (ten hops) and b0..b10 -> b11 (eleven hops), a
// subtree holding a live and a dead referral.
std::string referral_ldif(int port) {
  const std::string self = "ldap://127.0.0.1:" + std::to_string(port) + "/";
  std::string l;
  for (char chain : {'a', 'b'}) {
    // The last entry of a chain is an ordinary one, so the number of referrals equals its index:
    // a0 to a9 are ten, b0 to b10 eleven.
    const int last = chain == 'a' ? 10 : 11;
    for (int i = 0; i < last; ++i)
      l += referral(std::string("ou=") + chain + std::to_string(i) + ",o=test",
                    self + "ou=" + chain + std::to_string(i + 1) + ",o=test");
    l += ou(std::string("ou=") + chain + std::to_string(last) + ",o=test");
  }
  l += ou("ou=refs,o=test");
  l += ou("ou=local,ou=refs,o=test");
  // The live reference leads back to this same server but to a place outside ou=refs, so a search
  // below ou=refs can get those entries only by chasing it.
  l += referral("ou=live,ou=refs,o=test", self + "ou=policies,o=test");
  l += ou("ou=deadrefs,o=test");
  l += ou("ou=here,ou=deadrefs,o=test");
  l += referral("ou=gone,ou=deadrefs,o=test", "ldap://127.0.0.1:" + std::to_string(g_dead_port) + "/o=x");
  // Unlike the dead reference above, which a subtree search meets on its way, this entry is used
  // as the search base itself, so the whole operation is referred and no entry comes from the
  // first server.
  l += referral("ou=away,o=test", "ldap://127.0.0.1:" + std::to_string(g_dead_port) + "/ou=away,o=x");
  return l;
}

testslapd::Slapd*& g_slapd = testslapd::SharedSlapd();
// The dead port must be chosen before the server is constructed, because referral_ldif writes it
// into the URLs. Set later, it would leave them with port 0.
const bool g_shared = testslapd::ShareSlapd([] {
  g_dead_port = testslapd::free_port();
  return new testslapd::Slapd(4, referral_ldif);
});

// What one search gave: rc is the return value of the search call, code the result code inside the
// final message. They are kept apart because code stays -1 when the call returns no result at all.
struct Outcome {
  int rc = -1;
  int code = -1;
  std::string text;
  std::vector<std::string> dns;
  int references = 0;
};

// Copies all that the tests look at into the outcome before the result is freed, since the entries
// live in the result chain. The parse call is told not to free it, so ldap_msgfree at the end is
// the one release.
Outcome search(LDAP* ld, const char* base, int scope) {
  Outcome o;
  LDAPMessage* res = nullptr;
  o.rc = ldap_search_s(ld, base, scope, "(objectClass=*)", nullptr, 0, &res);
  if (!res) return o;
  for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
    char* dn = ldap_get_dn(ld, e);
    o.dns.emplace_back(dn ? dn : "");
    std::free(dn);
  }
  o.references = ldap_count_references(ld, res);
  char* text = nullptr;
  ldap_parse_result(ld, res, &o.code, nullptr, &text, nullptr, nullptr, 0);
  o.text = text ? text : "";
  std::free(text);
  ldap_msgfree(res);
  return o;
}

// Gives each test a version 3 handle of its own on the shared slapd, so an option set by one test
// does not reach the next.
class Referrals : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_slapd && g_slapd->ok()) << "slapd did not start";
    ld_ = ldap_init(g_slapd->host().c_str(), 0);
    ASSERT_NE(ld_, nullptr);
    int v3 = 3;
    // Search references and the referral result code belong to version 3; under version 2 a server
    // can name URLs only in the error text.
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &v3);
  }
  void TearDown() override {
    // TearDown runs even when SetUp has stopped at a failed assertion, and the handle is then
    // still null.
    if (ld_) ldap_unbind(ld_);
  }
  LDAP* ld_ = nullptr;
};

TEST_F(Referrals, WithoutChasingTheServersReferralComesBack) {
  // With chasing off, the two forms reach the caller as sent: a referral object as the base gives
  // the result code LDAP_REFERRAL, one below the base gives a reference message beside a
  // successful result.
  ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  Outcome base = search(ld_, "ou=a0,o=test", LDAP_SCOPE_BASE);
  EXPECT_EQ(base.code, LDAP_REFERRAL);
  Outcome sub = search(ld_, "ou=refs,o=test", LDAP_SCOPE_SUBTREE);
  EXPECT_EQ(sub.code, 0);
  EXPECT_EQ(sub.references, 1);
}

TEST_F(Referrals, TenHopsAreFollowedTheEleventhIsRefused) {
  Outcome ten = search(ld_, "ou=a0,o=test", LDAP_SCOPE_BASE);
  EXPECT_EQ(ten.code, 0) << ten.text;
  EXPECT_EQ(ten.dns, std::vector<std::string>{"ou=a10,o=test"});

  // The tenth hop arrives at b10, whose answer names b11. That would be the eleventh hop, so it is
  // not made, and the URL refused is the one to be found in the text.
  Outcome eleven = search(ld_, "ou=b0,o=test", LDAP_SCOPE_BASE);
  EXPECT_EQ(eleven.code, LDAP_REFERRAL_LIMIT_EXCEEDED);
  EXPECT_TRUE(eleven.dns.empty());
  EXPECT_EQ(eleven.text.rfind("Referral:\n", 0), 0u) << eleven.text;
  EXPECT_NE(eleven.text.find("/ou=b11,o=test"), std::string::npos) << eleven.text;

  // The handle's connections and rows are all given back: a further search
  // on the same handle works.
  Outcome again = search(ld_, "ou=a0,o=test", LDAP_SCOPE_BASE);
  EXPECT_EQ(again.dns, std::vector<std::string>{"ou=a10,o=test"});
}

TEST_F(Referrals, SearchReferencesAreChasedIntoTheOneResult) {
  Outcome o = search(ld_, "ou=refs,o=test", LDAP_SCOPE_SUBTREE);
  EXPECT_EQ(o.code, 0) << o.text;
  // A reference that was chased is used up: its entries stand in the result and the reference
  // message does not. The order in which the two sources' entries arrive is not part of the test,
  // hence the sorting.
  EXPECT_EQ(o.references, 0);
  std::vector<std::string> want = {"ou=refs,o=test", "ou=local,ou=refs,o=test", "ou=policies,o=test",
                                   "cn=default,ou=policies,o=test"};
  std::sort(o.dns.begin(), o.dns.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(o.dns, want);
}

TEST_F(Referrals, AnUnreachableReferenceIsListedInTheResultText) {
  Outcome o = search(ld_, "ou=deadrefs,o=test", LDAP_SCOPE_SUBTREE);
  EXPECT_EQ(o.code, 0);
  std::sort(o.dns.begin(), o.dns.end());
  EXPECT_EQ(o.dns, (std::vector<std::string>{"ou=deadrefs,o=test", "ou=here,ou=deadrefs,o=test"}));
  const std::string url = "ldap://127.0.0.1:" + std::to_string(g_dead_port) + "/o=x";
  // A position of 0 means that the text begins with the heading and the URL. What the server may
  // have added to the URL is left open; only the closing line break is checked.
  EXPECT_EQ(o.text.rfind("Referral:\n" + url, 0), 0u) << o.text;
  EXPECT_EQ(o.text.back(), '\n');
}

TEST_F(Referrals, AReferralNoServerAnsweredIsAFailure) {
  // The whole operation was referred and nobody carried it out: that is not
  // an empty success.
  Outcome o = search(ld_, "ou=away,o=test", LDAP_SCOPE_BASE);
  EXPECT_EQ(o.rc, LDAP_REFERRAL);
  EXPECT_EQ(o.code, LDAP_REFERRAL);
  EXPECT_TRUE(o.dns.empty());
  const std::string url = "ldap://127.0.0.1:" + std::to_string(g_dead_port) + "/ou=away,o=x";
  EXPECT_EQ(o.text.rfind("Referral:\n" + url, 0), 0u) << o.text;
}

// One at a time, for the search's id or for any message: the entry the
// referral's server found, then the one result. A wait for any message
// still finds the search while its referral is being chased.
TEST_F(Referrals, OneMessageAtATimeSeesTheChildsMessages) {
  for (bool any : {false, true}) {
    SCOPED_TRACE(any);
    int id = -1;
    ASSERT_EQ(ldap_search_ext(ld_, "ou=a0,o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &id),
              0);
    std::vector<int> types;
    for (;;) {
      LDAPMessage* m = nullptr;
      timeval tv{10, 0};
      // A positive return is the type of the message, while 0 is a time-out and -1 an error, so
      // the assertion also keeps the loop from running on without a message.
      int rc = ldap_result(ld_, any ? -1 : id, 0, &tv, &m);
      ASSERT_GT(rc, 0);
      // The chased request goes out under a message id of its own, but the caller must see the id
      // it was given for the search.
      EXPECT_EQ(ldap_msgid(m), id);
      types.push_back(rc);
      bool last = is_last_msg(m);
      ldap_msgfree(m);
      if (last) break;
    }
    EXPECT_EQ(types, (std::vector<int>{LDAP_RES_SEARCH_ENTRY, LDAP_RES_SEARCH_RESULT}));
  }
}

// ---- scripted version 2 servers -------------------------------------------------

// Records the operation tags a scripted server received.
struct Ops {
  // The server's script adds tags while the test may be reading them, so both sides lock and get()
  // hands out a copy.
  std::mutex m;
  std::vector<int> ops;
  void add(int op) {
    std::lock_guard<std::mutex> g(m);
    ops.push_back(op);
  }
  std::vector<int> get() {
    std::lock_guard<std::mutex> g(m);
    return ops;
  }
};

// Answers binds with success and searches with one entry and success.
ScriptedServer::Script referral_server(Ops* ops, const std::string& dn) {
  // The script keeps only a pointer to the record, so the Ops object must be declared before the
  // server and thereby outlive it.
  return [ops, dn](const Request& r, ScriptedServer& s) {
    ops->add(r.op);
    if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
    if (r.op == 0x63) s.send(testpeer::entry(r.id, dn) + testpeer::done(r.id, 0));
  };
}

// Answers every search with a version 2 referral text naming the URLs.
ScriptedServer::Script referring_server(const std::string& urls) {
  return [urls](const Request& r, ScriptedServer& s) {
    // Version 2 has no referral field. The result code 9, partial results, says that URLs follow
    // in the error text, one on each line after "Referral:".
    if (r.op == 0x63) s.send(testpeer::done(r.id, 9, "", "Partial results and referral follow\nReferral:\n" + urls));
  };
}

std::string url_of(int port, const char* dn) { return "ldap://127.0.0.1:" + std::to_string(port) + "/" + dn; }

LDAP* open_at(int port, int version) {
  LDAP* ld = ldap_init(("127.0.0.1:" + std::to_string(port)).c_str(), 0);
  if (ld) ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  return ld;
}

TEST(V2Referrals, SecondServerIsUsedWhenTheFirstCannotBeReachedWithAnAnonymousBind) {
  Ops ops;
  ScriptedServer b(referral_server(&ops, "cn=from-b,o=y"));
  const int dead = testslapd::free_port();
  // The URLs of one version 2 text are alternatives. Nothing is listening on the first port, so
  // the chase moves on to the second, and the failure of the first leaves no trace in the result
  // code.
  ScriptedServer a(referring_server(url_of(dead, "o=x") + "\n" + url_of(b.port(), "o=y") + "\n"));
  LDAP* ld = open_at(a.port(), 2);
  ASSERT_NE(ld, nullptr);
  Outcome o = search(ld, "o=start", LDAP_SCOPE_SUBTREE);
  EXPECT_EQ(o.dns, std::vector<std::string>{"cn=from-b,o=y"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(ops.get(), (std::vector<int>{0x60, 0x63}));  // the version 2 anonymous bind first
  ldap_unbind(ld);
}

std::atomic<int> g_rebinds{0};
// The library calls this twice for a bind: first with freeit 0 to obtain the credentials, then
// with freeit set to give them back. Only the first kind is counted, and the strings come from
// strdup because free releases them.
int rebind(LDAP*, char** dn, char** pw, int* method, int freeit) {
  if (freeit) {
    std::free(*dn);
    std::free(*pw);
    return 0;
  }
  ++g_rebinds;
  *dn = strdup("cn=rebind,o=y");
  *pw = strdup("pw");
  *method = LDAP_AUTH_SIMPLE;
  return 0;
}

TEST(V3Referrals, CredentialsGoOnlyAsTheRebindFunctionSays) {
  for (bool with_proc : {false, true}) {
    Ops ops;
    ScriptedServer b(referral_server(&ops, "cn=b,o=y"));
    ScriptedServer a([&](const Request& r, ScriptedServer& s) {
      if (r.op == 0x60) s.send(testpeer::done(r.id, 0, "", "", 0x61));
      if (r.op != 0x63) return;
      BerElement* ber = fber_alloc();
      // Result code 10 is the version 3 referral, and the field under tag 0xa3 holds its list of
      // URLs.
      fber_printf_raw(ber, "{it{esst{s}}}", static_cast<long>(r.id), 0x65ul, 10L, "", "", 0xa3ul,
                      url_of(b.port(), "o=y").c_str());
      s.send(testpeer::take(ber));
    });
    LDAP* ld = open_at(a.port(), 3);
    // This bind goes to the first server alone. Were its credentials passed on, the second server
    // would record a bind (0x60) in the round without a rebind function too.
    ASSERT_EQ(ldap_simple_bind_s(ld, "cn=app,o=x", "app-secret"), 0);
    if (with_proc) ldap_set_option(ld, LDAP_OPT_REBIND_FN, reinterpret_cast<void*>(&rebind));
    g_rebinds = 0;
    Outcome o = search(ld, "o=x", LDAP_SCOPE_BASE);
    EXPECT_EQ(o.dns, std::vector<std::string>{"cn=b,o=y"});
    // Without a rebind function the referral server sees no bind at all.
    EXPECT_EQ(ops.get(), with_proc ? (std::vector<int>{0x60, 0x63}) : (std::vector<int>{0x63}));
    EXPECT_EQ(g_rebinds.load(), with_proc ? 1 : 0);
    ldap_unbind(ld);
  }
}

// Accepts connections and closes each as soon as something arrives.
class Dropper {
 public:
  Dropper() {
    fd_ = testpeer::listen_on_loopback(8, &port_);
    // The thread starts only once the listening socket is open. Its wait is cut into steps of 50
    // ms so that it notices stop_ soon, and a connection is counted before it is closed, so a
    // client that has seen the close is already in the count.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd pf{fd_, POLLIN, 0};
        if (poll(&pf, 1, 50) <= 0) continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++accepted_;
        char buf[256];
        pollfd pc{c, POLLIN, 0};
        // Waiting for the first bytes lets the client send its bind before the connection ends; a
        // silent client is dropped after 2 seconds. What the read returns does not matter, as the
        // close follows in any case.
        if (poll(&pc, 1, 2000) > 0 && read(c, buf, sizeof(buf)) < 0) {
        }
        close(c);
      }
    });
  }
  ~Dropper() {
    stop_ = true;
    // The thread polls and accepts on fd_, so it has to be finished before the descriptor is
    // closed.
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST(V2Referrals, AServerThatDropsTheBindIsTriedABoundedNumberOfTimes) {
  Dropper d;
  ScriptedServer a(referring_server(url_of(d.port(), "o=x") + "\n"));
  LDAP* ld = open_at(a.port(), 2);
  ASSERT_NE(ld, nullptr);
  Outcome o = search(ld, "o=start", LDAP_SCOPE_SUBTREE);
  EXPECT_TRUE(o.dns.empty());
  EXPECT_EQ(o.text, "Referral:\n" + url_of(d.port(), "o=x") + "\n");
  // Each attempt at the bind opens a new connection, so the number accepted is the number of
  // attempts. When they are used up, the URL is listed as not followed and the search ends.
  EXPECT_EQ(d.accepted(), kReferralBindRetries);
  ldap_unbind(ld);
}

// Threads of one handle chase referrals to a server that drops every bind:
// each gives up the connection its bind failed on while the others may have
// just found that same connection for their own chase.
TEST(V2Referrals, ThreadsGivingUpOneReferralConnectionLeaveItWholeForTheOthers) {
  Dropper d;
  ScriptedServer a(referring_server(url_of(d.port(), "o=x") + "\n"));
  LDAP* ld = open_at(a.port(), 2);
  ASSERT_NE(ld, nullptr);
  constexpr int kThreads = 4, kSearches = 4;
  // Counts the searches that ended with exactly the expected text, 4 threads with 4 searches each
  // making 16. A search disturbed by another thread giving up the shared connection would show as
  // a shortfall.
  std::atomic<int> listed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < kSearches; ++k)
        if (search(ld, "o=start", LDAP_SCOPE_SUBTREE).text == "Referral:\n" + url_of(d.port(), "o=x") + "\n") ++listed;
    });
  // The threads use the handle and the locals of this test by reference, so all must have ended
  // before the handle is unbound.
  for (auto& t : threads) t.join();
  EXPECT_EQ(listed.load(), kThreads * kSearches);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

}  // namespace
