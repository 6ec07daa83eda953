// Handles used after their release: a second ldap_unbind, any call with a
// handle its caller already unbound, and several threads unbinding one
// handle at once while others still call with it. Each call is refused
// with its failure value and never reads or frees the released memory.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "session/LDAP.h"
#include "session/LDAPControl.h"
#include "session/LDAPMessage.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"
#include "session/ldap_search.h"

namespace {

// Nothing listens here; no call below needs a server.
constexpr const char* kHost = "127.0.0.1:1";

// Every exported call that takes a handle, given one already unbound.
void expect_refused(LDAP* gone) {
  int ten = 10;
  EXPECT_EQ(ldap_unbind(gone), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_simple_bind_s(gone, nullptr, nullptr), LDAP_PARAM_ERROR);
  LDAPMessage* res = reinterpret_cast<LDAPMessage*>(&ten);
  EXPECT_EQ(ldap_search_s(gone, "o=test", LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res), LDAP_PARAM_ERROR);
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(ldap_first_entry(gone, nullptr), nullptr);
  EXPECT_EQ(ldap_count_entries(gone, nullptr), -1);
  EXPECT_EQ(ldap_get_dn(gone, nullptr), nullptr);
  EXPECT_EQ(ldap_set_option(gone, LDAP_OPT_SIZELIMIT, &ten), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_option(gone, LDAP_OPT_SIZELIMIT, &ten), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_errno(gone), -1);
  // Calls that only record their outcome on the handle.
  EXPECT_EQ(ldap_bind_s(gone, nullptr, nullptr, 0x83), LDAP_AUTH_UNKNOWN);
  EXPECT_EQ(ldap_bind(gone, nullptr, nullptr, 0x83), -1);
  LDAPControl** controls = nullptr;
  EXPECT_EQ(ldap_get_entry_controls(gone, nullptr, &controls), LDAP_PARAM_ERROR);
  EXPECT_EQ(controls, nullptr);
}

}  // namespace

TEST(ReleasedHandle, calls_after_unbind_are_refused_without_touching_the_memory) {
  LDAP* ld = ldap_init(kHost, 0);
  ASSERT_NE(ld, nullptr);
  int fifty = 50;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &fifty), 0);
  ASSERT_EQ(ldap_unbind(ld), 0);
  expect_refused(ld);
}

// Handles made and released in bulk: each released one stays refused
// while the live ones keep working, and none is freed twice.
TEST(ReleasedHandle, many_handles_opened_and_closed_in_turn) {
  std::vector<LDAP*> gone;
  std::vector<LDAP*> live;
  for (int i = 0; i < 200; ++i) {
    LDAP* ld = ldap_init(kHost, 0);
    ASSERT_NE(ld, nullptr);
    (i % 2 ? live : gone).push_back(ld);
  }
  for (LDAP* ld : gone) ASSERT_EQ(ldap_unbind(ld), 0);
  for (LDAP* ld : gone) {
    EXPECT_EQ(ldap_unbind(ld), LDAP_PARAM_ERROR);
    EXPECT_EQ(ldap_count_entries(ld, nullptr), -1);
  }
  for (LDAP* ld : live) {
    EXPECT_EQ(ldap_count_entries(ld, nullptr), 0);
    EXPECT_EQ(ldap_unbind(ld), 0);
  }
}

// Threads that all unbind the same handle, beside threads that keep
// calling with it: exactly one unbind frees it, the others are refused, and
// every call either works on the live handle or is refused.
TEST(ReleasedHandle, racing_unbinds_free_the_handle_once) {
  for (int round = 0; round < 20; ++round) {
    LDAP* ld = ldap_init(kHost, 0);
    ASSERT_NE(ld, nullptr);
    std::atomic<bool> go{false};
    std::atomic<int> freed{0}, refused{0}, odd{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        int rc = ldap_unbind(ld);
        (rc == 0 ? freed : rc == LDAP_PARAM_ERROR ? refused : odd)++;
      });
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          int n = ldap_count_entries(ld, nullptr);
          if (n != 0 && n != -1) ++odd;
          int size = -2;
          int rc = ldap_get_option(ld, LDAP_OPT_SIZELIMIT, &size);
          if (!(rc == 0 && size == 0) && rc != LDAP_PARAM_ERROR) ++odd;
        }
      });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(freed.load(), 1);
    EXPECT_EQ(refused.load(), 3);
    EXPECT_EQ(odd.load(), 0);
    expect_refused(ld);
  }
}
