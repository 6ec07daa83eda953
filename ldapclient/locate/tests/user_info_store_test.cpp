/*
 * Checks how a user's default password, DN and domain are stored in the registry and read back.
 * The password is scrambled with a pass phrase into a blob, and the tests rebuild the keystream,
 * check value and made-up passwords on their own, so a change of format shows even if the library
 * still agrees with itself. Values returned by the library are freed by the tests with free.
 * Registry content is shared by the whole process, so the fixture clears it before and after each
 * test.
 */
#include "locate/user_info_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locate/ldap_server_locate.h"
#include "runtime/ldap_sha1.h"
#include "win/registry.h"

namespace {

class UserStore : public ::testing::Test {
 protected:
  void SetUp() override { win::registry_reset(); }
  void TearDown() override { win::registry_reset(); }
};

// Copies by length, so a NUL inside the password survives, and frees the buffer. The caller's
// pointer must not be used again until another call has set it.
std::string take(char* p, std::size_t n) {
  std::string s(p, n);
  std::free(p);
  return s;
}

// The keystream as a reader outside the library would compute it.
std::vector<unsigned char> keystream(const std::string& pass, const unsigned char* salt, std::size_t n) {
  // The phrase is hashed as 16-bit characters, high byte first, so "pw" becomes 0, 'p', 0, 'w'.
  // Putting a zero before each byte is right for plain ASCII phrases such as those used here.
  std::vector<unsigned char> p16;
  for (char c : pass) {
    p16.push_back(0);
    p16.push_back(static_cast<unsigned char>(c));
  }
  std::vector<unsigned char> out;
  // The salt takes the place of a previous digest in the first round. After that each 20-byte
  // block is the SHA-1 of the phrase and the block before it, and the last block is cut to the
  // length asked for.
  std::vector<unsigned char> prev(salt, salt + 20);
  while (out.size() < n) {
    std::vector<unsigned char> in = p16;
    in.insert(in.end(), prev.begin(), prev.end());
    unsigned char d[20];
    ldap_sha1(in.data(), in.size(), d);
    prev.assign(d, d + 20);
    out.insert(out.end(), d, d + 20);
  }
  out.resize(n);
  return out;
}

TEST_F(UserStore, password_round_trip_through_the_registry) {
  // The secret has a NUL as its fifth byte, so the length has to be carried through the store: a
  // string function would stop after "s3cr".
  ASSERT_EQ(ldap_set_default_password("phrase", "s3cr\0t", 6), 0);
  char* pw = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(ldap_get_default_password("phrase", &pw, &len), 0);
  ASSERT_EQ(len, 6u);
  EXPECT_EQ(pw[6], '\0');
  EXPECT_EQ(take(pw, len), std::string("s3cr\0t", 6));

  // Deleting, and deleting what is absent.
  EXPECT_EQ(ldap_set_default_password("phrase", nullptr, 0), 0);
  EXPECT_EQ(ldap_get_default_password("phrase", &pw, &len), LDAP_STORE_NO_SUCH_OBJECT);
  // A null phrase is accepted when the password is null too, since deleting needs no key, but not
  // for storing or reading.
  EXPECT_EQ(ldap_set_default_password(nullptr, nullptr, 0), 0);
  EXPECT_EQ(ldap_set_default_password(nullptr, "x", 1), LDAP_LOCATE_PARAM_ERROR);
  EXPECT_EQ(ldap_get_default_password(nullptr, &pw, &len), LDAP_LOCATE_PARAM_ERROR);
}

TEST_F(UserStore, blob_layout_salt_length_secret_filler_check) {
  // The blob's size may vary from call to call, so one round would prove little about the layout.
  for (int round = 0; round < 20; ++round) {
    unsigned char* blob = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(ldap_scramble_secret("pw", "hello", 5, &blob, &size), 0);
    // 44 bytes are fixed: 20 of salt, 4 of length and 20 of check value. With the 5 of "hello"
    // that makes 49, and up to 1023 bytes of filler may follow the secret.
    ASSERT_GE(size, 49u);
    ASSERT_LE(size, 5u + 44 + 1023);
    std::vector<unsigned char> b(blob, blob + size);
    std::free(blob);
    std::vector<unsigned char> ks = keystream("pw", b.data(), 9);
    // Decodes in place the 4 length bytes and 5 secret bytes that follow the salt. The check value
    // below is computed over this plain form, so this step has to come first.
    for (std::size_t i = 0; i < 9; ++i) b[20 + i] ^= ks[i];
    EXPECT_EQ(b[20], 0);
    EXPECT_EQ(b[23], 9);  // L + 4, big-endian
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[24]), 5), "hello");
    std::vector<unsigned char> in{0, 'p', 0, 'w'};
    // The hash covers the phrase, salt, length, secret and filler, and leaves out only the last 20
    // bytes, which are the check value itself.
    in.insert(in.end(), b.begin(), b.end() - 20);
    unsigned char check[20];
    ldap_sha1(in.data(), in.size(), check);
    EXPECT_EQ(std::memcmp(check, b.data() + size - 20, 20), 0);
  }
}

