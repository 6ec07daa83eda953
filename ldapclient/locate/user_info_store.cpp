/*
 * Stores, reads and deletes three values under one registry key of the current user. Each setter
 * goes to ldap_reg_write, or to ldap_reg_delete for a null value; each getter goes through
 * ldap_reg_read to ldap_reg_query, which allocates the buffer that is handed out. The password
 * takes one more step: ldap_scramble_secret turns it into a blob before the write, and
 * ldap_unscramble_secret reverses that after the read, falling back to ldap_decoy_password when
 * the blob does not check out. Both directions must agree on the blob layout and on the order of
 * check value and keystream. No state is kept in memory between calls.
 */
#include "locate/user_info_store.h"

#include <sys/random.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locate/ldap_server_locate.h"
#include "runtime/ldap_sha1.h"
#include "win/registry.h"

namespace {

constexpr const char* kDnValue = "default_user_dn";
constexpr const char* kPasswordValue = "default_user_password";
constexpr const char* kDomainValue = "sarvik_domain";
constexpr std::size_t kSalt = 20;    // salt bytes at the start of the blob
constexpr std::size_t kCheck = 20;   // check value at the end of the blob
// The 4 is the length field between salt and secret, so this is also the smallest blob, that of an
// empty secret.
constexpr std::size_t kOverhead = kSalt + 4 + kCheck;  // 44
constexpr int kReadTries = 16;  // reads of a value that keeps growing under us

// Made-up passwords: common words and names.
const char* const kWords[100] = {
    "apple",   "river",    "summer",  "garden",  "window",  "silver",  "orange",  "thunder", "castle",  "pepper",
    "yellow",  "monkey",   "dragon",  "soccer",  "flower",  "winter",  "spring",  "autumn",  "forest",  "ocean",
    "butter",  "cookie",   "coffee",  "rocket",  "planet",  "island",  "marble",  "pencil",  "candle",  "bridge",
    "mountain", "valley",  "harbor",  "meadow",  "falcon",  "tiger",   "rabbit",  "turtle",  "parrot",  "dolphin",
    "michael", "jennifer", "robert",  "jessica", "william", "ashley",  "david",   "sarah",   "james",   "emily",
    "daniel",  "laura",    "thomas",  "anna",    "charles", "maria",   "george",  "helen",   "edward",  "susan",
    "purple",  "violet",   "banana",  "cherry",  "lemon",   "mango",   "peach",   "tomato",  "carrot",  "potato",
    "guitar",  "piano",    "violin",  "trumpet", "drummer", "singer",  "dancer",  "painter", "doctor",  "teacher",
    "sunshine", "rainbow", "shadow",  "crystal", "diamond", "golden",  "copper",  "wizard",  "knight",  "prince",
    "baseball", "hockey",  "tennis",  "summit",  "canyon",  "desert",  "glacier", "lantern", "compass", "anchor",
};
constexpr const char* kConsonants = "bcdfghjklmnpqrstvwxyz";  // 21
constexpr const char* kVowels = "aeiou";                        // 5

// Clears a work buffer in a way the compiler may not drop.
void wipe(void* p, std::size_t n) {
  // An empty vector may pass a null pointer with size 0.
  if (p && n) explicit_bzero(p, n);
}

// Clears its bytes on every way out of a scope. Only the final buffer is cleared: a vector that
// reallocates frees the old one as it is, so size it before filling it.
struct WipedBytes {
  std::vector<unsigned char> v;
  ~WipedBytes() { wipe(v.data(), v.size()); }
};

// Pass-phrase form of the digests: a zero byte before every character.
void pass16(const char* pass, WipedBytes* out) {
  // "ab" becomes 00 61 00 62. Bytes above 0x7F go in unconverted, so the digest depends on the
  // caller's encoding.
  std::size_t n = std::strlen(pass);
  out->v.assign(2 * n, 0);
  for (std::size_t i = 0; i < n; ++i) out->v[2 * i + 1] = static_cast<unsigned char>(pass[i]);
}

// Digest of the pass phrase form followed by `tail`. It yields the keystream blocks (tail is the
// salt or the block before) as well as the check value (tail is the blob up to that value).
void sha1_of(const WipedBytes& p16, const unsigned char* tail, std::size_t tail_len,
             unsigned char digest[LDAP_SHA1_DIGEST_LEN]) {
  WipedBytes in;
  // Without the reserve the second insert could reallocate and leave a copy of the pass phrase in
  // freed memory.
  in.v.reserve(p16.v.size() + tail_len);
  in.v.insert(in.v.end(), p16.v.begin(), p16.v.end());
  in.v.insert(in.v.end(), tail, tail + tail_len);
  ldap_sha1(in.v.data(), in.v.size(), digest);
}

// XORs n bytes at `bytes` with the keystream of the salt.
void apply_keystream(const WipedBytes& p16, const unsigned char* salt, unsigned char* bytes, std::size_t n) {
  // The first block is the digest over the salt, each later one the digest over its predecessor.
  // Every call starts again at the first block, so the same call enciphers and deciphers, and a
  // short prefix can be deciphered on its own. For n = 30, 20 bytes come from the first block and
  // 10 from the second.
  unsigned char block[LDAP_SHA1_DIGEST_LEN];
  sha1_of(p16, salt, kSalt, block);
  for (std::size_t done = 0; done < n;) {
    for (std::size_t i = 0; i < LDAP_SHA1_DIGEST_LEN && done < n; ++i) bytes[done++] ^= block[i];
    if (done < n) {
      unsigned char next[LDAP_SHA1_DIGEST_LEN];
      sha1_of(p16, block, sizeof block, next);
      std::memcpy(block, next, sizeof block);
      wipe(next, sizeof next);
    }
  }
  wipe(block, sizeof block);
}

// Salt, filler and size must not be predictable: take them from the
// system's random source, not from a generator seeded with the clock.
bool random_bytes(void* p, std::size_t n) {
  // getrandom may deliver fewer bytes than asked, hence the loop. After a failure the buffer may
  // be partly filled and must not be used.
  auto* b = static_cast<unsigned char*>(p);
  while (n) {
    ssize_t got = getrandom(b, n, 0);
    if (got <= 0) return false;
    b += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Collects all differences without an early exit, so the time taken does not tell where the first
// mismatch is.
bool equal_ct(const unsigned char* a, const unsigned char* b, std::size_t n) {
  unsigned char d = 0;
  for (std::size_t i = 0; i < n; ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

}  // namespace

// Bytes 01 02 03 04 05 give 0x04030201 ^ 0x00000005 = 0x04030204. Length 0 gives 0 without
// touching `data`, so null is fine then.
std::uint32_t ldap_fold32(const void* data, std::size_t len) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < len; i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4 && i + k < len; ++k) w |= static_cast<std::uint32_t>(b[i + k]) << (8 * k);
    v ^= w;
  }
  return v;
}

// Uses no randomness: the same pass phrase and blob must give the same word each time, or repeated
// reads would expose it as made up.
int ldap_decoy_password(const char* pass_phrase, const unsigned char* blob, std::size_t blob_size, char** password,
                        std::size_t* len) {
  const char* pass = pass_phrase ? pass_phrase : "";
  std::uint32_t v = ldap_fold32(pass, std::strlen(pass)) ^ ldap_fold32(blob, blob ? blob_size : 0);
  // The low 16 bits of the folded value make every choice below. Bit 0 picks between a listed word
  // and a built one; f = 7 gives kWords[7], "thunder".
  const unsigned f = (v ^ (v >> 16)) & 0xffffu;
  std::string word;
  if (f & 1u) {
    word = kWords[f % 100];
  } else {
    // Example f = 16: b, b, a, v, i; bit 1 is clear, so the first letter becomes a capital; bit 2
    // is clear, so the digit 16 % 10 is added: "Bbavi6".
    word += kConsonants[((f >> 10) & 31) % 21];
    word += kConsonants[((f >> 5) & 31) % 21];
    word += kVowels[(f & 7) % 5];
    word += kConsonants[(f & 31) % 21];
    word += kVowels[((f >> 3) & 7) % 5];
    if (!(f & 2u)) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    if (!(f & 4u)) word += static_cast<char>('0' + f % 10);
  }
  char* out = static_cast<char*>(std::malloc(word.size() + 1));
  if (!out) return LDAP_LOCATE_NO_MEMORY;
  std::memcpy(out, word.c_str(), word.size() + 1);
  *password = out;
  *len = word.size();
  return 0;
}

int ldap_scramble_secret(const char* pass_phrase, const void* secret, std::size_t len, unsigned char** blob,
                         std::size_t* blob_size) {
  if (!pass_phrase || !blob || !blob_size || (!secret && len)) return LDAP_LOCATE_PARAM_ERROR;
  // Keeps the largest possible size, with r at 1023, below 2^31, so it fits the 4-byte length
  // field and the DWORD of the registry call.
  if (len > 0x7fffffffu - kOverhead - 1024) return LDAP_LOCATE_PARAM_ERROR;
  std::uint16_t r16 = 0;
  if (!random_bytes(&r16, sizeof r16)) return LDAP_LOCATE_NO_MEMORY;
  std::size_t r = r16 & 1023u;
  // r itself is the size when the secret fits into it, otherwise r is added on top. A secret of 8
  // bytes needs 52: r = 500 gives 500, r = 30 gives 82.
  const std::size_t size = r < len + kOverhead ? r + len + kOverhead : r;
  auto* b = static_cast<unsigned char*>(std::malloc(size));
  if (!b) return LDAP_LOCATE_NO_MEMORY;
  // Filling the whole blob first supplies the salt and the filler behind the secret; the fixed
  // parts are then written over it.
  if (!random_bytes(b, size)) {
    std::free(b);
    return LDAP_LOCATE_NO_MEMORY;
  }
  // The length counts its own 4 bytes and is stored high byte first: a secret of 8 bytes gives 00
  // 00 00 0C.
  const std::uint32_t n = static_cast<std::uint32_t>(len + 4);
  b[20] = static_cast<unsigned char>(n >> 24);
  b[21] = static_cast<unsigned char>(n >> 16);
  b[22] = static_cast<unsigned char>(n >> 8);
  b[23] = static_cast<unsigned char>(n);
  if (len) std::memcpy(b + 24, secret, len);
  WipedBytes p16;
  pass16(pass_phrase, &p16);
  // The check value covers salt, length, secret and filler in clear, so it must be taken before
  // the keystream is applied. Only length and secret are enciphered; filler and check value stay
  // as they are.
  sha1_of(p16, b, size - kCheck, b + size - kCheck);
  apply_keystream(p16, b, b + kSalt, n);
  *blob = b;
  *blob_size = size;
  return 0;
}

int ldap_unscramble_secret(const char* pass_phrase, const unsigned char* blob, std::size_t blob_size,
                           char** secret, std::size_t* len) {
  if (!pass_phrase || !secret || !len) return LDAP_LOCATE_PARAM_ERROR;
  if (!blob || blob_size < kOverhead) return ldap_decoy_password(pass_phrase, blob, blob_size, secret, len);
  WipedBytes p16;
  pass16(pass_phrase, &p16);
  unsigned char head[4];
  std::memcpy(head, blob + kSalt, 4);
  // The length is deciphered alone first, because it decides how many bytes the second pass
  // covers.
  apply_keystream(p16, blob, head, 4);
  const std::size_t n = (static_cast<std::size_t>(head[0]) << 24) | (static_cast<std::size_t>(head[1]) << 16) |
                        (static_cast<std::size_t>(head[2]) << 8) | head[3];
  wipe(head, sizeof head);
  // The 40 is salt plus check value. The lower bound keeps n - 4 from wrapping, the upper one
  // keeps the deciphering below clear of the check value.
  if (n < 4 || n > blob_size - 40) return ldap_decoy_password(pass_phrase, blob, blob_size, secret, len);
  // Works on a copy because the decoy must be derived from the blob as stored.
  WipedBytes copy;
  copy.v.assign(blob, blob + blob_size);
  apply_keystream(p16, blob, copy.v.data() + kSalt, n);
  unsigned char check[LDAP_SHA1_DIGEST_LEN];
  sha1_of(p16, copy.v.data(), blob_size - kCheck, check);
  const bool ok = equal_ct(check, blob + blob_size - kCheck, kCheck);
  wipe(check, sizeof check);
  if (!ok) return ldap_decoy_password(pass_phrase, blob, blob_size, secret, len);
  // An empty secret (n = 4) gives a one-byte buffer holding just the terminator. The secret may
  // contain zero bytes, so *len is the reliable length.
  char* out = static_cast<char*>(std::malloc(n - 4 + 1));
  if (!out) return LDAP_LOCATE_NO_MEMORY;
  std::memcpy(out, copy.v.data() + 24, n - 4);
  out[n - 4] = '\0';
  *secret = out;
  *len = n - 4;
  return 0;
}

int ldap_reg_write(HKEY root, const char* key, const char* name, const void* data, DWORD type, DWORD size) {
  HKEY h = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, &disposition) !=
      ERROR_SUCCESS)
    return LDAP_STORE_UNWILLING_TO_PERFORM;
  // `size` is stored as given; for text the caller has to count the terminator in.
  LONG rc = RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? 0 : LDAP_STORE_UNWILLING_TO_PERFORM;
}

