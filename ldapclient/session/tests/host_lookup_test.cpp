// A host with many addresses or aliases does not fit a small lookup buffer:
// the lookup answers ERANGE, and the buffer must grow and the lookup run
// again (within a bound) rather than the host being reported unknown.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "session/ldap_connect.h"

namespace {

struct Case {
  const char* name;
  std::size_t needs;  // bytes the lookup's answer takes
  int want;           // 0 found, else the lookup's error
};

TEST(HostLookup, BufferGrowsUntilTheAnswerFitsWithinItsBound) {
  const Case cases[] = {
      {"fits the first buffer", 100, 0},
      {"three times the first buffer", 3 * 8192, 0},
      {"the largest buffer", 1 << 20, 0},
      {"past the largest buffer", (1 << 20) + 1, ERANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto lookup = [&](hostent* r, char*, std::size_t len, hostent** h, int* herr) {
      ++calls;
      if (len < c.needs) {
        *herr = NETDB_INTERNAL;
        return ERANGE;
      }
      *h = r;
      return 0;
    };
    std::vector<char> buf;
    hostent result{};
    hostent* h = nullptr;
    int herr = 0;
    EXPECT_EQ(ldap_lookup_growing(lookup, 8192, &buf, &result, &h, &herr), c.want);
    EXPECT_EQ(h, c.want == 0 ? &result : nullptr);
    EXPECT_LE(calls, 9);  // doubling from 8 KB to 1 MB
    if (c.want == 0) {
      EXPECT_GE(buf.size(), c.needs);
    }
  }
}

// The system's own lookups behind the exported calls, started with a buffer
// far too small for any answer.
TEST(HostLookup, SystemLookupsGrowFromATinyBuffer) {
  std::vector<char> buf;
  hostent result{};
  hostent* h = nullptr;
  int herr = 0;
  auto by_name = [](hostent* r, char* b, std::size_t n, hostent** hp, int* e) {
    return gethostbyname_r("localhost", r, b, n, hp, e);
  };
  ASSERT_EQ(ldap_lookup_growing(by_name, 8, &buf, &result, &h, &herr), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->h_name, nullptr);
  in_addr loop{};
  inet_pton(AF_INET, "127.0.0.1", &loop);
  auto by_addr = [&loop](hostent* r, char* b, std::size_t n, hostent** hp, int* e) {
    return gethostbyaddr_r(&loop, sizeof(loop), AF_INET, r, b, n, hp, e);
  };
  ASSERT_EQ(ldap_lookup_growing(by_addr, 8, &buf, &result, &h, &herr), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->h_name, nullptr);
}

}  // namespace