TEST_F(UserStore, wrong_phrase_or_damaged_blob_gives_a_steady_made_up_password) {
  unsigned char* blob = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(ldap_scramble_secret("right", "secret", 6, &blob, &size), 0);
  std::vector<unsigned char> b(blob, blob + size);
  std::free(blob);
  ASSERT_GE(b.size(), 44u);

  char* pw = nullptr;
  std::size_t len = 0;
  // A wrong phrase is not reported: the call returns 0 and some password. The same phrase and blob
  // must give the same one again, or a second try would show that it was made up.
  ASSERT_EQ(ldap_unscramble_secret("wrong", b.data(), b.size(), &pw, &len), 0);
  std::string first = take(pw, len);
  ASSERT_EQ(ldap_unscramble_secret("wrong", b.data(), b.size(), &pw, &len), 0);
  EXPECT_EQ(take(pw, len), first);
  EXPECT_NE(first, "secret");
  EXPECT_FALSE(first.empty());

  // A changed check value, a changed filler byte, a blob too short.
  std::vector<unsigned char> bad_check = b;
  bad_check.at(bad_check.size() - 1) ^= 1;
  std::vector<unsigned char> bad_byte = b;
  // This is the last byte ahead of the 20-byte check value, so the check value no longer fits the
  // data.
  bad_byte[bad_byte.size() - 21] ^= 0x80;
  // One byte less than the 44 that even an empty secret needs.
  std::vector<unsigned char> short43(43, 0x11);
  for (const auto* v : {&bad_check, &bad_byte, &short43}) {
    ASSERT_EQ(ldap_unscramble_secret("right", v->data(), v->size(), &pw, &len), 0);
    std::string got = take(pw, len);
    EXPECT_NE(got, "secret");
    char* decoy = nullptr;
    std::size_t dlen = 0;
    // The made-up password depends only on the phrase and the blob, so asking for it directly must
    // give what the failed unscrambling gave.
    ASSERT_EQ(ldap_decoy_password("right", v->data(), v->size(), &decoy, &dlen), 0);
    EXPECT_EQ(take(decoy, dlen), got);
  }
}

