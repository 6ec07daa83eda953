// A Windows call reports memory running out through its result and the last
// error, never by an exception: its callers are written for C, and one
// thrown through a caller's lock leaves that lock held. This program
// replaces the global allocation functions so that a test can make them
// fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "win/registry.h"
#include "win/sync.h"
#include "win/sysinfo.h"
#include "win/thread.h"

#include "win/tests/failing_allocator.h"

using failing_allocator::t_fail_from;

namespace {

constexpr std::size_t kBig = 256 * 1024;

// Reading the environment needs no memory of its own: a big value is read
// whole while the C++ heap has nothing to give.
TEST(WinNoMemory, EnvironmentReadsNeedNoMemory) {
  const std::string value(kBig, 'v');
  ASSERT_EQ(SetEnvironmentVariable("WIN_NO_MEMORY_BIG", value.c_str()), TRUE);
  std::string buffer(kBig + 16, '\0');
  std::string expanded(2 * kBig + 16, '\0');
  DWORD got = 0, need = 0, wrote = 0, folded = 0;
  {
    NoMemory none(1);
    got = GetEnvironmentVariable("WIN_NO_MEMORY_BIG", buffer.data(), static_cast<DWORD>(buffer.size()));
    folded = GetEnvironmentVariable("win_no_memory_big", nullptr, 0);
    need = ExpandEnvironmentStrings("<%WIN_NO_MEMORY_BIG%|%WIN_NO_MEMORY_BIG%>", nullptr, 0);
    wrote = ExpandEnvironmentStrings("<%WIN_NO_MEMORY_BIG%|%WIN_NO_MEMORY_BIG%>", expanded.data(),
                                     static_cast<DWORD>(expanded.size()));
  }
  EXPECT_EQ(got, kBig);
  EXPECT_EQ(buffer.c_str(), value);
  EXPECT_EQ(folded, kBig + 1) << "names compare without case";
  EXPECT_EQ(need, 2 * kBig + 4);
  EXPECT_EQ(wrote, need);
  EXPECT_EQ(expanded.c_str(), "<" + value + "|" + value + ">");
  SetEnvironmentVariable("WIN_NO_MEMORY_BIG", nullptr);
}

TEST(WinNoMemory, RegistryCallsAnswerNotEnoughMemory) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\NoMemory", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  const std::string data(kBig, 'd');
  LONG set = 0;
  {
    NoMemory none(kBig / 2);
    set = RegSetValueEx(key, "big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
  }
  EXPECT_EQ(set, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "big", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND)
      << "a value that could not be stored is not there";
  // The store's own lock was let go: the key is usable afterwards.
  EXPECT_EQ(RegSetValueEx(key, "big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "big", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, kBig);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

DWORD ReturnsAtOnce(LPVOID) { return 0; }

TEST(WinNoMemory, KernelObjectsThatCannotBeMadeAreNull) {
  SetLastError(0);
  HANDLE mutex = nullptr, event = nullptr, thread = nullptr;
  {
    NoMemory none(1);
    mutex = CreateMutex(nullptr, FALSE, nullptr);
    event = CreateEvent(nullptr, TRUE, FALSE, "win-no-memory-event");
    // Nothing runs: a caller told the thread could not be made must not
    // find it running after all.
    thread = CreateThread(nullptr, 0, ReturnsAtOnce, nullptr, 0, nullptr);
  }
  EXPECT_EQ(mutex, nullptr);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HANDLE later = CreateMutex(nullptr, FALSE, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(WaitForSingleObject(later, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ReleaseMutex(later), TRUE);
  EXPECT_EQ(CloseHandle(later), TRUE);
}

// A thread that ends owning a mutex abandons it to the threads waiting for
// it, also when the heap has nothing left to give at its end: the end of a
// thread cannot report a failure, so it must need no memory.
struct OwnedMutex {
  HANDLE mutex = nullptr;
  HANDLE owned = nullptr;  // set once the thread owns the mutex
};

DWORD EndsOwningAndOutOfMemory(LPVOID parameter) {
  auto* p = static_cast<OwnedMutex*>(parameter);
  if (WaitForSingleObject(p->mutex, INFINITE) != WAIT_OBJECT_0) return 1;
  SetEvent(p->owned);
  Sleep(50);  // the main thread is waiting for the mutex by now
  t_fail_from = 1;
  return 0;
}

TEST(WinNoMemory, AThreadEndingWithoutMemoryAbandonsItsMutexes) {
  OwnedMutex p;
  p.mutex = CreateMutex(nullptr, FALSE, nullptr);
  p.owned = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(p.mutex, nullptr);
  ASSERT_NE(p.owned, nullptr);
  HANDLE mutex = p.mutex;
  HANDLE thread = CreateThread(nullptr, 0, EndsOwningAndOutOfMemory, &p, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(p.owned, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED);
  EXPECT_EQ(ReleaseMutex(mutex), TRUE);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_EQ(GetExitCodeThread(thread, &code), TRUE);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(CloseHandle(thread), TRUE);
  EXPECT_EQ(CloseHandle(mutex), TRUE);
  EXPECT_EQ(CloseHandle(p.owned), TRUE);
}

}  // namespace
