// Options: every option set and got, v2 and v3 value passing, bad values
// and the defaults record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/ldap_debug.h"
#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_options.h"

namespace {

// Puts a plain number into the pointer argument of the option calls: V(50) is a pointer whose bits
// read 50. It serves both for options that take the value itself and for numbers given where an
// address is expected, so the result must never be dereferenced here.
void* V(std::intptr_t v) { return reinterpret_cast<void*>(v); }

// Each test gets its own handle from ldap_init, so a value set or a protocol version changed in
// one test does not reach the next.
class Options : public testing::Test {
 protected:
  void SetUp() override { ld = ldap_init("h", 0); ASSERT_NE(ld, nullptr); }
  void TearDown() override { ldap_unbind(ld); }
  // Fits only options that write an int. The output starts at -12345, so a call that answers 0
  // without writing anything shows up as -12345 instead of passing for a real 0.
  int get(int option) {
    int v = -12345;
    EXPECT_EQ(ldap_get_option(ld, option, &v), 0) << option;
    return v;
  }
  LDAP* ld = nullptr;
};

TEST_F(Options, StartingValues) {
  EXPECT_EQ(get(LDAP_OPT_SIZELIMIT), 0);
  EXPECT_EQ(get(LDAP_OPT_TIMELIMIT), 0);
  EXPECT_EQ(get(LDAP_OPT_REFERRALS), 1);
  EXPECT_EQ(get(LDAP_OPT_DEREF), 0);
  EXPECT_EQ(get(LDAP_OPT_RESTART), 0);
  EXPECT_EQ(get(LDAP_OPT_REFHOPLIMIT), 10);
  EXPECT_EQ(get(LDAP_OPT_REFERRAL_HOP_LIMIT), 10);
  EXPECT_EQ(get(LDAP_OPT_SSL_TIMEOUT), 0);
  EXPECT_EQ(get(LDAP_OPT_PROTOCOL_VERSION), 3);
  EXPECT_EQ(get(LDAP_OPT_52), 0);
  EXPECT_EQ(get(LDAP_OPT_54), 0);
  EXPECT_EQ(get(LDAP_OPT_PLUGIN_VALUE), 0);
  EXPECT_EQ(get(LDAP_OPT_UTF8_IO), 1);
  EXPECT_EQ(get(LDAP_OPT_ERROR_NUMBER), 0);
  EXPECT_EQ(get(LDAP_OPT_EXT_ERROR), 0);
  // No secure socket: the TLS queries leave the output alone.
  EXPECT_EQ(get(LDAP_OPT_SSL), -12345);
  EXPECT_EQ(get(LDAP_OPT_NOT_SSL), -12345);
  EXPECT_EQ(get(LDAP_OPT_SSL_SOCKET), -12345);
  // Address 1 is a marker that is neither null nor usable. The refused cipher query must not be
  // followed by a free; the host name query then replaces the marker with a text that the caller
  // has to free.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CIPHER, &text), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_HOST_NAME, &text), 0);
  EXPECT_STREQ(text, "h");
  std::free(text);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_ERROR_STRING, &text), 0);
  EXPECT_EQ(text, nullptr);
  // Starts non-null so that the null read back proves the call wrote it: an empty control list is
  // reported as a null pointer with result 0.
  LDAPControl** list = reinterpret_cast<LDAPControl**>(1);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SERVER_CONTROLS, &list), 0);
  EXPECT_EQ(list, nullptr);
  for (int option : {56, 57, 64, 65, 66, 12, 99, -1}) EXPECT_EQ(ldap_get_option(ld, option, &text), 89) << option;
  EXPECT_EQ(ldap_get_option(ld, 0, nullptr), 89);
}

TEST_F(Options, Version3PassesIntegersByAddress) {
  // Each row holds an option number, a value it accepts and one it refuses. Some pairs sit right
  // at a limit: option 8 takes 86400 but not 86401, and option 6 refuses 65536.
  struct Case {
    int option;
    int good;
    int bad;
  } cases[] = {{0, 50, -1}, {1, 30, -1}, {3, 3, 4}, {4, 1, 2}, {5, 4, -1}, {8, 86400, 86401},
               {53, 7, -1}, {54, 2, 4}, {6, 0, 65536}};
  for (const Case& c : cases) {
    // The good value goes in first so that the later reads can show a refused set changes nothing:
    // option 0 stores 50, answers 89 to -1, and still reads 50.
    EXPECT_EQ(ldap_set_option(ld, c.option, &c.good), 0) << c.option;
    EXPECT_EQ(get(c.option), c.good) << c.option;
    EXPECT_EQ(ldap_set_option(ld, c.option, &c.bad), 89) << c.option;
    // The refusal is recorded in the handle as well as returned.
    EXPECT_EQ(ldap_get_errno(ld), 89);
    EXPECT_EQ(get(c.option), c.good) << c.option;
    EXPECT_EQ(ldap_set_option(ld, c.option, nullptr), 89) << c.option;
  }
  // Options that take the value itself in both versions.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF), 0);
  EXPECT_EQ(get(LDAP_OPT_REFERRALS), 0);
  // This option is a switch given by value; 5 is neither on nor off, so it is refused rather than
  // taken as true.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, V(5)), 89);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_UTF8_IO, V(0)), 0);
  EXPECT_EQ(get(LDAP_OPT_UTF8_IO), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_52, V(1)), 0);
  EXPECT_EQ(get(LDAP_OPT_52), 1);
  for (int refused : {10, 11, 20, 21, 48, 49, 50, 51, 55, 56, 57, 64, 65, 66, 69, 7777})
    EXPECT_EQ(ldap_set_option(ld, refused, V(1)), 89) << refused;
}

