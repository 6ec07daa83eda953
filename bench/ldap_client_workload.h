// The client workload both client benchmarks run against the same slapd:
// bind + base search on one connection, the same with a new connection each
// time, and a subtree search over 10,000 entries (entries per second).
#pragma once

namespace ldap_client_bench {
inline constexpr int kEntries = 10000;
inline constexpr const char* kBindDn = "uid=user1,ou=people,o=test";
inline constexpr const char* kPassword = "pw1";
inline constexpr const char* kBase = "uid=user1,ou=people,o=test";
inline constexpr const char* kSubtree = "ou=people,o=test";
}  // namespace ldap_client_bench