int ldap_reg_query(HKEY key, const char* name, long wanted_type, void** data, DWORD* type, DWORD* size,
                   bool* absent) {
  if (!data) return LDAP_LOCATE_PARAM_ERROR;
  *data = nullptr;
  if (absent) *absent = false;
  DWORD t = 0, n = 0, fit = 0;
  void* buf = nullptr;
  // The size is asked first and the data read after it; another program
  // may rewrite the value in between. A value grown meanwhile is asked
  // again, with room for the largest size seen (a value rewritten back and
  // forth between a short and a long text would otherwise lose the race
  // every time), and the type is judged on what was read, not on what was
  // asked.
  for (int tries = 0;; ++tries) {
    if (RegQueryValueExA(key, name, nullptr, &t, nullptr, &n) != ERROR_SUCCESS) {
      // A size query that fails in a later round is not reported as absent, since the value was
      // there a moment before.
      if (absent) *absent = tries == 0;
      return LDAP_STORE_NO_SUCH_OBJECT;
    }
    // Example: the size query says 9, the read meets 308 bytes and fails, so fit becomes 308. If
    // the next query says 9 again, the buffer still has room for either text.
    if (n < fit) n = fit;
    if (!(buf = std::calloc(1, static_cast<std::size_t>(n) + 1))) return LDAP_LOCATE_NO_MEMORY;
    DWORD got = n;
    const LONG read = RegQueryValueExA(key, name, nullptr, &t, static_cast<LPBYTE>(buf), &got);
    if (read == ERROR_SUCCESS) {
      // The value may have shrunk since the size query; report what was read.
      n = got;
      break;
    }
    std::free(buf);
    if (read != ERROR_MORE_DATA || tries == kReadTries - 1) return LDAP_STORE_NO_SUCH_OBJECT;
    if (got > fit) fit = got;
  }
  if (wanted_type != -1 && static_cast<long>(t) != wanted_type) {
    std::free(buf);
    return LDAP_STORE_INAPPROPRIATE_MATCHING;
  }
  *data = buf;
  if (type) *type = t;
  if (size) *size = n;
  return 0;
}

