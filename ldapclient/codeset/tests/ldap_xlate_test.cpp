// Code-page translation: the choice of the local code page, the hooks of the
// BER codec and their piece-wise conversion, the UCS converters, and strings
// through the BER encoder and decoder.
#include "codeset/ldap_xlate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ber/BerElement.h"
#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "codeset/oby.h"
#include "runtime/ldap_debug.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace {

class Xlate : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/xlatehomeXXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("VANTRELLDAP_ALTHOME", home_.c_str(), 1);
    setenv("OBYDIR", HMV_CODESET_HOME, 1);
    setenv("LANG", "C", 1);
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LDAP_CODEPAGE", "LDAP_USE_UNICODE", "LDAP_BACKSLASH", "OBY_CODESET"})
      unsetenv(v);
    oby_terminate();
    ldap_xlate_reset_for_test();
  }
  void TearDown() override {
    ldap_xlate_reset_for_test();
    fs::remove_all(home_);
  }
  // Translates with a hook; "" and the code on failure.
  static std::string run(int (*hook)(char**, unsigned long*, int), const std::string& in, int* rc = nullptr) {
    char* buf = static_cast<char*>(std::malloc(in.size() + 1));
    std::memcpy(buf, in.data(), in.size());
    unsigned long len = in.size();
    int r = hook(&buf, &len, 1);
    if (rc) *rc = r;
    if (r) {
      std::free(buf);
      return "";
    }
    EXPECT_EQ(buf[len], '\0');
    std::string out(buf, len);
    std::free(buf);
    return out;
  }
  static std::string codepage() {
    char* cp = ldap_local_codepage_copy();
    std::string s = cp ? cp : "(none)";
    std::free(cp);
    return s;
  }
  fs::path home_;
};

const char kAiUtf8[] = "\xE3\x81\x82";  // U+3042
const char kIchiUtf8[] = "\xE4\xB8\x80";  // U+4E00

TEST_F(Xlate, charset_table_selects_code_pages_that_have_converters) {
  struct {
    const char* charset;
    const char* codepage;
  } rows[] = {{"ISO-8859-1", "ISO88591"}, {"ISO-8859-2", "ISO88592"}, {"ISO-8859-5", "ISO88595"},
              {"ISO-8859-6", "ISO88596"}, {"ISO-8859-7", "ISO88597"}, {"ISO-8859-8", "ISO88598"},
              {"ISO-8859-9", "ISO88599"}, {"ISO-8859-15", "ISO885915"}, {"VAN437", "437"},
              {"VAN850", "850"},          {"VAN852", "852"},          {"VAN857", "857"},
              {"VAN862", "862"},          {"VAN864", "864"},          {"VAN866", "866"},
              {"VAN869", "869"},          {"TIS-620", "TIS620"},      {"VAN1250", "1250"},
              {"VAN1251", "1251"},        {"VAN1253", "1253"},        {"VAN1254", "1254"},
              {"VAN1255", "1255"},        {"VAN1256", "1256"},        {"EUC-JP", "EUCJP"},
              {"EUC-KR", "EUCKR"},        {"EUC-CN", "EUCCN"},        {"EUC-TW", "EUCTW"},
              {"Shift-JIS", "SJIS"},      {"GBK", "GBK"},             {"Big5", "BIG5"},
              {"KSC", "949"},             {"GB18030", "GB18030"},     {"VAN-1252", "1252"}};
  for (const auto& r : rows) {
    ASSERT_EQ(ldap_set_iconv_local_charset(r.charset), 0) << r.charset;
    EXPECT_EQ(codepage(), r.codepage);
    OBYConverter* cv = oby_open(r.codepage);
    EXPECT_NE(cv, nullptr) << r.codepage;
    oby_close(cv);
  }
  EXPECT_EQ(ldap_set_iconv_local_charset("shift-jis"), LDAP_XLATE_PARAM_ERROR);
  EXPECT_EQ(ldap_set_iconv_local_charset(nullptr), LDAP_XLATE_PARAM_ERROR);
  EXPECT_EQ(codepage(), "1252");
}

