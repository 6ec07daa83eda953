// What careless callers and hostile servers hand the library: control lists
// with holes, twins and impossible lengths, response controls that overrun
// their constructs or carry negative counts, URLs whose escapes hide a zero
// byte, configuration lines longer than the line buffer, and a referral
// server that keeps referring to itself.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPList.h"
#include "session/LDAPMessage.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_conf.h"
#include "session/ldap_filter.h"
#include "session/ldap_options.h"
#include "session/ldap_referral.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"
#include "session/ldap_vendor_controls.h"

namespace {

// A value-limit response value naming dn and no items.
std::string limit_response(const char* dn) {
  BerElement* ber = fber_alloc();
  EXPECT_EQ(fber_printf_raw(ber, "{s{}}", dn), 0);
  // The written bytes run from ber_buf up to ber_ptr. The string copies them before fber_free
  // takes the buffer away, so the result can be handed to ldap_create_control later.
  std::string bytes(ber->ber_buf, ber->ber_ptr);
  fber_free(ber);
  return bytes;
}

TEST(ControlLookup, ParsersPassOverControlsWithoutOidAndTakeTheFirstOfTwins) {
  // Stands first in both lists below, so a lookup has to step over a null OID before it can reach
  // anything else; comparing that OID as a string would read through a null pointer.
  LDAPControl no_oid{nullptr, {0, nullptr}, 1};
  const std::string first = limit_response("cn=first"), second = limit_response("cn=second");
  LDAPControl *a = nullptr, *b = nullptr;
  ASSERT_EQ(ldap_create_control(&a, LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE, first.size(), first.data(), 0), 0);
  ASSERT_EQ(ldap_create_control(&b, LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE, second.size(), second.data(), 0), 0);
  LDAPControl* list[] = {&no_oid, a, b, nullptr};
  LDAPLimitResponse* r = nullptr;
  ASSERT_EQ(ldap_parse_limit_num_values_response(nullptr, list, &r), 0);
  // Both twins decode without error, so the return value alone would not tell which was taken; the
  // DN does.
  EXPECT_STREQ(r->dn, "cn=first");
  ldap_free_limit_num_values_response(r);

  // Every parser looks a control up the same way.
  unsigned long size = 0;
  berval* cookie = nullptr;
  LDAPControl* holes[] = {&no_oid, nullptr};
  EXPECT_EQ(ldap_parse_limit_num_values_response(nullptr, holes, &r), 93);
  EXPECT_EQ(ldap_parse_page_control(nullptr, holes, &size, &cookie), 93);
  // The list holds a control whose own OID is null, and asking for a null OID must not count the
  // two as equal.
  EXPECT_EQ(ldap_find_control(list, nullptr), nullptr);
  // The two controls are freed one by one: the list is an array on the stack and no_oid was not
  // allocated, so ldap_controls_free must not be given either.
  ldap_control_free(a);
  ldap_control_free(b);
}

TEST(ControlLists, AListMergedIntoItselfIsRefused) {
  LDAPControl* a = nullptr;
  ASSERT_EQ(ldap_create_control(&a, "1.2.3", 1, "x", 0), 0);
  LDAPControl** list = nullptr;
  ASSERT_EQ(ldap_add_control_to_list(&list, a), 0);
  // Appending a list to itself would put the same control pointer in twice, or keep moving the
  // terminator the loop is looking for. Either way the list could no longer be freed once per
  // control.
  EXPECT_EQ(ldap_merge_control_lists(&list, list), LDAP_PARAM_ERROR);
  ASSERT_NE(list, nullptr);
  // The refusal leaves the list as it was, with the one control and its terminator, and the caller
  // still owns it.
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], nullptr);
  ldap_controls_free(list);  // each control freed once
}