TEST_F(UserStore, made_up_password_forms) {
  // Empty pass phrase and a four-byte blob: the fold is the blob's word.
  auto expect = [](std::uint32_t f) {
    const char* c = "bcdfghjklmnpqrstvwxyz";
    const char* v = "aeiou";
    std::string s;
    // For a fold of 6 the two high groups are 0 and give "bb", 6 % 5 picks 'e', 6 picks 'j' and
    // the last group gives 'a'. Bits 1 and 2 are both set, so there is no capital and no digit:
    // "bbeja". A fold of 0 has neither bit and gets both: "Bbaba0".
    s += c[((f >> 10) & 31) % 21];
    s += c[((f >> 5) & 31) % 21];
    s += v[(f & 7) % 5];
    s += c[(f & 31) % 21];
    s += v[((f >> 3) & 7) % 5];
    if (!(f & 2)) s[0] = static_cast<char>(s[0] - 'a' + 'A');
    if (!(f & 4)) s += static_cast<char>('0' + f % 10);
    return s;
  };
  EXPECT_EQ(expect(0), "Bbaba0");
  EXPECT_EQ(expect(6), "bbeja");
  for (std::uint32_t word : {0u, 6u, 1u, 0x00010000u, 0xBEEF0000u ^ 0x1234u, 0xFFFEu}) {
    // The bytes are laid out low byte first, the order in which the fold reads them, so the result
    // does not depend on the machine.
    unsigned char blob[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                             static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    char* pw = nullptr;
    std::size_t len = 0;
    ASSERT_EQ(ldap_decoy_password("", blob, sizeof blob, &pw, &len), 0);
    std::string got = take(pw, len);
    // The two halves are folded into 16 bits, so 1 and 0x00010000 both give 1 and must both yield
    // "river". An odd fold picks a lower-case word, an even one the built form.
    std::uint32_t f = (word ^ (word >> 16)) & 0xffff;
    if (f & 1) {
      EXPECT_TRUE(got.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) << got;
      if (f == 1) {
        EXPECT_EQ(got, "river");
      }
    } else {
      EXPECT_EQ(got, expect(f)) << std::hex << word;
    }
  }
  // The first four bytes make one word, low byte first, and the fifth starts another in which only
  // the low byte is filled.
  EXPECT_EQ(ldap_fold32("abcde", 5), (0x64636261u ^ 0x65u));
}

TEST_F(UserStore, dn_and_domain_values) {
  char* out = nullptr;
  EXPECT_EQ(ldap_get_default_dn(&out), LDAP_STORE_NO_SUCH_OBJECT);
  ASSERT_EQ(ldap_set_default_dn("cn=me,o=acme"), 0);
  ASSERT_EQ(ldap_get_default_dn(&out), 0);
  EXPECT_STREQ(out, "cn=me,o=acme");
  std::free(out);
  DWORD type = 0, size = 0;
  void* raw = nullptr;
  // Reads the value past the getter to pin down the stored form: 12 characters and the NUL make 13
  // bytes.
  ASSERT_EQ(ldap_reg_read(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, "default_user_dn", -1, &raw, &type, &size), 0);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 13u);  // with its NUL
  std::free(raw);

  ASSERT_EQ(ldap_set_default_domain("sales"), 0);
  ASSERT_EQ(ldap_get_default_domain(&out), 0);
  EXPECT_STREQ(out, "sales");
  std::free(out);
  EXPECT_EQ(ldap_set_default_domain(nullptr), 0);
  EXPECT_EQ(ldap_get_default_domain(&out), LDAP_STORE_NO_SUCH_OBJECT);
  EXPECT_EQ(ldap_set_default_domain(nullptr), 0);  // absent: still 0

  // Written by another program with another type.
  ASSERT_EQ(ldap_reg_write(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, "default_user_dn", "cn=x", REG_SZ, 5), 0);
  // The getter goes by the type and refuses a string value even though its text would do. It also
  // sets the output to null, so the caller is not left with a stale pointer.
  EXPECT_EQ(ldap_get_default_dn(&out), LDAP_STORE_INAPPROPRIATE_MATCHING);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(ldap_reg_write(HKEY_CURRENT_USER, LDAP_USER_STORE_KEY, "default_user_password", "x", REG_SZ, 2), 0);
  char* pw = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(ldap_get_default_password("p", &pw, &len), LDAP_STORE_INAPPROPRIATE_MATCHING);
  // Deleting under a key that does not exist counts as success, which lets callers clear a value
  // without looking for it first.
  EXPECT_EQ(ldap_reg_delete(HKEY_CURRENT_USER, "SOFTWARE\\No\\Such", "v"), 0);
}

}  // namespace
