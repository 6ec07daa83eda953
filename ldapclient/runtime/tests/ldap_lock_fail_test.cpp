// Its own program: mutex creation happens once per process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"

namespace {

TEST(LdapLockFailure, failed_creation_stops_the_later_mutexes_every_use_is_traced_and_a_later_use_tries_again) {
  std::string path = ::testing::TempDir() + "ldap_lock_fail_" + std::to_string(getpid()) + ".log";
  // The trace goes to a file named after the process id, and the mask is set before the first lock
  // call, because the checks at the end search for messages that those calls write.
  ASSERT_EQ(ldap_debug_set_file(path.c_str()), 0);
  ldap_debug_set_mask(0xFFFF);
  // With 2, one creation succeeds and the second fails. That leaves the plugins mutex usable while
  // the other three locks return LDAP_LOCK_ERROR.
  ldap_lock_fail_creation_for_test(2);
  EXPECT_NE(ldap_init_all_mutex(), 0);
  EXPECT_EQ(ldap_lock_plugins(), 0) << "created before the failure";
  ldap_unlock_plugins();
  EXPECT_EQ(ldap_lock_global_defaults(), LDAP_LOCK_ERROR);
  EXPECT_EQ(ldap_lock_ssl(), LDAP_LOCK_ERROR);
  EXPECT_EQ(ldap_lock_xlate(), LDAP_LOCK_ERROR);
  // The shortage passes: the next use makes the missing mutexes and holds
  // them, instead of failing for the life of the process.
  ldap_lock_fail_creation_for_test(0);
  EXPECT_EQ(ldap_lock_xlate(), 0);
  ldap_unlock_xlate();
  EXPECT_EQ(ldap_lock_global_defaults(), 0);
  EXPECT_EQ(ldap_lock_ssl(), 0);
  ldap_unlock_ssl();
  ldap_unlock_global_defaults();
  EXPECT_EQ(ldap_init_all_mutex(), 0);
  // The trace is closed before the file is read, so that the messages written so far can be found
  // in it.
  ldap_debug_close();
  ldap_debug_set_mask(0);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string trace = ss.str();
  std::remove(path.c_str());
  EXPECT_NE(trace.find("MUTEX "), std::string::npos);
  EXPECT_NE(trace.find(" ldap_lock "), std::string::npos);
  EXPECT_NE(trace.find("ldap_init_all_mutex_once: pthread_mutex_init failed at File ldap_lock, Line "),
            std::string::npos);
  std::size_t n = 0;
  for (std::size_t p = 0; (p = trace.find("Error in pthread_mutex_lock at File ldap_lock, Line ", p)) != std::string::npos;
       ++p)
    ++n;
  // The count matches the three refused locks above: global defaults, ssl and xlate. Neither the
  // plugins lock nor the locks taken after recovery may add to it.
  EXPECT_EQ(n, 3u) << trace;
  EXPECT_NE(trace.find("errno 22"), std::string::npos);
}

}  // namespace