TEST_F(Xlate, choosing_the_local_code_page) {
  EXPECT_EQ(ldap_codepage_is_set(), 0);
  ASSERT_EQ(ldap_set_iconv_local_codepage(""), 0);
  EXPECT_EQ(codepage(), "ISO8859-1");
  EXPECT_EQ(ldap_set_iconv_local_codepage(""), LDAP_XLATE_PARAM_ERROR);
  ASSERT_EQ(ldap_set_iconv_local_codepage("VAN932"), 0);
  EXPECT_EQ(codepage(), "VAN943");
  // Without a name an existing choice stays.
  setenv("LDAP_CODEPAGE", "EUCJP", 1);
  ASSERT_EQ(ldap_set_iconv_local_codepage(nullptr), 0);
  EXPECT_EQ(codepage(), "VAN943");
  ldap_xlate_reset_for_test();
  ASSERT_EQ(ldap_set_iconv_local_codepage(nullptr), 0);
  EXPECT_EQ(codepage(), "EUCJP");
  ldap_xlate_reset_for_test();
  unsetenv("LDAP_CODEPAGE");
  ASSERT_EQ(ldap_set_locale(""), 0);  // the operating system's code set
  EXPECT_EQ(codepage(), "1252");
  EXPECT_EQ(ldap_locale_is_set(), 1);
  char* path = ldap_get_default_locale_path('/');
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), home_.string() + "/bin/locale");
  EXPECT_NE(std::string(std::getenv("LOCPATH")).find(path), std::string::npos);
  std::free(path);
  // No LDAP home: the locale directory cannot be named.
  unsetenv("VANTRELLDAP_ALTHOME");
  EXPECT_EQ(ldap_set_iconv_local_codepage("SJIS"), 82);
}

TEST_F(Xlate, hooks_translate_and_free_as_asked) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("ISO-8859-1"), 0);
  EXPECT_EQ(run(xlate_local_to_utf8, "h\xE9llo"), "h\xC3\xA9llo");
  // A character the code page cannot hold fails the translation; it never
  // comes back as a substitute.
  int rc = 0;
  EXPECT_EQ(run(xlate_utf8_to_local, "h\xC3\xA9llo\xE2\x82\xAC", &rc), "");
  EXPECT_EQ(rc, LDAP_XLATE_DECODING_ERROR);
  EXPECT_EQ(run(xlate_local_to_utf8, ""), "");
  // EUC-TW beyond its first two planes: Cyrillic A is in plane 13.
  ASSERT_EQ(ldap_set_iconv_local_codepage("EUCTW"), 0);
  EXPECT_EQ(run(xlate_utf8_to_local, "\xD0\x90"), "\x8E\xAD\xA3\xC0");
  EXPECT_EQ(run(xlate_local_to_utf8, "\x8E\xAD\xA3\xC0"), "\xD0\x90");
  // The code page changes: descriptors reopen on their next use.
  ASSERT_EQ(ldap_set_iconv_local_codepage("1252"), 0);
  EXPECT_EQ(run(xlate_local_to_utf8, "\x80"), "\xE2\x82\xAC");
  // A code page without converter file translates with the library's
  // default converter (here the one of the ANSI code page, 1252).
  oby_terminate();
  ASSERT_EQ(ldap_set_iconv_local_codepage("NOSUCHPAGE"), 0);
  EXPECT_EQ(run(xlate_local_to_utf8, "\x80"), "\xE2\x82\xAC");
  // The path modifier is not part of the code-set name.
  setenv("LDAP_BACKSLASH", "YES", 1);
  ASSERT_EQ(ldap_set_iconv_local_codepage("ISO8859-1"), 0);
  EXPECT_EQ(run(xlate_local_to_utf8, "\x80"), "\xC2\x80");
  unsetenv("LDAP_BACKSLASH");
  // The input stays with the caller when the free flag is clear.
  char text[] = "abc";
  char* buf = text;
  unsigned long len = 3;
  ASSERT_EQ(xlate_utf8_to_local(&buf, &len, 0), 0);
  EXPECT_NE(buf, text);
  std::free(buf);
  unsigned long zero = 0;
  EXPECT_EQ(xlate_local_to_utf8(nullptr, &zero, 0), LDAP_XLATE_PARAM_ERROR);
  // The copy and no-op forms.
  buf = text;
  ASSERT_EQ(xlate_local_copy(&buf, &len, 1), 0);
  EXPECT_STREQ(buf, "abc");
  std::free(buf);
  char* none = nullptr;
  EXPECT_EQ(xlate_local_copy(&none, &len, 0), 1);
  buf = text;
  EXPECT_EQ(xlate_noop(&buf, &len, 1), 0);
  EXPECT_EQ(buf, text);
}