TEST_F(Options, Version2PassesIntegersByValue) {
  int two = 2, four = 4;
  // The version is read through an address, and this has to work before the switch to 2, which
  // changes how the integer options below are passed.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &four), 89);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, nullptr), 89);
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  // Under version 3 this same argument would be taken as the address 50; now it is the number 50.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, V(50)), 0);
  EXPECT_EQ(get(LDAP_OPT_SIZELIMIT), 50);
  // Passing by value does not skip the range check: 86401 is one above the highest accepted value.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_TIMEOUT, V(86401)), 89);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, V(0)), 0);  // 0 is a value, not a missing address
}

// A small integer where the call reads or writes through an address (the
// LDAP_OPT_ON a caller gives for restart, the version-2 way of giving a
// number or the protocol version) is refused, never followed.
TEST_F(Options, IntegersWhereAnAddressBelongsAreRefusedNotFollowed) {
  struct Case {
    int option;
    const void* value;
  } cases[] = {{LDAP_OPT_RESTART, LDAP_OPT_ON},      {LDAP_OPT_PROTOCOL_VERSION, V(3)},
               {LDAP_OPT_SIZELIMIT, V(50)},          {LDAP_OPT_SSL_TIMEOUT, V(4095)},
               {LDAP_OPT_SERVER_CONTROLS, V(1)},     {LDAP_OPT_CLIENT_CONTROLS, V(8)},
               {LDAP_OPT_SSL_CIPHER, V(2)},          {LDAP_OPT_SIZELIMIT, V(5000)},
               {LDAP_OPT_SSL_TIMEOUT, V(65535)}};
  for (const Case& c : cases) {
    EXPECT_EQ(ldap_set_option(ld, c.option, c.value), 89) << c.option;
    EXPECT_EQ(ldap_get_errno(ld), 89) << c.option;
    // A null handle selects the defaults record, which must apply the same check to its addresses.
    EXPECT_EQ(ldap_set_option(nullptr, c.option, c.value), 89) << c.option;
  }
  // The refused calls must have left the starting values in place.
  EXPECT_EQ(get(LDAP_OPT_RESTART), 0);
  EXPECT_EQ(get(LDAP_OPT_PROTOCOL_VERSION), 3);
  EXPECT_EQ(get(LDAP_OPT_SIZELIMIT), 0);
  // Reading is guarded too: the result would have to be written to address 8.
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SIZELIMIT, V(8)), 89);
  // Under version 2 the numbers themselves are values, the version still an address.
  int two = 2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  // The same call is in the table above, where version 3 refuses it; only the version has changed.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_RESTART, LDAP_OPT_ON), 0);
  EXPECT_EQ(get(LDAP_OPT_RESTART), 1);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, V(3)), 89);
  EXPECT_EQ(get(LDAP_OPT_PROTOCOL_VERSION), 2);
}

TEST_F(Options, TextsFunctionsAndControlLists) {
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER, nullptr), 90);  // nothing stored yet
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER, "0A09"), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SSL_CIPHER, nullptr), 0);  // the stored list stays
  char* text = nullptr;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SSL_CIPHER, &text), 0);
  EXPECT_STREQ(text, "0A09");
  std::free(text);

  // The lambda captures nothing, which is what lets it convert to the plain function pointer on
  // the next line.
  auto fn = [](LDAP*, char**, char**, int*, int) { return 0; };
  LDAPRebindProc proc = fn;
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_REBIND_FN, reinterpret_cast<void*>(proc)), 0);
  LDAPRebindProc got = nullptr;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_REBIND_FN, &got), 0);
  EXPECT_EQ(got, proc);

  LDAPControl *a = nullptr, *b = nullptr;
  // The first control is not critical and carries three bytes; the second is critical and has no
  // value. The client list below is refused because of the second.
  ASSERT_EQ(ldap_create_control(&a, "1.2.3", 3, "abc", 0), 0);
  ASSERT_EQ(ldap_create_control(&b, "1.2.4", 0, nullptr, 1), 0);
  LDAPControl* plain[] = {a, nullptr};
  LDAPControl* critical[] = {a, b, nullptr};
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, critical), 0);
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_CLIENT_CONTROLS, plain), 0);
  // 12 is LDAP's code for an unavailable critical extension. The server list accepts the same two
  // controls.
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_CLIENT_CONTROLS, critical), 12);
  LDAPControl** list = nullptr;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_CLIENT_CONTROLS, &list), 0);  // the old list stays
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0]->ldctl_oid, "1.2.3");
  EXPECT_EQ(list[1], nullptr);
  ldap_controls_free(list);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SERVER_CONTROLS, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[1]->ldctl_iscritical, 1);
  // The value is compared by its stored length, since a control value is counted bytes and not a
  // terminated text.
  EXPECT_EQ(std::string(list[0]->ldctl_value.bv_val, list[0]->ldctl_value.bv_len), "abc");
  ldap_controls_free(list);
  // The test still owns both controls after setting them, and frees them apart from the lists it
  // read back.
  ldap_control_free(a);
  ldap_control_free(b);
}

