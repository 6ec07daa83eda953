/*
 * Turns a kind and a name into a lock file path and tries to lock that file. The name enters the
 * path only as 16 hex digits of its hash, so characters such as a slash cannot alter it. Every
 * path but success closes the descriptor; on success the caller owns it, and closing it gives up
 * the lock.
 */
#include "engine/program/AgentNameLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "juv/ras1.h"
#include "win/message.h"
#include "win/regular_file.h"

RAS1_UNIT("AgentNameLock");

std::uint64_t AgentNameHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  // Unsigned bytes keep characters above 127 from being sign-extended into the upper hash bits.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

int TakeAgentNameLock(const char* kind, const std::string& name, std::string* holder, int waitMs,
                      const std::function<bool()>& stopAsked, bool sameProcessFree) {
  RAS1_ENTRY("TakeAgentNameLock");
  // Slices of a wait, between which a stop is looked for.
  constexpr int kSliceMs = 250;
  std::string dir;
  if (!win::PrivateRuntimeDirectory(&dir)) return kAgentNameLockNone;
  char file[64];
  std::snprintf(file, sizeof file, "/%s-%016llx.lock", kind, static_cast<unsigned long long>(AgentNameHash(name)));
  const std::string path = dir + file;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Lock %s not opened: %s", path.c_str(), std::strerror(errno));
    return kAgentNameLockNone;
  }
  win::FileLock lock = win::FileLock::kBusy;
  for (int waited = 0;; waited += kSliceMs) {
    // Asked before the first try too, so a stop wins even over a free lock.
    if (stopAsked && stopAsked()) {
      close(fd);
      return kAgentNameLockStopped;
    }
    lock = win::LockWholeFile(fd, std::min(kSliceMs, std::max(waitMs - waited, 0)));
    // With waitMs 600 the slices are 250, 250 and 100; with 0 there is one try without waiting.
    if (lock != win::FileLock::kBusy || waited + kSliceMs >= waitMs) break;
  }
  if (lock == win::FileLock::kUnsupported) {
    close(fd);
    return kAgentNameLockNone;
  }
  const std::string self = "pid " + std::to_string(getpid());
  if (lock == win::FileLock::kBusy) {
    std::string text;
    char buffer[128];
    const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
    if (got > 0) text.assign(buffer, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    close(fd);
    if (sameProcessFree && text == self) return kAgentNameLockNone;
    if (holder != nullptr) *holder = text.empty() ? "pid unknown" : text;
    return kAgentNameLockBusy;
  }
  // Who holds it, for whoever is refused by it.
  const std::string owner = self + "\n";
  // Emptied first, or "pid 99" written over "pid 12345" would leave "45" behind.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, owner.data(), owner.size(), 0) < 0) {
    // Only the text for people is missing; the lock holds.
  }
  return fd;
}