TEST_F(Xlate, utf8_locale_keeps_valid_text_and_refuses_invalid_bytes) {
  setenv("LANG", "C.UTF-8", 1);
  oby_terminate();
  ASSERT_EQ(ldap_set_locale(""), 0);
  EXPECT_EQ(codepage(), "UTF8");
  EXPECT_EQ(run(xlate_local_to_utf8, "h\xC3\xA9 \xF0\x9F\x98\x80"), "h\xC3\xA9 \xF0\x9F\x98\x80");
  int rc = 0;
  EXPECT_EQ(run(xlate_utf8_to_local, "a\xC0\x80" "b", &rc), "");
  EXPECT_EQ(rc, LDAP_XLATE_DECODING_ERROR);
}

TEST_F(Xlate, a_character_cut_by_the_piece_boundary_converts_whole) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("Shift-JIS"), 0);
  // Byte 2,000 (index 1999) is the first byte of a two-byte character.
  std::string local(1999, 'a'), expect(1999, 'a');
  while (local.size() < 3000) {
    local += "\x82\xA0";
    expect += kAiUtf8;
  }
  EXPECT_EQ(run(xlate_local_to_utf8, local), expect);
  EXPECT_EQ(run(xlate_utf8_to_local, expect), local);
}

TEST_F(Xlate, shifted_code_page_closes_every_piece_in_single_mode) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("937"), 0);
  std::string utf8;
  for (int i = 0; i < 700; ++i) utf8 += kIchiUtf8;  // 2,100 bytes: 666 whole characters in the first piece
  std::string local = run(xlate_utf8_to_local, utf8);
  ASSERT_EQ(local.size(), 1u + 666 * 2 + 1 + 1 + 34 * 2 + 1);
  std::string pair = local.substr(1, 2);
  std::string expect = "\x0E";
  for (int i = 0; i < 666; ++i) expect += pair;
  expect += "\x0F\x0E";
  for (int i = 0; i < 34; ++i) expect += pair;
  expect += "\x0F";
  EXPECT_EQ(local, expect);
  EXPECT_EQ(run(xlate_local_to_utf8, local), utf8);
  // A local text whose piece boundary falls inside double mode keeps reading pairs.
  std::string dbl = "\x0E";
  for (int i = 0; i < 1200; ++i) dbl += pair;
  dbl += "\x0F";
  std::string back = run(xlate_local_to_utf8, dbl);
  EXPECT_EQ(back.size(), 1200u * 3);
}

// A caller's area that holds a shifted text but not its closing SI is an
// overflow: the text handed back must not end in double mode.
TEST_F(Xlate, shifted_text_without_room_for_its_si_overflows) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("937"), 0);
  const std::string utf8 = std::string("A") + kIchiUtf8;  // local: A, SO, two bytes, SI
  for (unsigned long size : {4ul, 5ul}) {
    char out[8];
    unsigned long inlen = utf8.size(), outlen = size;
    const int rc = ldap_xlate_utf8_to_local(utf8.data(), &inlen, out, &outlen);
    if (size == 4) {
      EXPECT_EQ(rc, LDAP_XLATE_OUTPUT_OVERFLOW);
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(inlen, 0ul);
      EXPECT_EQ(outlen, 0ul);
      EXPECT_EQ(out[1], '\x0E');
      EXPECT_EQ(out[4], '\x0F');
    }
  }
}

