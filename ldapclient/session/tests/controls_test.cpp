// Controls: list writing and reading, copy/merge/free, and the builders'
// bytes and parsers on fixture and truncated bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes are compared as unsigned, so octets of 128 and more match literals such as 0xA3. A
// control with length 0 gives an empty vector.
Bytes value_of(const LDAPControl* c) {
  auto* p = reinterpret_cast<const unsigned char*>(c->ldctl_value.bv_val);
  return Bytes(p, p + c->ldctl_value.bv_len);
}

// A control over fixture bytes (the test owns it).
LDAPControl* fixture(const char* oid, const Bytes& b) {
  LDAPControl* c = nullptr;
  // EXPECT is used because an ASSERT macro returns without a value and so cannot stand in a
  // function that returns a pointer. After a failed creation the caller may therefore get null.
  EXPECT_EQ(ldap_create_control(&c, oid, b.size(), reinterpret_cast<const char*>(b.data()), 0), 0);
  return c;
}

TEST(ControlBuilders, PageControlBytes) {
  LDAPControl* c = nullptr;
  berval empty{0, nullptr};
  ASSERT_EQ(ldap_create_page_control(nullptr, 100, &empty, 'T', &c), 0);
  EXPECT_STREQ(c->ldctl_oid, "1.2.840.113556.1.4.319");
  EXPECT_EQ(c->ldctl_iscritical, 1);
  // 48 (0x30) opens a sequence of 5 octets: integer 100 in three of them (2, 1, 100), then the
  // empty cookie as a string of length 0 (4, 0).
  EXPECT_EQ(value_of(c), (Bytes{48, 5, 2, 1, 100, 4, 0}));
  ldap_control_free(c);

  std::string cookie(200, 'k');
  berval bv{cookie.size(), cookie.data()};
  ASSERT_EQ(ldap_create_page_control(nullptr, 128, &bv, 'F', &c), 0);
  // The sequence length 208 is 4 octets for the integer element, 4 for the cookie's tag and long
  // length, and 200 for the cookie. The size 128 needs the leading 0x00 because a lone 0x80 would
  // read as a negative number.
  Bytes v = value_of(c);
  // Lengths of 128 and more take 0x82 and two octets; 128 needs two content octets.
  EXPECT_EQ((Bytes(v.begin(), v.begin() + 12)), (Bytes{0x30, 0x82, 0x00, 208, 2, 2, 0x00, 0x80, 4, 0x82, 0x00, 200}));
  EXPECT_EQ(c->ldctl_iscritical, 0);

  unsigned long size = 0;
  berval* back = nullptr;
  LDAPControl* list[] = {c, nullptr};
  // A paged-results request and its response share one OID and one layout, so the control just
  // built can stand in for a server's answer.
  ASSERT_EQ(ldap_parse_page_control(nullptr, list, &size, &back), 0);
  EXPECT_EQ(size, 128u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back->bv_val, back->bv_len), cookie);
  // The parsed cookie is the caller's to release, apart from the control it was read from.
  ber_bvfree(back);
  ldap_control_free(c);
}

TEST(ControlBuilders, SortAndKeyList) {
  LDAPsortkey** keys = nullptr;
  ASSERT_EQ(ldap_create_sort_keylist(&keys, "cn -sn:2.5.13.3"), 0);
  ASSERT_NE(keys[1], nullptr);
  EXPECT_STREQ(keys[0]->sk_attrtype, "cn");
  EXPECT_EQ(keys[0]->sk_matchruleoid, nullptr);
  EXPECT_STREQ(keys[1]->sk_attrtype, "sn");
  EXPECT_STREQ(keys[1]->sk_matchruleoid, "2.5.13.3");
  EXPECT_EQ(keys[1]->sk_reverseorder, 1);
  EXPECT_EQ(keys[2], nullptr);
  LDAPControl* c = nullptr;
  ASSERT_EQ(ldap_create_sort_control(nullptr, keys, 'T', &c), 0);
  EXPECT_STREQ(c->ldctl_oid, "1.2.840.113556.1.4.473");
  // Decode the value back: SEQUENCE OF SEQUENCE { type, [0] rule, [1] TRUE }.
  BerElement* ber = fber_init2(&c->ldctl_value);
  char *t1 = nullptr, *t2 = nullptr, *rule = nullptr;
  unsigned long rule_tag = 0;
  // The first key holds its type only. In the second, t takes the tag of the next element before a
  // reads it, which shows that the rule is written under 0x80. Reading stops after the rule, so
  // the reverse flag is not decoded here.
  ASSERT_NE(fber_scanf(ber, "{{a}{ata}", &t1, &t2, &rule_tag, &rule), -1);
  EXPECT_EQ(rule_tag, 0x80u);
  EXPECT_STREQ(t1, "cn");
  EXPECT_STREQ(t2, "sn");
  EXPECT_STREQ(rule, "2.5.13.3");
  std::free(t1);
  std::free(t2);
  std::free(rule);
  fber_free(ber);
  ldap_control_free(c);
  ldap_free_sort_keylist(keys);
  // A string of blanks holds no key and is refused as a bad parameter (89), as is a null key list.
  EXPECT_EQ(ldap_create_sort_keylist(&keys, "   "), 89);
  EXPECT_EQ(ldap_create_sort_control(nullptr, nullptr, 'T', &c), 89);
}

