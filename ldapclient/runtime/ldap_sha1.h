// One-shot SHA-1 digest (RFC 3174, FIPS 180-1).
#pragma once

#include <cstddef>

inline constexpr std::size_t LDAP_SHA1_DIGEST_LEN = 20;

// Digest of `len` bytes at `data` (data may be null when len is 0). The five
// 32-bit words of the result are stored most significant byte first.
void ldap_sha1(const void* data, std::size_t len, unsigned char digest[LDAP_SHA1_DIGEST_LEN]);