// A shift code writes nothing: a shifted local text whose characters fill
// the caller's area exactly fits, its closing SI included.
TEST_F(Xlate, shifted_local_text_that_fills_the_area_exactly_fits) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("937"), 0);
  const std::string local = "\xC1\x0E\x4C\xF7\x0F";  // A, SO, U+51FA, SI
  for (unsigned long size : {3ul, 4ul}) {
    char out[8];
    unsigned long inlen = local.size(), outlen = size;
    const int rc = ldap_xlate_local_to_utf8(local.data(), &inlen, out, &outlen);
    if (size == 3) {
      EXPECT_EQ(rc, LDAP_XLATE_OUTPUT_OVERFLOW);
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(inlen, 0ul);
      EXPECT_EQ(std::string(out, size - outlen), "A\xE5\x87\xBA");
    }
  }
}

TEST_F(Xlate, failures_of_the_conversion_loop) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("ISO88591"), 0);
  int rc = 0;
  run(xlate_utf8_to_local, "ab\xE3\x81", &rc);
  EXPECT_EQ(rc, LDAP_XLATE_INPUT_TRUNCATED);
  char out[4];
  unsigned long inlen = 6, outlen = sizeof out;
  EXPECT_EQ(ldap_xlate_local_to_utf8("\xE9\xE9\xE9\xE9\xE9\xE9", &inlen, out, &outlen), LDAP_XLATE_OUTPUT_OVERFLOW);
  EXPECT_EQ(ldap_xlate_local_to_utf8(nullptr, &inlen, out, &outlen), LDAP_XLATE_PARAM_ERROR);
  inlen = 2;
  outlen = sizeof out;
  ASSERT_EQ(ldap_xlate_local_to_utf8("\xE9z", &inlen, out, &outlen), 0);
  EXPECT_EQ(std::string(out, sizeof out - outlen), "\xC3\xA9z");
  char* wrapped = nullptr;
  ASSERT_EQ(ldap_xlate_local_to_utf8_wrp("caf\xE9", &wrapped), 0);
  EXPECT_STREQ(wrapped, "caf\xC3\xA9");
  std::free(wrapped);
  // The wrapper's area holds 1,023 bytes of UTF-8: one more is an overflow,
  // never a text cut short.
  std::string fits(511, '\xE9');
  ASSERT_EQ(ldap_xlate_local_to_utf8_wrp((fits + "a").c_str(), &wrapped), 0);
  EXPECT_EQ(std::strlen(wrapped), 1023u);
  std::free(wrapped);
  wrapped = nullptr;
  EXPECT_EQ(ldap_xlate_local_to_utf8_wrp((fits + "\xE9").c_str(), &wrapped), LDAP_XLATE_OUTPUT_OVERFLOW);
  EXPECT_EQ(wrapped, nullptr);
  EXPECT_EQ(ldap_xlate_local_to_utf8_wrp(nullptr, &wrapped), 1);
}

TEST_F(Xlate, lengths_past_memory_fail_cleanly) {
  // A length whose work area cannot be had gives "no memory": the area's
  // size must not wrap round to a small one, nor a failed allocation end
  // the process.
  ASSERT_EQ(ldap_set_iconv_local_codepage("ISO88591"), 0);
  char text[8] = "abcdefg";
  const unsigned long huge = static_cast<unsigned long>(-1);
  for (auto hook : {xlate_local_to_utf8, xlate_utf8_to_local}) {
    char* buf = text;
    unsigned long len = huge / 3 + 1;
    EXPECT_EQ(hook(&buf, &len, 0), LDAP_XLATE_NO_MEMORY);
    EXPECT_EQ(buf, text);
    EXPECT_EQ(len, huge / 3 + 1);
  }
  char out[16];
  unsigned long inlen = huge - 1, outlen = sizeof out;
  EXPECT_EQ(ldap_xlate_unicode_to_local(text, &inlen, out, &outlen), LDAP_XLATE_NO_MEMORY);
  inlen = huge;
  outlen = sizeof out;
  EXPECT_EQ(ldap_xlate_local_to_unicode(text, &inlen, out, &outlen), LDAP_XLATE_NO_MEMORY);
  char* buf = text;
  unsigned long len = huge;
  EXPECT_EQ(xlate_local_copy(&buf, &len, 0), 1);
  EXPECT_EQ(buf, text);
}

