// Converters against ICU on round-trip characters, and the rules of each
// converter type at their edges.
//
// Expected differences from ICU (the reason each oracle case skips a pair):
// - ASCII-based types copy bytes and codes below 128 without the table;
// - the EBCDIC types read and write the invariant characters through the
//   built-in table, where U+000A is written as 0x15 and 0x15 reads as U+000A;
// - the table types carry 16-bit codes only: characters above U+FFFF, which
//   EUC-TW's four-byte forms also name, are not in their tables;
// - unmappable characters become "?" (EBCDIC: 0x6F), not ICU's substitute.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "codeset/oby.h"
#include "codeset/oby_ebcdic.h"

namespace {

class Converters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("OBYDIR", HMV_CODESET_HOME, 1);
    unsetenv("OBY_CODESET");
    oby_terminate();
    oby_initialize();
  }
  OBYConverter* open(const char* name) {
    OBYConverter* cv = oby_open(name);
    EXPECT_NE(cv, nullptr) << name;
    opened_.push_back(cv);
    return cv;
  }
  void TearDown() override {
    for (auto* cv : opened_) oby_close(cv);
  }
  std::vector<OBYConverter*> opened_;
};

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

std::string hexs(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

std::u16string to_ucs2(OBYConverter* cv, const std::string& in) {
  std::vector<uint16_t> out(in.size() * 2 + 4);
  int n = oby_to_ucs2(cv, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
  return std::u16string(out.begin(), out.begin() + n);
}

std::string from_ucs2(OBYConverter* cv, const std::u16string& in) {
  std::string out(in.size() * 4 + 4, '\0');
  int n = oby_from_ucs2(cv, reinterpret_cast<const uint16_t*>(in.data()), static_cast<int>(in.size()), out.data(),
                        static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string from_utf8(OBYConverter* cv, const std::string& in) {
  std::string out(in.size() * 2 + 4, '\0');
  int n = oby_from_utf8(cv, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string to_utf8(OBYConverter* cv, const std::string& in) {
  std::string out(in.size() * 3 + 4, '\0');
  int n = oby_to_utf8(cv, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

struct OracleCase {
  const char* file;
  const char* icu;
  int type;
};

// One code page of every table type, plus a few more single-byte ones.
const OracleCase kOracle[] = {
    {"ISO88591", "ISO-8859-1", 1}, {"1252", "windows-1252", 1}, {"866", "ibm-866", 1},
    {"SJIS", "Shift_JIS", 2},      {"GBK", "GBK", 2},           {"BIG5", "Big5", 2},
    {"EUCKR", "EUC-KR", 2},        {"EUCJP", "EUC-JP", 3},      {"EUCTW", "EUC-TW", 3},
    {"937", "ibm-937", 4},         {"37", "ibm-37", 8},         {"GB18030", "gb18030", 10},
};

TEST_F(Converters, every_type_agrees_with_icu_on_round_trip_characters) {
  for (const OracleCase& c : kOracle) {
    SCOPED_TRACE(c.file);
    OBYConverter* cv = open(c.file);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->type, c.type);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(c.icu, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    USet* set = uset_openEmpty();
    ucnv_getUnicodeSet(icu, set, UCNV_ROUNDTRIP_SET, &err);
    int checked = 0, wrong = 0;
    std::string all_utf8, all_bytes;
    for (UChar32 u = 0; u <= 0xFFFF; ++u) {
      if (!uset_contains(set, u) || (u >= 0xD800 && u <= 0xDFFF)) continue;
      UChar uc = static_cast<UChar>(u);
      char out[16];
      err = U_ZERO_ERROR;
      ucnv_reset(icu);
      int32_t n = ucnv_fromUChars(icu, out, sizeof out, &uc, 1, &err);
      std::string b(out, static_cast<std::size_t>(n));
      bool ascii_type = c.type != 4 && c.type != 8;
      bool has_ascii_byte = false;
      for (unsigned char x : b) has_ascii_byte |= x < 0x80;
      if (ascii_type && (u < 0x80 || has_ascii_byte)) continue;
      if (!ascii_type && (oby_ebcdic_invariant_code(static_cast<uint32_t>(u)) ||
                          (b.size() == 1 && oby_ebcdic_invariant_byte(static_cast<uint8_t>(b[0])))))
        continue;
      ++checked;
      std::u16string s(1, static_cast<char16_t>(u));
      bool ok = from_ucs2(cv, s) == b && to_ucs2(cv, b) == s;
      if (!ok && ++wrong <= 3) ADD_FAILURE() << "U+" << std::hex << u << " bytes " << hexs(b);
      if (ok) {
        all_utf8 += utf8_of(static_cast<char32_t>(u));
        all_bytes += b;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 80);
    // Whole texts: the stateful type must place SO and SI as ICU does.
    if (c.type == 4) {
      std::u16string text;
      std::string expect(8 * all_utf8.size(), '\0');
      std::vector<UChar> units(all_utf8.size() + 1);
      err = U_ZERO_ERROR;
      int32_t ulen = 0;
      u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &ulen, all_utf8.data(),
                    static_cast<int32_t>(all_utf8.size()), &err);
      ucnv_reset(icu);
      int32_t n = ucnv_fromUChars(icu, expect.data(), static_cast<int32_t>(expect.size()), units.data(), ulen, &err);
      expect.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(from_utf8(cv, all_utf8), expect);
      EXPECT_EQ(to_utf8(cv, expect), all_utf8);
    } else {
      EXPECT_EQ(from_utf8(cv, all_utf8), all_bytes);
      EXPECT_EQ(to_utf8(cv, all_bytes), all_utf8);
    }
    EXPECT_EQ(cv->subst_count, 0);
    uset_close(set);
    ucnv_close(icu);
  }
}

// Every two-byte and four-byte sequence of EUC-TW, read by the table and by
// ICU: a sequence that ICU round-trips to a 16-bit code reads as that code,
// any other as "?". Together with the check from the character side above
// this compares the whole table with ICU.
TEST_F(Converters, euc_tw_reads_every_sequence_as_icu_does) {
  OBYConverter* cv = open("EUCTW");
  ASSERT_NE(cv, nullptr);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* icu = ucnv_open("EUC-TW", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  USet* set = uset_openEmpty();
  ucnv_getUnicodeSet(icu, set, UCNV_ROUNDTRIP_SET, &err);
  std::vector<std::string> seqs;
  for (int a = 0xA1; a <= 0xFE; ++a)
    for (int b = 0xA1; b <= 0xFE; ++b) {
      seqs.push_back(bytes({a, b}));
      for (int plane = 0xA1; plane <= 0xB0; ++plane) seqs.push_back(bytes({0x8E, plane, a, b}));
    }
  int mapped = 0, wrong = 0;
  for (const std::string& s : seqs) {
    UChar u[4];
    err = U_ZERO_ERROR;
    ucnv_reset(icu);
    int32_t n = ucnv_toUChars(icu, u, 4, s.data(), static_cast<int32_t>(s.size()), &err);
    char back[16];
    int32_t m = 0;
    if (n == 1 && uset_contains(set, u[0])) {
      ucnv_reset(icu);
      m = ucnv_fromUChars(icu, back, sizeof back, u, 1, &err);
    }
    bool round_trip = U_SUCCESS(err) && m > 0 && std::string(back, static_cast<std::size_t>(m)) == s;
    mapped += round_trip;
    // Unmapped: "?" for the sequence, or one per byte where the lead byte is unused.
    std::u16string got = to_ucs2(cv, s);
    bool ok = round_trip ? got == std::u16string(1, static_cast<char16_t>(u[0]))
                         : !got.empty() && got.find_first_not_of(u'?') == std::u16string::npos;
    if (!ok && ++wrong <= 3)
      ADD_FAILURE() << hexs(s) << "reads " << got.size() << " units, first U+" << std::hex
                    << (got.empty() ? 0 : static_cast<int>(got[0])) << "; ICU round-trips: " << round_trip;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(mapped, 31000);  // all planes, Cyrillic of plane 13 among them
  EXPECT_EQ(from_utf8(cv, utf8_of(0x0410)), bytes({0x8E, 0xAD, 0xA3, 0xC0}));
  uset_close(set);
  ucnv_close(icu);
}

TEST_F(Converters, gb18030_vectors) {
  OBYConverter* cv = open("GB18030");
  EXPECT_EQ(to_ucs2(cv, bytes({0x90, 0x30, 0x81, 0x30})), (std::u16string{0xD800, 0xDC00}));
  EXPECT_EQ(from_utf8(cv, utf8_of(0x10FFFF)), bytes({0xE3, 0x32, 0x9A, 0x35}));
  EXPECT_EQ(from_utf8(cv, utf8_of(0x1F600)), bytes({0x94, 0x39, 0xFC, 0x36}));
  EXPECT_EQ(from_ucs2(cv, u"\xD83D\xDE00"), bytes({0x94, 0x39, 0xFC, 0x36}));
  EXPECT_EQ(to_utf8(cv, bytes({0x94, 0x39, 0xFC, 0x36})), utf8_of(0x1F600));
  cv->subst_count = 0;
  EXPECT_EQ(to_ucs2(cv, bytes({0x80})), u"?");
  EXPECT_EQ(cv->subst_count, 1);
  // What no range holds after a two-byte character (here the bytes of a
  // UTF-16 half, which are no character): "?" each, not the previous bytes.
  std::string two = from_utf8(cv, utf8_of(0x4E02));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(from_utf8(cv, utf8_of(0x4E02) + "\xED\xA0\x80"), two + "???");
  // A high surrogate followed by "A": one "?" for both; as the last unit: result 2.
  EXPECT_EQ(from_ucs2(cv, u"\xD800" u"A"), "?");
  const uint16_t lone[] = {0xD800};
  const uint16_t* ip = lone;
  std::size_t left = 1, room = 8;
  unsigned char out[8], *op = out;
  EXPECT_EQ(oby_convert_from_ucs2(cv, &ip, &left, &op, &room), OBY_TRUNCATED);
  EXPECT_EQ(left, 1u);
  // A byte that cannot follow a lead byte stays itself.
  EXPECT_EQ(to_utf8(cv, bytes({0x81, 0x22})), "?\"");
  EXPECT_EQ(to_utf8(cv, bytes({0x81, 0x30, 0x22, 0x30})), "?0\"0");
}

TEST_F(Converters, double_byte_edges) {
  OBYConverter* sjis = open("SJIS");
  const unsigned char lead[] = {'a', 0x82};
  const unsigned char* ip = lead;
  std::size_t left = 2, room = 8;
  uint16_t out[8], *op = out;
  EXPECT_EQ(oby_convert_to_ucs2(sjis, &ip, &left, &op, &room), OBY_TRUNCATED);
  EXPECT_EQ(ip, lead + 1);
  EXPECT_EQ(room, 7u);
  // An unmapped pair whose second byte is ASCII keeps the ASCII byte.
  EXPECT_EQ(to_utf8(sjis, bytes({0x81, 0x28, 0x29})), "?()");
  // A double-byte character only fits whole.
  std::string s = from_utf8(sjis, utf8_of(0x3042));
  ASSERT_EQ(s.size(), 2u);
  char small[1];
  EXPECT_EQ(oby_from_utf8(sjis, utf8_of(0x3042).c_str(), 3, small, 1), 0);
}

TEST_F(Converters, multi_byte_edges) {
  OBYConverter* euc = open("EUCJP");
  euc->subst_count = 0;
  EXPECT_EQ(to_ucs2(euc, bytes({0xFF})), u"?");
  EXPECT_EQ(euc->subst_count, 1);
  // Class 3 (0x8F) followed by a byte below the node's first byte: "?", three bytes used.
  EXPECT_EQ(to_ucs2(euc, bytes({0x8F, 0x90, 0xA1, 'x'})), u"?x");
  EXPECT_EQ(to_ucs2(euc, bytes({0x8F, 0xA2})), u"");  // cut short: result 2, nothing written
  // Three-byte and two-byte forms come back from the prefix records.
  for (char32_t c : {U'\u4E02', U'\uFF71', U'\u3042'}) {
    std::string b = from_utf8(euc, utf8_of(c));
    EXPECT_EQ(to_utf8(euc, b), utf8_of(c)) << hexs(b);
  }
  EXPECT_EQ(from_utf8(euc, utf8_of(0xFF71)), bytes({0x8E, 0xB1}));
}

TEST_F(Converters, shifted_ebcdic_places_so_and_si) {
  OBYConverter* cv = open("937");
  std::string dbcs = from_ucs2(cv, u"\u4E00");
  ASSERT_EQ(dbcs.size(), 4u);  // SO, two bytes, SI from the flush
  EXPECT_EQ(dbcs[0], 0x0E);
  EXPECT_EQ(dbcs[3], 0x0F);
  std::string pair = dbcs.substr(1, 2);
  EXPECT_EQ(from_ucs2(cv, u"A\u4E00B"), "\xC1\x0E" + pair + "\x0F\xC2");
  EXPECT_EQ(to_ucs2(cv, "\xC1\x0E" + pair + "\x0F\xC2"), u"A\u4E00B");
  // Unmappable in double mode: SI and 0x6F (UCS-2 units are looked up one by one).
  EXPECT_EQ(from_utf8(cv, utf8_of(0x4E00) + utf8_of(0x1F600)), "\x0E" + pair + "\x0F\x6F");
  EXPECT_EQ(from_ucs2(cv, u"\u4E00\U0001F600"), "\x0E" + pair + "\x0F\x6F\x6F");
  // A shift code right after a lead byte is not swallowed.
  EXPECT_EQ(to_ucs2(cv, std::string("\x0E").append(pair, 0, 1).append("\x0F\xC1")), u"?A");
}

// SO and SI are the shifted code set's shift codes and nothing else, as ICU
// has them: U+000E and U+000F have no byte (written as SO, the character
// vanished and "\x0E\u4E00" became the same text as "\u4E00"), and a shift
// to the mode already in force reads as no character.
TEST_F(Converters, shifted_ebcdic_shift_codes_are_never_characters) {
  OBYConverter* cv = open("937");
  const std::string pair = from_ucs2(cv, u"\u4E00").substr(1, 2);
  for (const std::u16string& text : {std::u16string(u"\u000E\u4E00"), std::u16string(u"A\u000FB")}) {
    cv->subst_count = 0;
    const std::string local = from_ucs2(cv, text);
    EXPECT_NE(to_ucs2(cv, local), text) << hexs(local);
    EXPECT_EQ(cv->subst_count, 1) << hexs(local);
  }
  cv->subst_count = 0;
  EXPECT_EQ(from_utf8(cv, "\x0E" + utf8_of(0x4E00)), "\x6F\x0E" + pair + "\x0F");
  EXPECT_EQ(from_utf8(cv, utf8_of(0x4E00) + "\x0E"), "\x0E" + pair + "\x0F\x6F");
  EXPECT_EQ(cv->subst_count, 2);
  cv->subst_count = 0;
  EXPECT_EQ(to_ucs2(cv, "\x0F\xC1\x0E\x0E" + pair + "\x0F\x0F\xC2"), u"A\u4E00B");
  EXPECT_EQ(to_utf8(cv, "\x0E\x0E" + pair + "\x0F\x0F"), utf8_of(0x4E00));
  EXPECT_EQ(cv->subst_count, 0);
}

// An area that holds the double-byte characters but not the SI behind them
// gets the text only up to where it can still close in single mode.
TEST_F(Converters, shifted_ebcdic_text_always_closes_in_its_area) {
  OBYConverter* cv = open("937");
  const std::string whole = from_ucs2(cv, u"A\u4E00");
  ASSERT_EQ(whole.size(), 5u);  // A, SO, two bytes, SI
  const std::u16string ucs = u"A\u4E00";
  const std::string utf8 = "A" + utf8_of(0x4E00);
  for (int size = 0; size <= 6; ++size) {
    const std::string want = size >= 5 ? whole : whole.substr(0, size > 0 ? 1 : 0);
    std::string out(8, '#');
    int n = oby_from_ucs2(cv, reinterpret_cast<const uint16_t*>(ucs.data()), 2, out.data(), size);
    EXPECT_EQ(hexs(out.substr(0, static_cast<std::size_t>(n))), hexs(want)) << "UCS-2, area " << size;
    n = oby_from_utf8(cv, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    EXPECT_EQ(hexs(out.substr(0, static_cast<std::size_t>(n))), hexs(want)) << "UTF-8, area " << size;
    EXPECT_EQ(out[static_cast<std::size_t>(size)], '#');
  }
  EXPECT_EQ(cv->write_state, 0);
}

TEST_F(Converters, single_byte_ebcdic_line_feed_rule) {
  OBYConverter* cv = open("37");
  EXPECT_EQ(from_ucs2(cv, u"\n"), "\x15");
  EXPECT_EQ(to_ucs2(cv, "\x15\x25"), u"\n\n");
  EXPECT_EQ(from_ucs2(cv, u"\u0085"), "\x15");  // not invariant: the file's table
  EXPECT_EQ(from_ucs2(cv, u"!\u20AC"), "\x5A\x6F");
}

TEST_F(Converters, utf8_input_rules) {
  OBYConverter* latin = open("ISO88591");
  latin->subst_count = 0;
  EXPECT_EQ(from_utf8(latin, "\xF0\x9F\x98\x80" "a"), "?a");
  EXPECT_EQ(from_utf8(latin, "\xA0"), "?");
  EXPECT_EQ(latin->subst_count, 2);
  // Overlong forms never become the ASCII byte they encode.
  EXPECT_EQ(from_utf8(latin, "\xC0\xAF\xC0\x80"), "????");
  EXPECT_EQ(from_utf8(latin, "\xC3\xA9"), "\xE9");
  const char cut[] = "\xC3";
  const unsigned char* ip = reinterpret_cast<const unsigned char*>(cut);
  std::size_t left = 1, room = 4;
  unsigned char out[4], *op = out;
  EXPECT_EQ(oby_convert_from_utf8(latin, &ip, &left, &op, &room), OBY_TRUNCATED);

  OBYConverter* utf8 = open("UTF-8");
  EXPECT_EQ(utf8->type, OBY_TYPE_UTF8);
  ip = reinterpret_cast<const unsigned char*>("a\xC0\x80");
  left = 3;
  uint16_t u[4], *up = u;
  room = 4;
  EXPECT_EQ(oby_convert_to_ucs2(utf8, &ip, &left, &up, &room), OBY_OK);
  EXPECT_EQ(left, 2u);  // stopped before C0
  EXPECT_EQ(from_ucs2(utf8, u"\xD83D\xDE00"), utf8_of(0x1F600));
  EXPECT_EQ(to_utf8(utf8, "\xE2\x82"), "");
}

TEST_F(Converters, plain_converter) {
  OBYConverter* plain = oby_open("NOSUCHCODESET");
  EXPECT_EQ(plain, nullptr);
  oby_set_default(nullptr);
  OBYConverter* d = oby_get_default();
  EXPECT_EQ(d->type, OBY_TYPE_PLAIN);
  d->subst_count = 0;
  EXPECT_EQ(to_utf8(nullptr, "\xE9"), "\xE9");
  EXPECT_EQ(to_ucs2(nullptr, "\xE9"), u"\u00E9");
  EXPECT_EQ(from_ucs2(nullptr, u"\u20AC\u00FF"), "?\xFF");
  EXPECT_EQ(d->subst_count, 1);
}

TEST_F(Converters, wrappers_bound_output_and_terminate) {
  OBYConverter* cv = open("EUCJP");
  std::string text = utf8_of(0x4E02) + "ab";
  for (int size = 0; size <= 6; ++size) {
    std::vector<char> out(static_cast<std::size_t>(size) + 1, '#');
    int n = oby_from_utf8(cv, text.c_str(), -1, out.data(), size);
    EXPECT_LE(n, size);
    EXPECT_EQ(out[static_cast<std::size_t>(size)], '#');  // never past the end
    if (n > 0) {
      EXPECT_EQ(out[static_cast<std::size_t>(n) - 1], '\0');
    }
  }
  int count = 0;
  char* res = oby_to_utf8_new(cv, "\xA4\xA2x", -1, &count);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(std::string(res), utf8_of(0x3042) + "x");
  EXPECT_EQ(count, 4);
  oby_free(res);
}

// The new-buffer forms size their area at 2 or 3 bytes per input byte and
// convert through int sizes: a text whose area passes INT_MAX is refused,
// not converted into an empty result reported as 0 bytes.
TEST_F(Converters, new_buffers_past_the_int_range_are_refused) {
  const std::size_t len = static_cast<std::size_t>(INT_MAX) / 2 + 1;
  // Address space only: a refusal reads none of it.
  void* text = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(text, MAP_FAILED);
  struct Case {
    char* (*fn)(OBYConverter*, const char*, int, int*);
    std::size_t len;
  } cases[] = {{oby_from_utf8_new, len}, {oby_to_utf8_new, static_cast<std::size_t>(INT_MAX) / 3 + 1}};
  for (const Case& c : cases) {
    int count = -7;
    char* out = c.fn(nullptr, static_cast<const char*>(text), static_cast<int>(c.len), &count);
    EXPECT_EQ(out, nullptr) << c.len;
    EXPECT_EQ(count, -7);
    oby_free(out);
  }
  munmap(text, len);
}

}  // namespace
