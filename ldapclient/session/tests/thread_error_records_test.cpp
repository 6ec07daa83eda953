// Per-thread error records on a long-lived handle served by short-lived
// threads: the records of ended threads go, live threads keep reading their
// own, and a handle unbound before its recording threads end stays safe.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "session/LDAP.h"
#include "session/LDAPThreadError.h"
#include "session/ldap_bind.h"
#include "session/ldap_options.h"

namespace {

// An authentication method the library does not know: the bind is refused
// and recorded on the handle for the calling thread.
constexpr int kUnknownMethod = 0x99;

std::size_t record_count(LDAP* ld) {
  std::size_t n = 0;
  LDAP_TAKE(&ld->ld_err_lock);
  for (LDAPThreadError* e = ld->ld_errors; e; e = e->next) ++n;
  LDAP_GIVE(&ld->ld_err_lock);
  return n;
}

// Refuses a bind on ld and checks the thread reads its own error back.
void refuse_and_read(LDAP* ld, int* failures) {
  if (ldap_bind_s(ld, nullptr, nullptr, kUnknownMethod) != LDAP_AUTH_UNKNOWN) ++*failures;
  int code = -1;
  if (ldap_get_option(ld, LDAP_OPT_ERROR_NUMBER, &code) != 0 || code != LDAP_AUTH_UNKNOWN) ++*failures;
}

TEST(ThreadErrorRecords, EndedThreadsLeaveNoRecords) {
  LDAP* ld = ldap_init("localhost", 389);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_set_lderrno(ld, LDAP_NO_SUCH_OBJECT, "o=kept", "main thread's error"), 0);

  // Many threads, a few at a time, each record and read back an error. The
  // number only has to dwarf the bound below; thread start-up under the
  // sanitizers keeps it modest.
  constexpr int kThreads = 1000;
  constexpr int kAtOnce = 4;
  std::vector<int> failures(kAtOnce, 0);
  for (int done = 0; done < kThreads; done += kAtOnce) {
    std::vector<std::thread> batch;
    for (int i = 0; i < kAtOnce; ++i) batch.emplace_back(refuse_and_read, ld, &failures[i]);
    for (std::thread& t : batch) t.join();
  }
  for (int f : failures) EXPECT_EQ(f, 0);

  // At most the main thread's record and those of the last batch remain,
  // so each call searches a short list.
  EXPECT_LE(record_count(ld), static_cast<std::size_t>(kAtOnce + 1));

  // A live thread still reads its own error, whole, through every reader.
  char* matched = nullptr;
  char* text = nullptr;
  EXPECT_EQ(ldap_get_lderrno(ld, &matched, &text), LDAP_NO_SUCH_OBJECT);
  EXPECT_STREQ(matched, "o=kept");
  EXPECT_STREQ(text, "main thread's error");
  std::free(matched);
  std::free(text);
  int code = -1;
  EXPECT_EQ(ldap_get_option(ld, LDAP_OPT_ERROR_NUMBER, &code), 0);
  EXPECT_EQ(code, LDAP_NO_SUCH_OBJECT);
  EXPECT_EQ(ldap_result2error(ld, nullptr, 0), LDAP_NO_SUCH_OBJECT);

  // A thread still running keeps its record while others come and go.
  std::mutex m;
  std::condition_variable cv;
  bool recorded = false;
  bool release = false;
  int live_code = -1;
  std::thread live([&] {
    ldap_set_lderrno(ld, LDAP_INVALID_CREDENTIALS, nullptr, "still here");
    std::unique_lock<std::mutex> g(m);
    recorded = true;
    cv.notify_all();
    cv.wait(g, [&] { return release; });
    live_code = ldap_get_errno(ld);
  });
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return recorded; });
  }
  int more_failures = 0;
  for (int i = 0; i < 50; ++i) std::thread(refuse_and_read, ld, &more_failures).join();
  EXPECT_EQ(more_failures, 0);
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  live.join();
  EXPECT_EQ(live_code, LDAP_INVALID_CREDENTIALS);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_NO_SUCH_OBJECT);

  EXPECT_EQ(ldap_unbind(ld), 0);
}

TEST(ThreadErrorRecords, UnbindBeforeRecordingThreadsEnd) {
  LDAP* ld = ldap_init("localhost", 389);
  ASSERT_NE(ld, nullptr);
  constexpr int kThreads = 8;
  std::mutex m;
  std::condition_variable cv;
  int recorded = 0;
  bool unbound = false;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      refuse_and_read(ld, &failures[i]);
      std::unique_lock<std::mutex> g(m);
      ++recorded;
      cv.notify_all();
      // The handle is freed while this thread still runs; its end must not
      // reach the freed handle.
      cv.wait(g, [&] { return unbound; });
    });
  {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return recorded == kThreads; });
  }
  EXPECT_EQ(ldap_unbind(ld), 0);
  {
    std::lock_guard<std::mutex> g(m);
    unbound = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);

  // A new handle works as before: of two threads that came and went, only
  // the later one's record stays beside the main thread's.
  LDAP* again = ldap_init("localhost", 389);
  ASSERT_NE(again, nullptr);
  int f = 0;
  refuse_and_read(again, &f);
  std::thread(refuse_and_read, again, &f).join();
  std::thread(refuse_and_read, again, &f).join();
  EXPECT_EQ(f, 0);
  EXPECT_EQ(record_count(again), 2u);
  EXPECT_EQ(ldap_unbind(again), 0);
}

}  // namespace