TEST_F(Xlate, local_text_and_ucs2) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("SJIS"), 0);
  char out[16];
  unsigned long inlen = 3, outlen = sizeof out;
  ASSERT_EQ(ldap_xlate_local_to_unicode("a\x82\xA0", &inlen, out, &outlen), 0);
  EXPECT_EQ(std::string(out, sizeof out - outlen), std::string("\x00\x61\x30\x42", 4));
  char back[8];
  inlen = 4;
  outlen = sizeof back;
  ASSERT_EQ(ldap_xlate_unicode_to_local(out, &inlen, back, &outlen), 0);
  EXPECT_EQ(std::string(back, sizeof back - outlen), "a\x82\xA0");
  // A unit the code page cannot hold (U+0E01, Thai) fails; no "?" comes back.
  inlen = 2;
  outlen = sizeof back;
  EXPECT_EQ(ldap_xlate_unicode_to_local("\x0E\x01", &inlen, back, &outlen), LDAP_XLATE_DECODING_ERROR);
  // The same translation through UCS-2 when asked for.
  setenv("LDAP_USE_UNICODE", "yes", 1);
  EXPECT_EQ(run(xlate_local_to_utf8, "a\x82\xA0"), std::string("a") + kAiUtf8);
  EXPECT_EQ(run(xlate_utf8_to_local, std::string("a") + kAiUtf8), "a\x82\xA0");

  // Input a conversion stops at fails it; it is never 0 with input left:
  // bytes of a UTF-8 code page that are no character (a longer form of "/",
  // a UTF-16 half), or a high surrogate as the last UCS-2 unit.
  ASSERT_EQ(ldap_set_iconv_local_codepage("UTF-8"), 0);
  for (const char* text : {"ab\xC0\xAF", "ab\xED\xA0\x80"}) {
    inlen = std::strlen(text);
    outlen = sizeof out;
    EXPECT_EQ(ldap_xlate_local_to_unicode(text, &inlen, out, &outlen), LDAP_XLATE_ENCODING_ERROR) << text;
    EXPECT_EQ(inlen, std::strlen(text) - 2) << text;
  }
  inlen = 4;
  outlen = sizeof back;
  EXPECT_EQ(ldap_xlate_unicode_to_local("\x00\x61\xD8\x3D", &inlen, back, &outlen), LDAP_XLATE_INPUT_TRUNCATED);
  EXPECT_EQ(inlen, 2ul);
  EXPECT_EQ(std::string(back, sizeof back - outlen), "a");
  // UCS-2 into a local code page named "UTF-8" is written in UTF-8, not in
  // the library's default code set (here 1252, which has U+00E9 as 0xE9).
  inlen = 4;
  outlen = sizeof back;
  ASSERT_EQ(ldap_xlate_unicode_to_local("\x00\x61\x00\xE9", &inlen, back, &outlen), 0);
  EXPECT_EQ(std::string(back, sizeof back - outlen), "a\xC3\xA9");
}

// A code page the library has no converter for converts with the default
// converter, here a shifted one. A text it reads that ends in double mode
// (no closing SI) ends there: the next text starts in single mode on every
// path, never read as the double-byte characters its bytes would spell.
TEST_F(Xlate, a_text_left_in_double_mode_does_not_shift_the_next) {
  setenv("OBY_CODESET", "937", 1);
  oby_terminate();
  ASSERT_EQ(ldap_set_iconv_local_codepage("NOSUCH"), 0);
  const std::string open_double = "\xC1\x0E\x4C\xF7";  // A, SO, U+51FA; no SI
  for (const char* ucs2 : {"n", "y"}) {
    SCOPED_TRACE(ucs2);
    setenv("LDAP_USE_UNICODE", ucs2, 1);
    EXPECT_EQ(run(xlate_local_to_utf8, open_double), "A\xE5\x87\xBA");
    EXPECT_EQ(run(xlate_local_to_utf8, "\x4C\xF7"), "<7");
  }
  char out[16];
  for (const std::string& text : {open_double, std::string("\x4C\xF7")}) {
    unsigned long inlen = text.size(), outlen = sizeof out;
    ASSERT_EQ(ldap_xlate_local_to_unicode(text.data(), &inlen, out, &outlen), 0);
    if (text != open_double) {
      EXPECT_EQ(std::string(out, sizeof out - outlen), std::string({'\0', '<', '\0', '7'}));
    }
  }
}