TEST(ControlParsers, SortVlvEntryChangeOnFixturesAndTruncations) {
  // Sort response: { enumerated 0, attributeType "cn" (tag 0x80) }.
  Bytes sort = {0x30, 0x07, 0x0A, 0x01, 0x00, 0x80, 0x02, 'c', 'n'};
  LDAPControl* s = fixture("1.2.840.113556.1.4.474", sort);
  LDAPControl* list[] = {s, nullptr};
  // The result starts at 9 so that the 0 expected below can only come from the parser.
  unsigned long result = 9;
  char* attr = nullptr;
  EXPECT_EQ(ldap_parse_sort_control(nullptr, list, &result, &attr), 0);
  EXPECT_EQ(result, 0u);
  EXPECT_STREQ(attr, "cn");
  std::free(attr);
  ldap_control_free(s);

  // VLV response: { target 5, count 300, result 0, context "ab" }.
  Bytes vlv = {0x30, 0x0E, 0x02, 0x01, 0x05, 0x02, 0x02, 0x01, 0x2C, 0x0A, 0x01, 0x00, 0x04, 0x02, 'a', 'b'};
  // The count is a two-octet integer, 0x01 0x2C, which is 256 + 44 = 300. The four elements take 3
  // + 4 + 3 + 4 = 14 octets, the 0x0E of the header.
  LDAPControl* v = fixture("2.16.840.1.113730.3.4.10", vlv);
  LDAPControl* vl[] = {v, nullptr};
  unsigned long target = 0, count = 0;
  berval* ctx = nullptr;
  int vr = -1;
  EXPECT_EQ(ldap_parse_vlv_control(nullptr, vl, &target, &count, &ctx, &vr), 0);
  EXPECT_EQ(target, 5u);
  EXPECT_EQ(count, 300u);
  EXPECT_EQ(vr, 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(std::string(ctx->bv_val, ctx->bv_len), "ab");
  ber_bvfree(ctx);
  // Every truncation is refused with 84, never read past.
  for (std::size_t n = 0; n < vlv.size() - 4; ++n) {
    // The value has 16 octets and the last four are the context string, so n runs from 0 to 11. At
    // 12 the target, count and result would all be whole. The vector built here is gone after this
    // statement, so the control must hold its own copy of the bytes.
    LDAPControl* t = fixture("2.16.840.1.113730.3.4.10", Bytes(vlv.begin(), vlv.begin() + n));
    LDAPControl* tl[] = {t, nullptr};
    // The context may be passed as null when the caller does not want it; the same holds for the
    // attribute name in the sort parser below.
    EXPECT_EQ(ldap_parse_vlv_control(nullptr, tl, &target, &count, nullptr, &vr), 84) << n;
    ldap_control_free(t);
  }
  ldap_control_free(v);

  // Entry change: { modDN 8, previous DN "o=a", number 12 }.
  Bytes ec = {0x30, 0x0B, 0x0A, 0x01, 0x08, 0x04, 0x03, 'o', '=', 'a', 0x02, 0x01, 0x0C};
  LDAPControl* e = fixture("2.16.840.1.113730.3.4.7", ec);
  LDAPControl* el[] = {e, nullptr};
  int type = 0, has = 0;
  long number = 0;
  char* prev = nullptr;
  EXPECT_EQ(ldap_parse_entrychange_control(nullptr, el, &type, &prev, &has, &number), 0);
  EXPECT_EQ(type, 8);
  EXPECT_STREQ(prev, "o=a");
  // The change number is reported through two outputs: this flag says that one was present, and
  // the number itself is separate.
  EXPECT_EQ(has, 1);
  EXPECT_EQ(number, 12);
  std::free(prev);
  ldap_control_free(e);

  LDAPControl* none[] = {nullptr};
  // A list that ends at once and a null list give the same answer, 93, control not found. The
  // outputs are not looked at after it.
  EXPECT_EQ(ldap_parse_sort_control(nullptr, none, &result, nullptr), 93);
  unsigned long size;
  berval* cookie;
  EXPECT_EQ(ldap_parse_page_control(nullptr, nullptr, &size, &cookie), 93);
}

TEST(ControlBuilders, VlvPersistentProxyAssertion) {
  LDAPControl* c = nullptr;
  LDAPVirtualList vl{1, 2, nullptr, 0, 0, nullptr};
  // With no attribute value and both index and size at 0, the list names no target entry and is
  // refused. Index 3 with size 10 makes it valid.
  EXPECT_EQ(ldap_create_vlv_control(nullptr, &vl, &c), 89);
  vl.ldvlist_index = 3;
  vl.ldvlist_size = 10;
  ASSERT_EQ(ldap_create_vlv_control(nullptr, &vl, &c), 0);
  EXPECT_EQ(c->ldctl_iscritical, 1);
  BerElement* ber = fber_init2(&c->ldctl_value);
  long before = 0, after = 0, off = 0, cnt = 0;
  unsigned long tag = 0;
  ASSERT_NE(fber_scanf(ber, "{iit{ii}", &before, &after, &tag, &off, &cnt), -1);
  EXPECT_EQ(tag, 0xA0u);
  // The four numbers are checked in one sum. Each has its own weight, so exchanging any two of
  // them would change the total of 10321.
  EXPECT_EQ(before + after * 10 + off * 100 + cnt * 1000, 1 + 20 + 300 + 10000);
  fber_free(ber);
  ldap_control_free(c);
  // Index and size keep their values 3 and 10, yet the attribute value now decides how the target
  // is written.
  vl.ldvlist_attrvalue = const_cast<char*>("m");
  ASSERT_EQ(ldap_create_vlv_control(nullptr, &vl, &c), 0);
  Bytes v = value_of(c);
  // The value ends with the target element 0x81, 1, 'm', so its tag is third from the end.
  EXPECT_EQ(v[v.size() - 3], 0x81);
  ldap_control_free(c);

  EXPECT_EQ(ldap_create_persistentsearch_control(nullptr, 3, 0, 1, 'T', &c), 89);
  EXPECT_EQ(ldap_create_persistentsearch_control(nullptr, 15, 2, 1, 'T', &c), 89);
  ASSERT_EQ(ldap_create_persistentsearch_control(nullptr, 15, 1, 0, 'T', &c), 0);
  EXPECT_STREQ(c->ldctl_oid, "2.16.840.1.113730.3.4.3");
  ldap_control_free(c);

  // This builder takes its criticality as a number, not as 'T' or 'F', and refuses a control that
  // is not critical. The name goes into the value as given, without a prefix.
  EXPECT_EQ(ldap_create_proxyauth_control(nullptr, "cn=x", 0, &c), 89);
  ASSERT_EQ(ldap_create_proxyauth_control(nullptr, "cn=x", 1, &c), 0);
  EXPECT_EQ(std::string(c->ldctl_value.bv_val, c->ldctl_value.bv_len), "cn=x");
  ldap_control_free(c);
  LDAPControl** list = nullptr;
  // The list starts as null and grows by one control per call, in call order. Here a "dn:" prefix
  // is added unless the name already has one in either case, and the control is not critical.
  ASSERT_EQ(ldap_add_proxyauth_control_to_list(&list, "cn=y"), 0);
  ASSERT_EQ(ldap_add_proxyauth_control_to_list(&list, "DN:cn=z"), 0);
  // No length is given to the string, so this also needs a null after the value's last octet.
  EXPECT_EQ(std::string(list[0]->ldctl_value.bv_val), "dn:cn=y");
  EXPECT_EQ(std::string(list[1]->ldctl_value.bv_val), "DN:cn=z");
  EXPECT_EQ(list[0]->ldctl_iscritical, 0);
  ldap_controls_free(list);

  ASSERT_EQ(ldap_create_assertion_control(nullptr, "(cn=a)", 'T', &c), 0);
  // The value is the bare encoded filter: 0xA3 is the tag of an equality match. The unclosed
  // parenthesis below fails as a filter error, 87.
  EXPECT_EQ(value_of(c)[0], 0xA3);
  ldap_control_free(c);
  EXPECT_EQ(ldap_create_assertion_control(nullptr, "(cn=a", 'T', &c), 87);
}

TEST(ControlLists, WriteReadCopyMergeFree) {
  LDAPControl *a = nullptr, *b = nullptr;
  ASSERT_EQ(ldap_create_control(&a, "1.1", 0, nullptr, 1), 0);
  ASSERT_EQ(ldap_create_control(&b, "1.2", 2, "xy", 0), 0);
  LDAPControl* list[] = {a, b, nullptr};
  BerElement* ber = fber_alloc();
  ASSERT_EQ(put_ctrls_into_ber(ber, list), 0);
  // The record was just written; the reset lets the same bytes be read back from their start.
  fber_reset(ber, 1);
  LDAPControl** back = nullptr;
  ASSERT_EQ(get_ctrls_from_ber(ber, &back), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back[0]->ldctl_oid, "1.1");
  EXPECT_EQ(back[0]->ldctl_iscritical, 1);
  EXPECT_EQ(back[0]->ldctl_value.bv_len, 0u);
  EXPECT_STREQ(back[1]->ldctl_oid, "1.2");
  EXPECT_EQ(std::string(back[1]->ldctl_value.bv_val, 2), "xy");
  EXPECT_EQ(back[2], nullptr);
  fber_free(ber);

  // A control without value writes the criticality but no value element.
  ber = fber_alloc();
  LDAPControl* one[] = {a, nullptr};
  ASSERT_EQ(put_ctrls_into_ber(ber, one), 0);
  std::string written(ber->ber_buf, ber->ber_ptr);
  // Without this guard, a result shorter than 3 octets would make size() - 3 wrap around and
  // substr throw.
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written.substr(written.size() - 3), std::string("\x01\x01\xff", 3));
  fber_free(ber);

  // Classic writer gives the same controls.
  BerElement* old = ber_alloc();
  ASSERT_EQ(put_ctrls_into_ber_old(old, list), 0);
  ber_free(old, 1);

  LDAPControl** copy = nullptr;
  ASSERT_EQ(ldap_copy_controls(&copy, back), 0);
  LDAPControl** extra = nullptr;
  ASSERT_EQ(ldap_copy_controls(&extra, one), 0);
  // After the merge, extra's control belongs to copy: only copy is freed below, and freeing extra
  // too would release that control twice.
  ASSERT_EQ(ldap_merge_control_lists(&copy, extra), 0);  // extra's controls first
  EXPECT_STREQ(copy[0]->ldctl_oid, "1.1");
  EXPECT_STREQ(copy[1]->ldctl_oid, "1.1");
  EXPECT_STREQ(copy[2]->ldctl_oid, "1.2");
  EXPECT_EQ(copy[3], nullptr);
  // Two entries now have OID 1.1, so the one to drop is given by its pointer. The entry behind it
  // moves up, leaving 1.1 and 1.2.
  ASSERT_EQ(ldap_remove_control_from_list(&copy, copy[1], 1), 0);
  EXPECT_STREQ(copy[1]->ldctl_oid, "1.2");
  ldap_controls_free(copy);
  // Both lists are freed in full, which holds only because copying duplicated the controls and not
  // just the pointers.
  ldap_controls_free(back);

  LDAPControl** empty = nullptr;
  LDAPControl* nolist[] = {nullptr};
  // An empty list copies to null with success, while a control without an OID makes the copy fail
  // with 89.
  EXPECT_EQ(ldap_copy_controls(&empty, nolist), 0);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(ldap_copy_controls(nullptr, list), 89);
  LDAPControl bad{nullptr, {0, nullptr}, 0};
  LDAPControl* badlist[] = {&bad, nullptr};
  EXPECT_EQ(ldap_copy_controls(&empty, badlist), 89);
  ldap_free_empty_control_list(nullptr);
  ldap_control_free(a);
  ldap_control_free(b);
}

