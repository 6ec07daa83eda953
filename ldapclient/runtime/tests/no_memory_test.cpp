// Its own program: the trace is opened and the library's mutexes made once
// per process, and the global allocation functions are replaced so that a
// test can make them fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "runtime/ldap_debug.h"
#include "runtime/ldap_lock.h"

#include "win/tests/failing_allocator.h"

using failing_allocator::t_fail_from;

namespace {

// A trace file name too long to copy with the memory left: the trace opens
// on standard error with the mask LDAP_DEBUG gives, and no exception reaches
// the caller (ldap_init, the TLS set-up).
TEST(RuntimeNoMemory, ALongTraceFileNameWithoutMemoryLeavesTheTraceOnStandardError) {
  const std::string big = "/tmp/" + std::string(256 * 1024, 'f');
  ASSERT_EQ(setenv("LDAP_DEBUG_FILE", big.c_str(), 1), 0);
  ASSERT_EQ(setenv("LDAP_DEBUG", "1", 1), 0);
  t_fail_from = 64 * 1024;
  try {
    ldap_debug_init();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception out of the call: " << e.what();
  }
  t_fail_from = 0;
  EXPECT_EQ(ldap_debug_get_file(), nullptr);
  EXPECT_EQ(ldap_debug_get_mask(), 1);
  EXPECT_EQ(ldap_debug_from_env(), 1);
  ldap_debug_set_mask(0);
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
}

// Mutexes that could not be made while memory was short are made by the
// next use once it is back, instead of failing for the life of the process.
TEST(RuntimeNoMemory, LibraryMutexesNotMadeForMemoryAreMadeByTheNextUse) {
  int plugins = 0, lib = 0;
  t_fail_from = 1;
  try {
    plugins = ldap_lock_plugins();
    lib = ldap_create_lib_mutexes();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception out of the call: " << e.what();
  }
  t_fail_from = 0;
  EXPECT_EQ(plugins, LDAP_LOCK_ERROR);
  EXPECT_EQ(lib, 1);
  EXPECT_EQ(ldap_connect_mutex(), nullptr);
  ASSERT_EQ(ldap_lock_plugins(), 0);
  ldap_unlock_plugins();
  EXPECT_EQ(ldap_lock_xlate(), 0);
  ldap_unlock_xlate();
  EXPECT_EQ(ldap_init_all_mutex(), 0);
  EXPECT_EQ(ldap_create_lib_mutexes(), 0);
  EXPECT_NE(ldap_connect_mutex(), nullptr);
  EXPECT_NE(ldap_ssl_mutex(), nullptr);
  EXPECT_NE(ldap_sasl_pblock_mutex(), nullptr);
  ASSERT_EQ(ldap_mutex_lock(ldap_sasl_pblock_mutex()), 0);
  EXPECT_EQ(ldap_mutex_unlock(ldap_sasl_pblock_mutex()), 0);
}

}  // namespace