// The code page may be changed while other threads translate: each
// translation uses the old code page or the new one, never a name freed
// under it nor none at all.
TEST_F(Xlate, code_page_changed_while_other_threads_translate) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("SJIS"), 0);
  const std::string local = "\xA4\xA2";
  const std::string as_sjis = "\xEF\xBD\xA4\xEF\xBD\xA2", as_eucjp = kAiUtf8;  // U+FF64 U+FF62 / U+3042
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        int rc = 0;
        const std::string out = run(xlate_local_to_utf8, local, &rc);
        if (rc != 0 || (out != as_sjis && out != as_eucjp)) ++wrong;
      }
    });
  int failed = 0;
  for (int i = 0; i < 2000; ++i) failed += ldap_set_iconv_local_codepage(i % 2 ? "SJIS" : "EUCJP") != 0;
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
  char* cp = ldap_local_codepage_copy();
  EXPECT_STREQ(cp, "SJIS");
  std::free(cp);
}

// The LDAP home named by the registry: a value stored without a closing NUL
// ends where its size says, not at whatever the reading area held behind
// it; one too long for the area is no home, never a path cut short.
TEST_F(Xlate, registry_home_without_nul_ends_at_its_size) {
  unsetenv("VANTRELLDAP_ALTHOME");
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\NOQLDAP\\6.2", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  auto path_for = [key](const std::string& home, bool with_nul) {
    const DWORD size = static_cast<DWORD>(home.size() + (with_nul ? 1 : 0));
    EXPECT_EQ(RegSetValueEx(key, "LDAPHome", 0, REG_SZ, reinterpret_cast<const BYTE*>(home.c_str()), size),
              ERROR_SUCCESS);
    char* path = ldap_get_default_locale_path('/');
    std::string got = path ? path : "(none)";
    std::free(path);
    return got;
  };
  const std::string longest = "/" + std::string(1022, 'x');  // 1,023 characters and the NUL fill the area
  EXPECT_EQ(path_for(longest, true), longest + "/bin/locale");
  EXPECT_EQ(path_for(longest + "y", false), "(none)");
  EXPECT_EQ(path_for("/opt/ldap", false), "/opt/ldap/bin/locale");
  RegDeleteValue(key, "LDAPHome");
  RegCloseKey(key);
}