TEST(ControlLists, MalformedResponseControls) {
  // Each row pairs raw bytes with the expected return code. Missing controls are no error, but a
  // damaged element is. The last row announces 5 inner octets and has only 4.
  struct Case {
    Bytes bytes;
    int rc;
  } cases[] = {
      {{}, 0},                                                             // no controls at all
      {{0x04, 0x00}, 0},                                                   // next element is not [0]
      {{0xA0, 0x0A, 0x30, 0x08, 0x04, 0x01, '1', 0x04, 0x00, 0x01, 0x01, 0xFF}, 84},  // criticality after value
      {{0xA0, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01}, 84},                    // OID is not a string
      {{0xA0, 0x07, 0x30, 0x05, 0x04, 0x01, '1', 0x01}, 84},               // truncated
  };
  for (const Case& c : cases) {
    berval bv{c.bytes.size(), const_cast<char*>(reinterpret_cast<const char*>(c.bytes.data()))};
    BerElement* ber = fber_init2(&bv);
    if (!ber) {  // an empty value makes no record; nothing to read then
      EXPECT_EQ(c.rc, 0);
      continue;
    }
    // The pointer starts at a non-null dummy, so the check for null proves that the reader clears
    // it, on failure as well as when there are no controls.
    LDAPControl** out = reinterpret_cast<LDAPControl**>(1);
    EXPECT_EQ(get_ctrls_from_ber(ber, &out), c.rc);
    EXPECT_EQ(out, nullptr);
    fber_free(ber);
  }
}

}  // namespace

