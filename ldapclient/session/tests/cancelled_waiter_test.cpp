// A thread of the threads layer cancelled while it waits inside the library
// (for a result behind the thread reading the connection, or in
// ldap_unbind for operations to end): the session's other threads go on,
// the cancelled thread's operation can still be collected, and the handle
// can be unbound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "runtime/tests/thr_test_util.h"
#include "scripted_server.h"
#include "session/LDAP.h"
#include "session/LDAPConn.h"
#include "session/LDAPMessage.h"
#include "session/LDAPMsgTable.h"
#include "session/ldap_options.h"
#include "session/ldap_result.h"
#include "session/ldap_search.h"

using testpeer::ScriptedServer;

namespace {

// The server answers nothing until the test sends a result.
struct Session {
  ScriptedServer server{[](const testpeer::Request&, ScriptedServer&) {}};
  LDAP* ld = nullptr;
  Session() {
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    ld = ldap_init(host.c_str(), 0);
    if (ld) ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  }
  int search(const char* base) { return ldap_search(ld, base, 2, "(objectClass=*)", nullptr, 0); }
  // Once the server has read n requests it can answer them.
  bool received(int n) const {
    return hmvyxu1::test::eventually([&] { return server.requests() >= n; });
  }
  LDAPMsgTable* table() const { return ld->ld_defconn->lconn_table; }
};

// Waits for done with a generous bound. A session left locked never lets
// the test end: the program stops at once rather than at the test time-out.
void must_finish(const std::atomic<bool>& done, const char* what) {
  if (hmvyxu1::test::eventually([&] { return done.load(); })) return;
  std::fprintf(stderr, "hung: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

// The session still ends: nothing the cancelled thread left behind holds
// the unbind.
void must_unbind(LDAP* ld) {
  std::atomic<bool> unbound{false};
  std::thread closer([&] {
    EXPECT_EQ(ldap_unbind(ld), 0);
    unbound = true;
  });
  must_finish(unbound, "ldap_unbind");
  closer.join();
}

// Runs fn on a layer thread, cancels it once waiting() holds, and checks
// that the cancellation ended it.
void cancel_while(std::function<void()> fn, const std::function<bool()>& waiting) {
  std::function<void*()> body = [&fn]() -> void* {
    fn();
    return nullptr;
  };
  hmvyxu1::pthread_t victim = hmvyxu1::test::spawn(&body, 0);
  ASSERT_TRUE(hmvyxu1::test::eventually(waiting));
  ASSERT_EQ(hmvyxu1::pthread_cancel(victim, hmvyxu1::THR_ERRMODE_RETURN), 0);
  void* value = nullptr;
  ASSERT_EQ(hmvyxu1::pthread_join(victim, &value, hmvyxu1::THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(hmvyxu1::test::exit_value(value), 0xFFFFFFFFL);  // ended by the cancellation
  hmvyxu1::pthread_detach(victim, hmvyxu1::THR_ERRMODE_RETURN);
}

// One thread reads the connection for its search; a second waits behind it
// for another search and is cancelled. The reader still gets its result,
// the cancelled thread's search is collected by another thread, and the
// handle unbinds.
TEST(CancelledWaiter, AWaiterBehindTheReaderLeavesTheSessionUsable) {
  Session s;
  const int mine = s.search("o=reader");
  const int theirs = s.search("o=cancelled");
  ASSERT_GT(mine, 0);
  ASSERT_GT(theirs, 0);
  ASSERT_TRUE(s.received(2));
  std::atomic<bool> read{false};
  std::thread reader([&] {
    LDAPMessage* res = nullptr;
    timeval tv{30, 0};
    EXPECT_EQ(ldap_result(s.ld, mine, 1, &tv, &res), LDAP_RES_SEARCH_RESULT);
    ldap_msgfree(res);
    read = true;
  });
  LDAPMsgTable* t = s.table();
  ASSERT_TRUE(hmvyxu1::test::eventually([&] {
    hmvyxu1::pthread_mutex_lock(&t->queue_lock);
    const bool reading = t->reading != 0;
    hmvyxu1::pthread_mutex_unlock(&t->queue_lock);
    return reading;
  }));
  cancel_while(
      [&] {
        LDAPMessage* res = nullptr;
        ldap_result(s.ld, theirs, 1, nullptr, &res);
        ADD_FAILURE() << "the wait was not cancelled";
      },
      [&] { return hmvyxu1::test::waiters(&t->queue_cond) == 1; });

  s.server.send(testpeer::done(mine, 0));
  must_finish(read, "the reader's result");
  reader.join();

  s.server.send(testpeer::entry(theirs, "cn=a") + testpeer::done(theirs, 0));
  std::atomic<bool> collected{false};
  std::thread other([&] {
    LDAPMessage* res = nullptr;
    timeval tv{10, 0};
    EXPECT_EQ(ldap_result(s.ld, theirs, 1, &tv, &res), LDAP_RES_SEARCH_RESULT);
    EXPECT_EQ(ldap_count_entries(s.ld, res), 1);
    ldap_msgfree(res);
    collected = true;
  });
  must_finish(collected, "the cancelled thread's search");
  other.join();

  must_unbind(s.ld);
}

// A thread in ldap_unbind waiting for another thread's operation is
// cancelled: that operation still ends, and a later unbind frees the handle.
TEST(CancelledWaiter, AnUnbindCancelledWhileOperationsRunLeavesTheHandle) {
  Session s;
  const int id = s.search("o=silent");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(s.received(1));
  std::atomic<bool> ended{false};
  std::thread op([&] {
    LDAPMessage* res = nullptr;
    EXPECT_EQ(ldap_result(s.ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
    ldap_msgfree(res);
    ended = true;
  });
  ASSERT_TRUE(hmvyxu1::test::eventually([&] {
    hmvyxu1::pthread_mutex_lock(&s.ld->ld_lock);
    const bool inside = s.ld->ld_ops > 0;
    hmvyxu1::pthread_mutex_unlock(&s.ld->ld_lock);
    return inside;
  }));
  cancel_while(
      [&] {
        ldap_unbind(s.ld);
        ADD_FAILURE() << "the unbind was not cancelled";
      },
      [&] { return hmvyxu1::test::waiters(&s.ld->ld_ops_cond) == 1; });
  s.server.send(testpeer::done(id, 0));
  must_finish(ended, "the operation after the cancelled unbind");
  op.join();
  must_unbind(s.ld);
}

}  // namespace