TEST(UcsUtf8, convert_unicode_to_utf8_and_back) {
  struct {
    std::string units;
    int width;
    std::string utf8;
  } cases[] = {
      {std::string("\x00\x41\x00\xE9", 4), 2, "A\xC3\xA9"},
      {"\x30\x42", 2, kAiUtf8},
      {std::string("\x01\xF6\x00", 3), 3, "\xF0\x9F\x98\x80"},
      {std::string("\x00\x20\x00\x00", 4), 4, "\xF8\x88\x80\x80\x80"},
      {std::string("\x7F\xFF\xFF\xFF", 4), 4, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {std::string("\x80\x00\x00\x00", 4), 4, "\xFE\x82\x80\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    unsigned char* out = nullptr;
    unsigned long n = 0;
    ASSERT_EQ(convert_UniCodetoUTF8(reinterpret_cast<const unsigned char*>(c.units.data()), c.units.size(), c.width,
                                    &out, &n),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.utf8);
    std::free(out);
    int width = 2;
    ASSERT_EQ(convert_UTF8toUniCode(reinterpret_cast<const unsigned char*>(c.utf8.data()), c.utf8.size(), &out, &n,
                                    &width),
              0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.units);
    std::free(out);
  }
  unsigned char* out = nullptr;
  unsigned long n = 0;
  EXPECT_EQ(convert_UniCodetoUTF8(reinterpret_cast<const unsigned char*>("abc"), 3, 2, &out, &n), 83);
  int width = 2;
  EXPECT_EQ(convert_UTF8toUniCode(reinterpret_cast<const unsigned char*>("a\x80"), 2, &out, &n, &width), 84);
  EXPECT_EQ(convert_UTF8toUniCode(reinterpret_cast<const unsigned char*>("\xE3\x81"), 2, &out, &n, &width), 84);
  // Units wider than any character needs are refused, not shifted out of
  // a 32-bit value.
  for (int wide : {5, 8, 64}) {
    width = wide;
    out = nullptr;
    EXPECT_EQ(convert_UTF8toUniCode(reinterpret_cast<const unsigned char*>("A"), 1, &out, &n, &width),
              LDAP_XLATE_PARAM_ERROR);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(Xlate, credentials_never_reach_the_translation_dump) {
  ASSERT_EQ(ldap_set_iconv_local_codepage("ISO88591"), 0);
  fs::path trace = home_ / "trace.log";
  ASSERT_EQ(ldap_debug_set_file(trace.c_str()), 0);
  ldap_debug_set_mask(1);
  {
    XlateSecretScope secret;
    run(xlate_local_to_utf8, "Zq9Zq9Zq9");
  }
  run(xlate_local_to_utf8, "Wv7Wv7Wv7");
  ldap_debug_set_mask(0);
  ldap_debug_close();
  std::ifstream in(trace);
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("9 bytes not shown"), std::string::npos) << log;
  EXPECT_EQ(log.find("Zq9"), std::string::npos);
  EXPECT_EQ(log.find("5A 71 39"), std::string::npos);
  EXPECT_EQ(log.find("5a 71 39"), std::string::npos);
  // Outside the scope the dump shows the text.
  EXPECT_TRUE(log.find("Wv7") != std::string::npos || log.find("57 76 37") != std::string::npos ||
              log.find("57763757") != std::string::npos)
      << log;
}

// Strings through the BER codec: translated under version 3, untouched when
// the record says its strings are UTF-8 already.
TEST_F(Xlate, ber_strings_travel_as_utf8) {
  ASSERT_EQ(ldap_set_iconv_local_charset("ISO-8859-1"), 0);
  for (int notrans : {0, 1}) {
    BerElement* ber = fber_alloc();
    ASSERT_NE(ber, nullptr);
    ber->ber_version = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    *ber->ber_version = 3;
    *ber->ber_notrans = notrans;
    ASSERT_EQ(fber_printf(ber, "{ss}", "cn=J\xFCrgen,o=Z\xFCrich", "(sn=M\xFCller)"), 0);
    berval* bv = nullptr;
    ASSERT_EQ(fber_flatten(ber, &bv), 0);
    std::string pdu(bv->bv_val, bv->bv_len);
    ber_bvfree(bv);
    fber_free(ber);
    EXPECT_EQ(pdu.find("J\xC3\xBCrgen") != std::string::npos, notrans == 0);
    EXPECT_EQ(pdu.find("M\xC3\xBCller") != std::string::npos, notrans == 0);

    // Back through the decoder: the local code page again.
    berval in{pdu.size(), pdu.data()};
    BerElement* rd = fber_init2(&in);
    ASSERT_NE(rd, nullptr);
    rd->ber_version = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    rd->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    *rd->ber_version = 3;
    *rd->ber_notrans = notrans;
    char *dn = nullptr, *filter = nullptr;
    ASSERT_NE(fber_scanf(rd, "{aa}", &dn, &filter), -1);
    EXPECT_STREQ(dn, "cn=J\xFCrgen,o=Z\xFCrich");
    EXPECT_STREQ(filter, "(sn=M\xFCller)");
    std::free(dn);
    std::free(filter);
    fber_free(rd);
  }
}

}  // namespace
