/*
 * Checks ldap_sha1, which takes a whole message in one call and writes a raw digest to the
 * caller's buffer, against known digests. Both tests turn the raw bytes into text with the same
 * helper and compare strings, so a mismatch is readable in the failure message.
 */
#include "runtime/ldap_sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const unsigned char* d) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < LDAP_SHA1_DIGEST_LEN; ++i) {
    // The high half of the byte comes first: 0xA9 gives digits[10] and digits[9], "A9". The
    // expected digests must be in upper case to match.
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// The four test vectors of RFC 3174, section 7.3, with their repeat counts.
TEST(LdapSha1, rfc3174_vectors) {
  struct Case {
    std::string text;
    int repeat;
    const char* digest;
  } cases[] = {
      {"abc", 1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {"a", 1000000, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
      {"0123456701234567012345670123456701234567012345670123456701234567", 10,
       "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
  };
  for (const Case& c : cases) {
    std::string data;
    // The repeats are joined before hashing because the function takes one buffer. The last case
    // becomes 10 * 64 = 640 bytes, which is exactly ten blocks before padding.
    for (int i = 0; i < c.repeat; ++i) data += c.text;
    unsigned char d[LDAP_SHA1_DIGEST_LEN];
    ldap_sha1(data.data(), data.size(), d);
    EXPECT_EQ(hex(d), c.digest) << c.text.substr(0, 10);
  }
}

TEST(LdapSha1, padding_boundaries) {
  // Lengths around the 55/56/64-byte padding edges; digests from an
  // independent implementation (Python's hashlib).
  unsigned char d[LDAP_SHA1_DIGEST_LEN];
  // A null pointer is accepted with length 0 and gives the digest of the empty message.
  ldap_sha1(nullptr, 0, d);
  EXPECT_EQ(hex(d), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  // Padding adds one marker byte and an 8-byte length. 55 + 9 = 64 still fits one block, 56 + 9 =
  // 65 needs a second, and 64 fills a block so that the padding gets its own.
  std::string a55(55, 'a'), a56(56, 'a'), a64(64, 'a');
  ldap_sha1(a55.data(), a55.size(), d);
  EXPECT_EQ(hex(d), "C1C8BBDC22796E28C0E15163D20899B65621D65A");
  ldap_sha1(a56.data(), a56.size(), d);
  EXPECT_EQ(hex(d), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699");
  ldap_sha1(a64.data(), a64.size(), d);
  EXPECT_EQ(hex(d), "0098BA824B5C16427BD7A1122A5A442A25EC644D");
}

}  // namespace