TEST_F(Options, InformationRecords) {
  // The zeroed record carries version 0, so the first query is refused but writes the supported
  // version, 1, into it. The second query succeeds only because it reuses that record.
  LDAPAPIInfo info{};
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_INFO, &info), 89);
  EXPECT_EQ(info.ldapai_info_version, 1);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_INFO, &info), 0);
  EXPECT_EQ(info.ldapai_api_version, 2004);
  EXPECT_EQ(info.ldapai_protocol_version, 3);
  EXPECT_STREQ(info.ldapai_vendor_name, "Quorrin Dynamics Corp.");
  EXPECT_EQ(info.ldapai_vendor_version, 510);
  ASSERT_NE(info.ldapai_extensions, nullptr);
  EXPECT_STREQ(info.ldapai_extensions[0], "VIRTUAL_LIST_VIEW");
  EXPECT_EQ(info.ldapai_extensions[1], nullptr);
  // The extension names and the array holding them are separate allocations, both the caller's;
  // the names go first, while the array can still be read.
  std::free(info.ldapai_extensions[0]);
  std::free(info.ldapai_extensions);

  LDAPAPIFeatureInfo f{1, const_cast<char*>("VIRTUAL_LIST_VIEW"), 0};
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_FEATURE_INFO, &f), 0);
  EXPECT_EQ(f.ldapaif_version, 1000);
  // An unknown feature is no error: the call answers 0 and reports version 0.
  f.ldapaif_name = const_cast<char*>("OTHER");
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_API_FEATURE_INFO, &f), 0);
  EXPECT_EQ(f.ldapaif_version, 0);
  int one = 1;
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_API_INFO, &one), 89);
}

// A record that is no handle (here one whose eye-catcher was overwritten)
// is refused without being touched, as by every other call on a handle.
TEST_F(Options, ARecordThatIsNoHandleIsLeftAlone) {
  // A known value is stored while the handle is still valid, so that 50 rather than 7 can be found
  // afterwards.
  int fifty = 50;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &fifty), 0);
  ld->ld_eyecatcher[0] = 'X';
  int seven = 7;
  EXPECT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &seven), LDAP_PARAM_ERROR);
  int v = -1;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &v), LDAP_PARAM_ERROR);
  EXPECT_EQ(v, -1);
  // Read straight from the field, because the option call refuses the handle in this state.
  EXPECT_EQ(ld->ld_sizelimit, 50);
  // The mark must be whole again before TearDown, which passes the handle to ldap_unbind.
  ld->ld_eyecatcher[0] = 'L';
  EXPECT_EQ(get(LDAP_OPT_SIZELIMIT), 50);
}

TEST(OptionDefaults, NullHandleChangesOnlyTheDefaultsRecord) {
  int fifty = 50;
  EXPECT_EQ(ldap_set_option(nullptr, LDAP_OPT_SIZELIMIT, &fifty), 0);
  int v = 0;
  EXPECT_EQ(ldap_get_option(nullptr, LDAP_OPT_SIZELIMIT, &v), 0);
  EXPECT_EQ(v, 50);
  EXPECT_EQ(ldap_get_option(nullptr, LDAP_OPT_REFHOPLIMIT, &v), 0);
  EXPECT_EQ(v, 10);
  // Made after the defaults were changed to 50, yet it starts with 0: new handles do not take this
  // limit from the defaults record.
  LDAP* ld = ldap_init("h", 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &v), 0);
  EXPECT_EQ(v, 0);
  ldap_unbind(ld);
}

TEST(OptionDebug, MaskIsProcessWide) {
  // The mask outlives the test, so the earlier one is kept and put back at the end.
  int old = ldap_debug_get_mask();
  int mask = 0;
  ASSERT_EQ(ldap_set_option(nullptr, LDAP_OPT_DEBUG, &mask), 0);
  EXPECT_EQ(ldap_debug_get_mask(), 0);
  ldap_debug_set_mask(old);
}

}  // namespace
