// The client workload both client benchmarks run against the same slapd:
// bind + base search on one connection, the same with a new connection each
// time, and a subtree search over 10,000 entries (entries per second).
#pragma once

#include <malloc.h>

#include <cstddef>

namespace ldap_client_bench {
inline constexpr int kEntries = 10000;
inline constexpr const char* kBindDn = "uid=user1,ou=people,o=test";
inline constexpr const char* kPassword = "pw1";
inline constexpr const char* kBase = "uid=user1,ou=people,o=test";
inline constexpr const char* kSubtree = "ou=people,o=test";

// Bytes of the heap in use (blocks with their allocator overhead, mapped
// blocks included): taken before a search and while its result is held,
// the difference per entry is what one entry of a result costs.
inline double heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}
}  // namespace ldap_client_bench
