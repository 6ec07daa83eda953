/*
 * Hashes a whole message in one call: full 64-byte blocks are folded straight from the caller's
 * buffer into five running words, then the remainder is padded in a local buffer and folded the
 * same way. The words are written out only after the last block, and no state is kept between
 * calls.
 */
#include "runtime/ldap_sha1.h"

#include <cstdint>
#include <cstring>

namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Processes one 64-byte block into the running hash.
void sha1_block(std::uint32_t h[5], const unsigned char* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    std::uint32_t tmp = rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = tmp;
  }
  // Adding to the previous hash, rather than replacing it, chains the blocks; the sums wrap modulo
  // 2^32, as the algorithm requires.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

void ldap_sha1(const void* data, std::size_t len, unsigned char digest[LDAP_SHA1_DIGEST_LEN]) {
  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  auto p = static_cast<const unsigned char*>(data);
  std::size_t left = len;
  while (left >= 64) {
    sha1_block(h, p);
    p += 64;
    left -= 64;
  }
  // Padding: a 1 bit, zeros, and the message length in bits (64-bit, big end).
  unsigned char tail[128] = {};
  // The guard keeps a null data pointer, allowed when len is 0, away from memcpy.
  if (left) std::memcpy(tail, p, left);
  tail[left] = 0x80;
  // The 0x80 byte and the 8 length bytes need 9 free bytes: 55 left over still fit one block (55 +
  // 9 = 64), while 56 need a second.
  std::size_t tail_len = left < 56 ? 64 : 128;
  std::uint64_t bits = static_cast<std::uint64_t>(len) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  sha1_block(h, tail);
  if (tail_len == 128) sha1_block(h, tail + 64);
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<unsigned char>(h[i] >> 24);
    digest[4 * i + 1] = static_cast<unsigned char>(h[i] >> 16);
    digest[4 * i + 2] = static_cast<unsigned char>(h[i] >> 8);
    digest[4 * i + 3] = static_cast<unsigned char>(h[i]);
  }
}
