// The library's environment writes and reads exclude each other: setenv may
// move the array that a reader walks, and a list variable read and rewritten
// by two threads keeps both additions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ldap_env.h"

namespace {

// Each new variable makes setenv reallocate the array; a reader looking up a
// name set nowhere walks all of it (the case-insensitive fallback).
TEST(LdapEnvLock, new_variables_do_not_move_the_array_under_a_reader) {
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      while (!done.load()) {
        std::free(ldap_getenv("hmv_envlock_nowhere"));
        reads.fetch_add(1);
      }
    });
  // Let the readers start before the writes.
  while (reads.load() < 10) std::this_thread::yield();
  constexpr int kVariables = 1500;
  for (int i = 0; i < kVariables; ++i) {
    std::string text = "HMV_ENVLOCK_" + std::to_string(i) + "=v";
    ASSERT_EQ(ldap_putenv(text.c_str()), 0);
  }
  for (int i = 0; i < kVariables; ++i) {
    std::string text = "HMV_ENVLOCK_" + std::to_string(i) + "=";
    ASSERT_EQ(ldap_putenv(text.c_str()), 0);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(std::getenv("HMV_ENVLOCK_0"), nullptr);
}

TEST(LdapEnvLock, list_additions_from_two_threads_all_stay) {
  unsetenv("HMV_ENVLOCK_LIST");
  constexpr int kEach = 300;
  auto add = [](char tag) {
    for (int i = 0; i < kEach; ++i) {
      std::string value = tag + std::to_string(i);
      EXPECT_EQ(ldap_change_env_var(1, "HMV_ENVLOCK_LIST", ';', value.c_str()), 0);
    }
  };
  std::thread a(add, 'a'), b(add, 'b');
  a.join();
  b.join();
  char* list = ldap_getenv("HMV_ENVLOCK_LIST");
  ASSERT_NE(list, nullptr);
  for (char tag : {'a', 'b'})
    for (int i = 0; i < kEach; ++i) {
      std::string value = tag + std::to_string(i);
      EXPECT_EQ(ldap_env_var_contains(';', list, value.c_str()), 1) << value;
    }
  std::free(list);
  unsetenv("HMV_ENVLOCK_LIST");
}

}  // namespace