int ldap_reg_read(HKEY root, const char* key, const char* name, long wanted_type, void** data, DWORD* type,
                  DWORD* size) {
  if (!data) return LDAP_LOCATE_PARAM_ERROR;
  *data = nullptr;
  HKEY h = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return LDAP_STORE_NO_SUCH_OBJECT;
  // The result is held until the key is closed, so that no outcome leaks the handle.
  const int rc = ldap_reg_query(h, name, wanted_type, data, type, size);
  RegCloseKey(h);
  return rc;
}

int ldap_reg_delete(HKEY root, const char* key, const char* name) {
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(root, key, 0, KEY_ALL_ACCESS, &h);
  // No key means no value, which is what the caller wanted. Otherwise only the value is removed
  // and the key stays.
  if (rc == ERROR_FILE_NOT_FOUND) return 0;
  if (rc != ERROR_SUCCESS) return LDAP_STORE_UNWILLING_TO_PERFORM;
  rc = RegDeleteValueA(h, name);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 0 : LDAP_STORE_UNWILLING_TO_PERFORM;
}

int ldap_set_default_dn(const char* dn) {
  if (!dn) return ldap_reg_delete(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kDnValue);
  // Stored as binary, terminator included; ldap_get_default_dn asks for this same type and gives
  // 18 for any other.
  return ldap_reg_write(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kDnValue, dn, REG_BINARY,
                        static_cast<DWORD>(std::strlen(dn) + 1));
}

