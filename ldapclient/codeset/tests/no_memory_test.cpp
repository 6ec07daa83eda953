// Memory running out inside the translation layer or the code-set library
// ends as the call's "no memory" result, never as an exception thrown into a
// caller written in C. The translation mutex is free afterwards, and no
// descriptor is left converting with another code set than the one asked
// for. This program replaces the global allocation functions so that a test
// can make them fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ber/BerElement.h"
#include "ber/ber_classic.h"
#include "ber/fber_encode.h"
#include "codeset/ldap_xlate.h"
#include "codeset/oby.h"

#include "win/tests/failing_allocator.h"

using failing_allocator::t_fail_from;

namespace {

class XlateNoMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short LDAP home: the locale directory's path fits in a text's own
    // area, so only what a test means to fail needs memory.
    setenv("VANTRELLDAP_ALTHOME", "/x", 1);
    setenv("OBYDIR", HMV_CODESET_HOME, 1);
    setenv("LANG", "C", 1);
    for (const char* v :
         {"LC_ALL", "LC_CTYPE", "LDAP_CODEPAGE", "LDAP_USE_UNICODE", "LDAP_BACKSLASH", "OBY_CODESET", "LOCPATH"})
      unsetenv(v);
    oby_terminate();
    ldap_xlate_reset_for_test();
  }
  void TearDown() override {
    ldap_xlate_reset_for_test();
    oby_terminate();
  }
};

const std::string kLocal = "a\x82\xA0";  // Shift-JIS: "a", U+3042
const std::string kUtf8 = "a\xE3\x81\x82";

// The converter tables are read whole (Shift-JIS: some 80 KB, the default
// converter's: some 3 KB): with no room for them, every translation entry
// answers 90. With memory back the same calls translate with Shift-JIS: the
// mutex was let go, and no descriptor kept the library's default converter
// in place of the one that could not be read.
TEST_F(XlateNoMemory, translations_answer_no_memory_then_translate_with_their_own_code_page) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("SJIS"), 0);
  auto all_entries = [](int* results) {
    char* buf = strdup(kLocal.c_str());
    unsigned long len = kLocal.size();
    results[0] = xlate_local_to_utf8(&buf, &len, 1);
    std::string hooked(buf, len);
    std::free(buf);
    char out[16];
    unsigned long inlen = kLocal.size(), outlen = sizeof out;
    results[1] = ldap_xlate_local_to_utf8(kLocal.data(), &inlen, out, &outlen);
    std::string area(out, results[1] ? 0 : sizeof out - outlen);
    inlen = kLocal.size();
    outlen = sizeof out;
    results[2] = ldap_xlate_local_to_unicode(kLocal.data(), &inlen, out, &outlen);
    std::string units(out, results[2] ? 0 : sizeof out - outlen);
    return hooked + "|" + area + "|" + units;
  };
  int rc[3] = {};
  std::string got;
  {
    NoMemory none(1024);
    EXPECT_NO_THROW(got = all_entries(rc));
  }
  for (int r : rc) EXPECT_EQ(r, LDAP_XLATE_NO_MEMORY);
  // A failed hook leaves the caller's text as it was.
  EXPECT_EQ(got, kLocal + "||");
  got = all_entries(rc);
  for (int r : rc) EXPECT_EQ(r, 0);
  EXPECT_EQ(got, kUtf8 + "|" + kUtf8 + "|" + std::string("\x00\x61\x30\x42", 4));
}

// Through the BER encoder, which translates every string it writes.
TEST_F(XlateNoMemory, ber_string_without_memory_for_its_code_page_fails_then_encodes) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("SJIS"), 0);
  for (bool starved : {true, false}) {
    BerElement* ber = fber_alloc();
    ASSERT_NE(ber, nullptr);
    ber->ber_version = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    *ber->ber_version = 3;
    *ber->ber_notrans = 0;
    int rc = 0;
    {
      NoMemory none(starved ? 1024 : 0);
      EXPECT_NO_THROW(rc = fber_printf(ber, "s", kLocal.c_str()));
    }
    if (starved) {
      EXPECT_EQ(rc, -1);
    } else {
      ASSERT_EQ(rc, 0);
      berval* bv = nullptr;
      ASSERT_EQ(fber_flatten(ber, &bv), 0);
      EXPECT_NE(std::string(bv->bv_val, bv->bv_len).find(kUtf8), std::string::npos);
      ber_bvfree(bv);
    }
    fber_free(ber);
  }
}

// The code-page setters and the library's own calls: the texts they build
// (alias file paths, environment values) cannot be had.
TEST_F(XlateNoMemory, setters_and_library_calls_answer_without_throwing) {
  const std::string long_dir = std::string(HMV_CODESET_HOME) + "/./";
  {
    NoMemory none(16);
    int rc = 0;
    EXPECT_NO_THROW(rc = ldap_set_iconv_local_codepage(nullptr));
    EXPECT_EQ(rc, LDAP_XLATE_NO_MEMORY);
    EXPECT_NO_THROW(rc = ldap_set_iconv_local_charset("GBK"));
    EXPECT_EQ(rc, LDAP_XLATE_NO_MEMORY);
    char name[33] = "unchanged";
    EXPECT_NO_THROW(rc = oby_normalize_name("Shift_JIS", name, sizeof name));
    EXPECT_EQ(rc, -1);
    EXPECT_STREQ(name, "");
    OBYConverter* cv = reinterpret_cast<OBYConverter*>(1);
    EXPECT_NO_THROW(cv = oby_open("SJIS"));
    EXPECT_EQ(cv, nullptr);
    EXPECT_NO_THROW(rc = oby_set_dir(long_dir.c_str()));
    EXPECT_EQ(rc, -1);
    EXPECT_NO_THROW(rc = oby_prepend_nlspath(long_dir.c_str()));
    EXPECT_EQ(rc, -1);
    const char* dir = nullptr;
    EXPECT_NO_THROW(dir = oby_get_dir());
    EXPECT_STREQ(dir, "");
  }
  EXPECT_EQ(ldap_codepage_is_set(), 0);
  // Nothing half done: the environment is as it was, and with memory the
  // same calls work.
  EXPECT_STREQ(std::getenv("OBYDIR"), HMV_CODESET_HOME);
  EXPECT_EQ(std::getenv("NLSPATH"), nullptr);
  ASSERT_EQ(ldap_set_iconv_local_codepage(nullptr), 0);
  char* cp = ldap_local_codepage_copy();
  ASSERT_NE(cp, nullptr);
  EXPECT_STREQ(cp, "1252");
  std::free(cp);
  OBYConverter* cv = oby_open("SJIS");
  ASSERT_NE(cv, nullptr);
  EXPECT_STREQ(oby_name(cv), "SJIS");
  oby_close(cv);
}

}  // namespace