TEST(ResponseControls, AnElementRunningPastItsConstructIsRefused) {
  // In the first case the control's sequence claims 2 bytes, which is just the OID's header 04 04,
  // so the 4 bytes of "1.23" lie outside it though still inside the list. In the second the list
  // claims 2 bytes, just the header 30 05, and the 5 bytes of the control lie outside. The
  // literals are split after \x04 because a hex escape would otherwise swallow the digit that
  // follows.
  const std::string cases[] = {
      std::string("\xA0\x08\x30\x02\x04\x04" "1.23", 10),  // the control is shorter than its OID
      std::string("\xA0\x02\x30\x05\x04\x03" "1.2", 9),    // the list is shorter than its control
  };
  // The handler holds a reference to this string, so it is declared ahead of the server and
  // destroyed after it. The loop changes it between searches, when no request is waiting for an
  // answer.
  std::string controls;
  testpeer::ScriptedServer server([&](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op != 0x63) return;
    // A search result done {0, "", ""} with the case's controls behind it.
    const std::string body = std::string("\x02\x01", 2) + static_cast<char>(r.id) +
                             std::string("\x65\x07\x0A\x01\x00\x04\x00\x04\x00", 9) + controls;
    // One byte holds the length, which is valid BER up to 127. Here the body is 3 bytes of message
    // id, 9 of result and 10 or 9 of controls, so 22 or 21. The id is also written as one byte and
    // must stay as small.
    s.send("\x30" + std::string(1, static_cast<char>(body.size())) + body);
  });
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_NE(ld, nullptr);
  int v3 = 3;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
  for (const std::string& c : cases) {
    controls = c;
    LDAPMessage* res = nullptr;
    // The return code is left aside: what counts is that the message is handed out and that its
    // controls are refused when it is parsed.
    ldap_search_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res);
    ASSERT_NE(res, nullptr);
    int code = -1;
    // Starts as a pointer that is not null, so the null expected below shows that the failing call
    // cleared it and did not just leave it alone.
    LDAPControl** got = reinterpret_cast<LDAPControl**>(1);
    EXPECT_EQ(ldap_parse_result(ld, res, &code, nullptr, nullptr, nullptr, &got, 1), LDAP_DECODING_ERROR)
        << c.size();
    EXPECT_EQ(got, nullptr);
  }
  ldap_unbind(ld);
}

TEST(ResponseControls, CountsAndCodesAreNeverNegativeAndACookieIsAString) {
  // The lengths in these values are right and one field is wrong in each, so a refusal can come
  // from that field alone. Integers are two's complement: the byte FB is 251 - 256 = -5, which
  // would turn into a huge count if it were stored in an unsigned long. Sizes are passed to
  // std::string because some values contain zero bytes, where a plain C string would end.
  struct Case {
    const char* oid;
    std::string value;
  } cases[] = {
      {LDAP_CONTROL_PAGEDRESULTS, std::string("\x30\x06\x02\x01\xFB\x04\x01" "c", 8)},  // size -5
      {LDAP_CONTROL_PAGEDRESULTS, std::string("\x30\x06\x02\x01\x05\x02\x01\x07", 8)},  // an INTEGER cookie
      {LDAP_CONTROL_VLVRESPONSE, std::string("\x30\x09\x02\x01\xFF\x02\x01\x05\x0A\x01\x00", 11)},  // target -1
      {LDAP_CONTROL_VLVRESPONSE, std::string("\x30\x09\x02\x01\x01\x02\x01\x80\x0A\x01\x00", 11)},  // count -128
      {LDAP_CONTROL_VLVRESPONSE, std::string("\x30\x09\x02\x01\x01\x02\x01\x05\x0A\x01\xFE", 11)},  // result -2
      {LDAP_CONTROL_SORTRESPONSE, std::string("\x30\x03\x0A\x01\xFF", 5)},  // result -1
  };
  for (const Case& c : cases) {
    LDAPControl* ctrl = nullptr;
    ASSERT_EQ(ldap_create_control(&ctrl, c.oid, c.value.size(), c.value.data(), 0), 0);
    LDAPControl* list[] = {ctrl, nullptr};
    unsigned long a = 7, b = 7;
    berval* cookie = nullptr;
    int result = 0;
    // The OID picks the parser, and what is neither a page nor a VLV response goes to the sort
    // parser. A new kind of control in the table needs its own branch here.
    int rc = std::strcmp(c.oid, LDAP_CONTROL_PAGEDRESULTS) == 0 ? ldap_parse_page_control(nullptr, list, &a, &cookie)
             : std::strcmp(c.oid, LDAP_CONTROL_VLVRESPONSE) == 0
                 ? ldap_parse_vlv_control(nullptr, list, &a, &b, &cookie, &result)
                 : ldap_parse_sort_control(nullptr, list, &a, nullptr);
    EXPECT_EQ(rc, LDAP_DECODING_ERROR) << c.oid << " " << c.value.size();
    // The first case has a valid cookie "c" behind the bad size, so a cookie must not come out of
    // a value that is refused. The sort parser is not given the pointer, and there the check holds
    // by itself.
    EXPECT_EQ(cookie, nullptr);
    ldap_control_free(ctrl);
  }
}