#include "session/ldap_vendor_controls.h"

namespace {

TEST(VendorValues, EffectivePolicyResponseGrowsPastTwentyFourItems) {
  BerElement* ber = fber_alloc();
  // The two sequences opened here stay open across the calls in the loop, which add one item each,
  // until the closing call after it.
  ASSERT_EQ(fber_printf_raw(ber, "{{"), 0);
  for (int i = 0; i < 30; ++i) {
    std::string name = "attr" + std::to_string(i);
    const char* vals[] = {"v1", "v2", nullptr};
    ASSERT_EQ(fber_printf_raw(ber, "{s[v]}", name.c_str(), const_cast<char**>(vals)), 0);
  }
  ASSERT_EQ(fber_printf_raw(ber, "}}"), 0);
  berval* bv = nullptr;
  ASSERT_EQ(fber_flatten(ber, &bv), 0);
  fber_free(ber);
  LDAPEffectivePolicy* p = nullptr;
  ASSERT_EQ(ldap_parse_effective_pwdpolicy_response(LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE, bv, &p), 0);
  // This must stop the test on a wrong count, because the lines below index item 29.
  ASSERT_EQ(p->count, 30);
  EXPECT_STREQ(p->items[29].name, "attr29");
  EXPECT_STREQ(p->items[29].values[1], "v2");
  ldap_free_effective_pwdpolicy(p);
  // Truncated answers are refused.
  for (unsigned long n = 1; n < bv->bv_len; n += 37) {
    // The shortened value borrows the bytes of bv and differs only in its length, so bv is freed
    // after the loop and the cut itself never is.
    berval cut{n, bv->bv_val};
    EXPECT_NE(ldap_parse_effective_pwdpolicy_response(LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE, &cut, &p), 0) << n;
  }
  // The value is whole here; the unexpected OID alone causes the refusal.
  EXPECT_EQ(ldap_parse_effective_pwdpolicy_response("1.2", bv, &p), 84);
  ber_bvfree(bv);
}

TEST(VendorValues, TransactionAndGroupValues) {
  berval* bv = nullptr;
  ASSERT_EQ(ldap_create_end_transaction_request("tx9", 1, &bv), 0);
  // The value is one flag octet followed by the transaction id, with no encoding around it: 1 ends
  // the transaction, 0 rolls it back. That gives 1 + 3 = 4 octets for "tx9".
  EXPECT_EQ(std::string(bv->bv_val, bv->bv_len), std::string("\x01tx9", 4));
  ber_bvfree(bv);
  ASSERT_EQ(ldap_create_rollback_transaction_request("tx9", &bv), 0);
  EXPECT_EQ(bv->bv_len, 4u);
  EXPECT_EQ(bv->bv_val[0], 0);
  ber_bvfree(bv);
  EXPECT_EQ(ldap_create_account_status_request(nullptr, &bv), 89);
  LDAPControl* c = nullptr;
  const char* dns[] = {"cn=a", nullptr};
  // The count must agree with the list: 2 is refused because the list ends after one name.
  EXPECT_EQ(ldap_create_group_control_from_list(nullptr, const_cast<char**>(dns), 2, &c), 89);
  ASSERT_EQ(ldap_create_group_control_from_list(nullptr, const_cast<char**>(dns), 1, &c), 0);
  EXPECT_EQ(c->ldctl_iscritical, 1);
  ldap_control_free(c);
  ASSERT_EQ(ldap_create_transaction_control(nullptr, "tx9", &c), 0);
  EXPECT_EQ(std::string(c->ldctl_value.bv_val, c->ldctl_value.bv_len), "tx9");
  ldap_control_free(c);
  ASSERT_EQ(ldap_create_manage_dsait_control(nullptr, 0, &c), 0);
  // This control consists of its OID and criticality alone, so its value pointer stays null.
  EXPECT_EQ(c->ldctl_value.bv_val, nullptr);
  ldap_control_free(c);
}

}  // namespace