int ldap_get_default_dn(char** dn) {
  if (!dn) return LDAP_LOCATE_PARAM_ERROR;
  *dn = nullptr;
  void* data = nullptr;
  int rc = ldap_reg_read(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kDnValue, REG_BINARY, &data, nullptr, nullptr);
  // The buffer passes to the caller as it is. The zero byte added by ldap_reg_query ends the
  // string even if the stored value lacks one.
  if (rc == 0) *dn = static_cast<char*>(data);
  return rc;
}

int ldap_set_default_domain(const char* domain) {
  if (!domain) return ldap_reg_delete(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kDomainValue);
  // Unlike the DN this is a REG_SZ value, and the getter must ask for that type.
  return ldap_reg_write(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kDomainValue, domain, REG_SZ,
                        static_cast<DWORD>(std::strlen(domain) + 1));
}

int ldap_get_default_domain(char** domain) {
  if (!domain) return LDAP_LOCATE_PARAM_ERROR;
  *domain = nullptr;
  void* data = nullptr;
  int rc = ldap_reg_read(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kDomainValue, REG_SZ, &data, nullptr, nullptr);
  if (rc == 0) *domain = static_cast<char*>(data);
  return rc;
}

int ldap_set_default_password(const char* pass_phrase, const void* secret, std::size_t len) {
  // Tested before the pass phrase, so deleting needs none. A non-null secret with len 0 is not a
  // deletion: it stores an empty secret.
  if (!secret) return ldap_reg_delete(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kPasswordValue);
  if (!pass_phrase) return LDAP_LOCATE_PARAM_ERROR;
  unsigned char* blob = nullptr;
  std::size_t size = 0;
  if (int rc = ldap_scramble_secret(pass_phrase, secret, len, &blob, &size)) return rc;
  int rc = ldap_reg_write(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kPasswordValue, blob, REG_BINARY,
                          static_cast<DWORD>(size));
  wipe(blob, size);
  std::free(blob);
  return rc;
}

int ldap_get_default_password(const char* pass_phrase, char** password, std::size_t* len) {
  if (!pass_phrase || !password || !len) return LDAP_LOCATE_PARAM_ERROR;
  *password = nullptr;
  *len = 0;
  void* data = nullptr;
  DWORD size = 0;
  int rc = ldap_reg_read(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, kPasswordValue, REG_BINARY, &data, nullptr, &size);
  // A value that is missing or has another type is reported as such; a made-up password is given
  // only for a stored blob.
  if (rc) return rc;
  // The exact stored size matters: the check value is found from the end of the blob, and the
  // decoy folds every byte.
  rc = ldap_unscramble_secret(pass_phrase, static_cast<unsigned char*>(data), size, password, len);
  wipe(data, size);
  std::free(data);
  return rc;
}