// A server's control value is its one sequence and nothing more: a cookie
// put behind the paged-results sequence would otherwise be dropped and the
// page read as the last, a count behind the entry-change sequence lost.
TEST(ResponseControls, AValueHoldsItsSequenceAndNothingMore) {
  // Extra bytes are tried both behind the sequence and inside it after its last known element. In
  // the first value the length 3 covers just the INTEGER 5, and the 4 bytes of the cookie follow
  // outside. In the second the length 9 covers the INTEGER and two strings of 3 bytes each, one
  // string too many.
  struct Case {
    const char* oid;
    std::string value;
  } cases[] = {
      {LDAP_CONTROL_PAGEDRESULTS, std::string("\x30\x03\x02\x01\x05\x04\x02" "ck", 9)},  // cookie behind
      {LDAP_CONTROL_PAGEDRESULTS, std::string("\x30\x09\x02\x01\x05\x04\x01" "c\x04\x01" "d", 11)},  // two
      {LDAP_CONTROL_PAGEDRESULTS, std::string("\x30\x05\x02\x01\x05\x04\x00\x00\x00", 9)},  // zeros behind
      {LDAP_CONTROL_SORTRESPONSE, std::string("\x30\x03\x0A\x01\x00\x80\x02" "cn", 9)},
      {LDAP_CONTROL_SORTRESPONSE, std::string("\x30\x09\x0A\x01\x00\x80\x02" "cn\x05\x00", 11)},
      {LDAP_CONTROL_VLVRESPONSE, std::string("\x30\x09\x02\x01\x01\x02\x01\x05\x0A\x01\x00\x04\x01" "c", 14)},
      {LDAP_CONTROL_VLVRESPONSE,  // a context id that is no string
       std::string("\x30\x0C\x02\x01\x01\x02\x01\x05\x0A\x01\x00\x02\x01\x07", 14)},
      {LDAP_CONTROL_ENTRYCHANGE, std::string("\x30\x03\x0A\x01\x01\x02\x01\x05", 8)},  // number behind
      {LDAP_CONTROL_ENTRYCHANGE, std::string("\x30\x09\x0A\x01\x01\x02\x01\x05\x02\x01\x06", 11)},
      {LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE, std::string("\x30\x04\x04\x00\x30\x00\x04\x00", 8)},
      {LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE,  // an item with a third number
       std::string("\x30\x12\x04\x00\x30\x0E\x30\x0C\x04\x01" "a\x02\x01\x01\x02\x01\x02\x02\x01\x03", 20)},
  };
  for (const Case& c : cases) {
    LDAPControl* ctrl = nullptr;
    ASSERT_EQ(ldap_create_control(&ctrl, c.oid, c.value.size(), c.value.data(), 0), 0);
    LDAPControl* list[] = {ctrl, nullptr};
    unsigned long a = 7, b = 7;
    berval* cookie = nullptr;
    char* text = nullptr;
    int x = 0, has = 0;
    long number = 0;
    LDAPLimitResponse* limits = nullptr;
    int rc = -1;
    // The last branch takes whatever the others did not, here the value-limit response, so a case
    // with another OID needs a branch before it.
    if (std::strcmp(c.oid, LDAP_CONTROL_PAGEDRESULTS) == 0) rc = ldap_parse_page_control(nullptr, list, &a, &cookie);
    else if (std::strcmp(c.oid, LDAP_CONTROL_SORTRESPONSE) == 0) rc = ldap_parse_sort_control(nullptr, list, &a, &text);
    else if (std::strcmp(c.oid, LDAP_CONTROL_VLVRESPONSE) == 0)
      rc = ldap_parse_vlv_control(nullptr, list, &a, &b, &cookie, &x);
    else if (std::strcmp(c.oid, LDAP_CONTROL_ENTRYCHANGE) == 0)
      rc = ldap_parse_entrychange_control(nullptr, list, &x, &text, &has, &number);
    else
      rc = ldap_parse_limit_num_values_response(nullptr, list, &limits);
    EXPECT_EQ(rc, LDAP_DECODING_ERROR) << c.oid << " " << c.value.size();
    // A parser gets just some of these variables; the rest keep their starting null or 0. That
    // lets the same checks run for every case, and a refused value must leave nothing behind that
    // the caller would have to free.
    EXPECT_EQ(cookie, nullptr) << c.oid;
    EXPECT_EQ(text, nullptr) << c.oid;
    EXPECT_EQ(has, 0) << c.oid;
    EXPECT_EQ(limits, nullptr) << c.oid;
    ldap_control_free(ctrl);
  }
  // The same values without what follows read as before.
  const std::string page("\x30\x07\x02\x01\x05\x04\x02" "ck", 9);
  LDAPControl* ctrl = nullptr;
  ASSERT_EQ(ldap_create_control(&ctrl, LDAP_CONTROL_PAGEDRESULTS, page.size(), page.data(), 0), 0);
  LDAPControl* list[] = {ctrl, nullptr};
  unsigned long size = 0;
  berval* cookie = nullptr;
  // The length is now 7, 3 bytes for the INTEGER and 4 for the cookie, where the first case above
  // had 3. The bytes are otherwise the same, so the refusal there was due to where the cookie
  // stood.
  ASSERT_EQ(ldap_parse_page_control(nullptr, list, &size, &cookie), 0);
  EXPECT_EQ(size, 5u);
  ASSERT_NE(cookie, nullptr);
  EXPECT_EQ(std::string(cookie->bv_val, cookie->bv_len), "ck");
  // The parser hands the cookie over to its caller, who frees it apart from the control.
  ber_bvfree(cookie);
  ldap_control_free(ctrl);
  // A previous DN sent with an added entry is passed over; its change
  // number is still read.
  const std::string change("\x30\x0B\x0A\x01\x01\x04\x03o=a\x02\x01\x05", 13);
  ASSERT_EQ(ldap_create_control(&ctrl, LDAP_CONTROL_ENTRYCHANGE, change.size(), change.data(), 0), 0);
  // The list still points at the control freed above and has to take the new one before it is
  // parsed.
  list[0] = ctrl;
  int type = 0, has = 0;
  long number = 0;
  char* prev = nullptr;
  EXPECT_EQ(ldap_parse_entrychange_control(nullptr, list, &type, &prev, &has, &number), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(prev, nullptr);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(number, 5);
  ldap_control_free(ctrl);
}

TEST(ResponseControls, AFailedEntryChangeParseHandsNothingOut) {
  // modDN with previous DN "o=a" and a change number too long to read.
  const std::string value("\x30\x0F\x0A\x01\x08\x04\x03o=a\x02\x05\x01\x00\x00\x00\x00", 17);
  // The DN stands in front of the number, so a parser reading in order already has "o=a" when the
  // number fails. It must release that copy itself, since a caller seeing an error will not look
  // for one. The number takes 5 bytes, 01 00 00 00 00, which is 2 to the power 32.
  LDAPControl* ctrl = nullptr;
  ASSERT_EQ(ldap_create_control(&ctrl, LDAP_CONTROL_ENTRYCHANGE, value.size(), value.data(), 0), 0);
  LDAPControl* list[] = {ctrl, nullptr};
  int type = 0, has = 0;
  long number = 0;
  char* prev = nullptr;
  EXPECT_EQ(ldap_parse_entrychange_control(nullptr, list, &type, &prev, &has, &number), LDAP_DECODING_ERROR);
  EXPECT_EQ(prev, nullptr);
  EXPECT_EQ(has, 0);
  ldap_control_free(ctrl);
}

TEST(ControlLookup, ReferralDropsEveryPageControlOfTheRequest) {
  LDAP* ld = ldap_init("127.0.0.1", 389);
  ASSERT_NE(ld, nullptr);
  LDAPControl *p1 = nullptr, *p2 = nullptr, *other = nullptr;
  ASSERT_EQ(ldap_create_control(&p1, LDAP_CONTROL_PAGEDRESULTS, 3, "abc", 0), 0);
  ASSERT_EQ(ldap_create_control(&p2, LDAP_CONTROL_PAGEDRESULTS, 3, "def", 1), 0);
  ASSERT_EQ(ldap_create_control(&other, "1.2.3.4", 0, nullptr, 1), 0);
  // The page controls stand first and last with another between them, and one is critical while
  // the other is not. Dropping just the first match, or going by the critical flag, would leave
  // one of them in the result.
  LDAPControl* ctrls[] = {p1, other, p2, nullptr};
  BerElement* req = ldap_alloc_ber(ld, 0);
  char attr[] = "cn";
  char* attrs[] = {attr, nullptr};
  // Two constructs stay open after this call, the message and the search request inside it. The
  // calls that follow write into them, so their order is the order on the wire.
  ASSERT_EQ(fber_printf(req, "{it{seeiib", 7L, 0x63ul, "o=orig", 1L, 0L, 5L, 6L, 0), 0);
  ASSERT_EQ(put_filter(req, "(cn=orig)", 0), 0);
  // The first closing brace ends the attribute list and the second the search request. The
  // controls come next because they belong to the message and not to the search.
  ASSERT_EQ(fber_printf(req, "{v}}", attrs), 0);
  ASSERT_EQ(put_ctrls_into_ber(req, ctrls), 0);
  ASSERT_EQ(fber_printf(req, "}"), 0);

  LDAPURLDesc* lud = nullptr;
  ASSERT_EQ(ldap_url_parse_internal("ldap://h:1/ou=new", &lud), 0);
  BerElement* out = re_encode_request(lud, ld, req, 42);
  ASSERT_NE(out, nullptr);
  // A view of the new request without a copy: it points into out's buffer, so out is freed after
  // the reader.
  berval bv{static_cast<unsigned long>(out->ber_ptr - out->ber_buf), out->ber_buf};
  BerElement* in = fber_init2(&bv);
  long id = 0;
  // Opens the message and reads past its id, which leaves the reader at the search request.
  ASSERT_NE(fber_scanf(in, "{i", &id), -1);
  ASSERT_EQ(fber_skip_element(in), 0);  // the search request
  LDAPControl** sent = nullptr;
  ASSERT_EQ(get_ctrls_from_ber(in, &sent), 0);
  std::vector<std::string> oids;
  for (LDAPControl** c = sent; c && *c; ++c) oids.emplace_back((*c)->ldctl_oid);
  // Comparing the whole list shows both that no page control is left and that the other control
  // came through once.
  EXPECT_EQ(oids, std::vector<std::string>{"1.2.3.4"});
  ldap_controls_free(sent);
  fber_free(in);
  fber_free(out);
  ldap_free_urldesc(lud);
  fber_free(req);
  ldap_control_free(p1);
  ldap_control_free(p2);
  ldap_control_free(other);
  ldap_unbind(ld);
}

TEST(UrlEscapes, AZeroByteInAnyPartRefusesTheUrl) {
  // The zero byte is put in turn into the host, the DN, an attribute, the filter, and a DN in the
  // <URL:...> form. Decoded into a C string it would cut the text short: "cn=a%00,o=trusted" would
  // be read as "cn=a".
  for (const char* url : {"ldap://ev%00il.example/o=x", "ldap://h/cn=a%00,o=trusted", "ldap://h/o=x?cn%00x,sn?sub",
                          "ldap://h/o=x??sub?(cn=a)%00(cn=*)", "<URL:ldaps://h/o=x%00>"}) {
    LDAPURLDesc* d = reinterpret_cast<LDAPURLDesc*>(1);
    EXPECT_EQ(ldap_url_parse(url, &d), 21) << url;
    EXPECT_EQ(d, nullptr) << url;
  }
  // Other escapes still give their bytes; an incomplete one stays as written.
  LDAPURLDesc* d = nullptr;
  // The URL is split before its escapes are decoded. "%2C" in the DN gives a comma and "%01" the
  // byte 1, while "%4" has one digit before the question mark and stays as text. In the attributes
  // "%2C" is one name consisting of a comma, not a separator between two empty names.
  ASSERT_EQ(ldap_url_parse("ldap://h/cn=a%2Cb%01%4?%2C", &d), 0);
  EXPECT_STREQ(d->lud_dn, "cn=a,b\x01%4");
  ASSERT_NE(d->lud_attrs, nullptr);
  EXPECT_STREQ(d->lud_attrs[0], ",");
  ldap_free_urldesc(d);
  // A handle is not made for a host the URL cuts short.
  EXPECT_EQ(ldap_init("ldap://ev%00il.example:389/", 0), nullptr);
}

// Entries ldap_process_conf_data keeps for the text, as "t1 t2 t3" each.
std::vector<std::string> conf_entries(std::string text) {
  // The stream reads from text's own buffer, which is why text is a copy that stays alive until
  // fclose.
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  EXPECT_NE(f, nullptr);
  LDAPList list{};
  EXPECT_EQ(ldap_process_conf_data(f, &list), 0);
  std::fclose(f);
  std::vector<std::string> out;
  for (LDAPListNode* n = list.first; n; n = n->next) {
    const auto* e = static_cast<const LDAPConfEntry*>(n->data);
    out.push_back(std::string(e->t[0]) + " " + e->t[1] + " " + e->t[2]);
  }
  // The strings in out are copies, so the entries they came from can go.
  ldap_list_clear(&list);
  return out;
}

// The tail is itself a well-formed plugin entry. If a reader took the rest of an overlong line for
// a new line, EXTERNAL would turn up among the entries, and a comment could name a library to
// load.
TEST(ConfLines, TheRestOfALongLineIsNoLineOfItsOwn) {
  const std::string tail = " plugin sasl EXTERNAL /tmp/elsewhere.so init\n";
  const std::string ok = "plugin sasl PLAIN /lib/p.so init\n";
  // A long comment, a long entry and a long line without end: the tails are
  // dropped, the lines around them are read.
  EXPECT_EQ(conf_entries("#" + std::string(600, 'c') + tail + ok), std::vector<std::string>{"plugin sasl PLAIN"});
  // The long entry itself is kept, since its leading fields come before the cut; what follows in
  // the same line is not.
  EXPECT_EQ(conf_entries("plugin sasl GSSAPI /lib/g.so init " + std::string(600, 'a') + tail + ok),
            (std::vector<std::string>{"plugin sasl GSSAPI", "plugin sasl PLAIN"}));
  // The final newline is cut off here, so skipping the rest of the line has to stop at the end of
  // the file as well.
  EXPECT_EQ(conf_entries(ok + "#" + std::string(2000, 'c') + tail.substr(0, tail.size() - 1)),
            std::vector<std::string>{"plugin sasl PLAIN"});
}

// A server that answers every search with a reference to the given port.
void refer_to(const testpeer::Request& r, testpeer::ScriptedServer& s, int port) {
  if (r.op != 0x63) return;
  // The reference comes ahead of the final result, and that result reports success. The client
  // therefore learns of the other server from this message alone.
  s.send(testpeer::reference(r.id, "ldap://127.0.0.1:" + std::to_string(port) + "/o=loop"));
  s.send(testpeer::done(r.id, 0));
}

// pthread_create passes a single pointer, so the handle going in and the result coming out travel
// together.
struct LoopSearch {
  LDAP* ld;
  int rc;
};

TEST(ReferralLoop, AServerReferringToItselfIsGivenUpWhateverTheHopLimit) {
  using testpeer::ScriptedServer;
  // The handler needs the port of the very server it is being given to, which is known only after
  // construction. It reads the variable at each request, and the port is stored before the first
  // search is sent.
  std::atomic<int> loop_port{0};
  ScriptedServer loop([&](const testpeer::Request& r, ScriptedServer& s) { refer_to(r, s, loop_port.load()); });
  loop_port = loop.port();
  // The search starts at a server of its own, so each request that loop counts is a followed
  // referral and not the caller's own search.
  ScriptedServer first([&](const testpeer::Request& r, ScriptedServer& s) { refer_to(r, s, loop_port.load()); });
  LDAP* ld = ldap_init("127.0.0.1", first.port());
  ASSERT_NE(ld, nullptr);
  // The hop limit is set far too high to end the chase, which leaves the library's fixed ceiling,
  // kReferralDepthMax, to do it.
  int v3 = 3, hops = 100000;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_REFHOPLIMIT, &hops), 0);

  // Callers search on threads with modest stacks: every level of the chase
  // must fit into one.
  LoopSearch job{ld, -1};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<LoopSearch*>(p);
                  LDAPMessage* res = nullptr;
                  j->rc = ldap_search_s(j->ld, "o=x", LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0, &res);
                  ldap_msgfree(res);
                  return nullptr;
                },
                &job),
            0);
  // job lives on this stack and the thread writes its rc, so the join has to come before the
  // result is read and before this function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.rc, LDAP_REFERRAL_LIMIT_EXCEEDED);
  EXPECT_EQ(loop.requests(), kReferralDepthMax);
  ldap_unbind(ld);
}

TEST(CallerControls, AControlThatCannotBeWrittenStopsTheRequestBeforeItIsSent) {
  testpeer::ScriptedServer server([](const testpeer::Request& r, testpeer::ScriptedServer& s) {
    if (r.op == 0x63) s.send(testpeer::done(r.id, 0));
  });
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_NE(ld, nullptr);
  int v3 = 3;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3), 0);
  char ab[] = "ab";
  // Stands in front of the bad control in each list, so a writer that goes control by control
  // already has bytes in the buffer when it meets the bad one. The check on ber_ptr then shows
  // that these were taken back.
  LDAPControl fine{const_cast<char*>("1.2.3"), {2, ab}, 0};
  LDAPControl bad[] = {
      {nullptr, {0, nullptr}, 0},                      // no object identifier
      {const_cast<char*>("1.2.4"), {~0ul, ab}, 1},     // a length of -1
      {const_cast<char*>("1.2.5"), {5, nullptr}, 0},  // a length without data
  };
  for (LDAPControl& b : bad) {
    LDAPControl* list[] = {&fine, &b, nullptr};
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_search_ext_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, list, nullptr, nullptr, 0,
                                &res),
              LDAP_ENCODING_ERROR);
    EXPECT_EQ(res, nullptr);
    BerElement* ber = fber_alloc();
    EXPECT_EQ(put_ctrls_into_ber(ber, list), LDAP_ENCODING_ERROR);
    EXPECT_EQ(ber->ber_ptr, ber->ber_buf);  // nothing half written
    fber_free(ber);
  }
  // Counted over all three bad lists: the error is found while the request is being built, before
  // anything reaches the server.
  EXPECT_EQ(server.requests(), 0);
  // The same good control alone now goes through on the same handle, so the refusals came from the
  // bad ones and did no harm to the session.
  LDAPControl* good[] = {&fine, nullptr};
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_ext_s(ld, "o=x", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, good, nullptr, nullptr, 0, &res),
            0);
  ldap_msgfree(res);
  EXPECT_EQ(server.requests(), 1);
  ldap_unbind(ld);

  // The builders take the same care with the values they are given.
  LDAPControl* c = reinterpret_cast<LDAPControl*>(1);
  // c starts out as a pointer that is not null and is not reset between the calls, so the null
  // expected at the end shows that it was cleared on refusal.
  EXPECT_EQ(ldap_create_control(&c, "1.2", ~0ul, ab, 0), LDAP_PARAM_ERROR);
  // The two ways a berval can lie about its data: a length of -1, which becomes the largest
  // unsigned long, and a length of 3 with no data to read.
  berval minus_one{~0ul, ab}, no_data{3, nullptr};
  EXPECT_EQ(ldap_create_page_control(nullptr, 10, &minus_one, 'T', &c), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_create_group_control(nullptr, &no_data, &c), LDAP_PARAM_ERROR);
  LDAPVirtualList vl{1, 1, nullptr, 1, 10, &minus_one};
  EXPECT_EQ(ldap_create_vlv_control(nullptr, &vl, &c), LDAP_PARAM_ERROR);
  EXPECT_EQ(c, nullptr);
}

}  // namespace
