/*
 * Feeds hand-written BER octets to the FBER decoder and checks result codes, decoded values and
 * what is left in the caller's pointers. For each row of kVectors, fber_over builds a fresh
 * record, the row's function decodes it, and the outcome is compared as one "rc|values" string.
 * The separate tests after the table cover what a single row can't show well: a cursor carried
 * over several calls, long lists, in-place strings and the element walkers. Strings and lists read
 * through fber_scanf belong to the caller, while in-place strings point into the record and live
 * no longer than it does.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ber_test_util.h"

namespace {

// Frees a list made by the "v" letter: each string, then the array. It relies on the closing null
// pointer, which must therefore be there even when the read failed part-way. Not for in-place
// lists, whose strings lie inside the record.
void free_strings(char** v) {
  if (!v) return;
  for (char** p = v; *p; ++p) std::free(*p);
  std::free(v);
}

// One decoder vector: bytes, a decoding step and what it must report.
struct Vector {
  const char* name;
  const char* bytes;
  // Frees whatever it read before returning, so the result must be an independent string and not a
  // pointer into the record.
  std::string (*decode)(BerElement*);  // "rc|values"
  const char* expected;
};

std::string str(long rc, const std::string& values = "") { return std::to_string(rc) + "|" + values; }

// An "a" read: its result and the string, or "null".
std::string string_of(BerElement* b) {
  // Starts as null so that a failed read which stored nothing shows up as "null" and can still be
  // passed to free.
  char* s = nullptr;
  long rc = fber_scanf(b, "a", &s);
  std::string out = str(rc, s ? s : "null");
  std::free(s);
  return out;
}

std::string int_of(BerElement* b) {
  // The odd start value shows up in the result if the decoder reports success without storing
  // anything. After a failure the value is left out, so those rows expect just "-1|".
  long v = 12345;
  long rc = fber_scanf(b, "i", &v);
  return str(rc, rc == -1 ? "" : std::to_string(v));
}

const Vector kVectors[] = {
    {"seq_int_two_strings", "30 0C 02 01 05 04 03 61 62 63 04 02 64 65",
     [](BerElement* b) {
       // The result is 4, the tag of the last string read; the closing "}" does not replace it.
       long i = 0;
       char *x = nullptr, *y = nullptr;
       long rc = fber_scanf(b, "{iaa}", &i, &x, &y);
       std::string out = str(rc, std::to_string(i) + "," + (x ? x : "-") + "," + (y ? y : "-"));
       std::free(x);
       std::free(y);
       return out;
     },
     "4|5,abc,de"},
    {"int_minus_2", "02 02 FF FE", int_of, "2|-2"},
    {"int_minus_128", "02 01 80", int_of, "2|-128"},
    {"int_128", "02 02 00 80", int_of, "2|128"},
    {"int_empty_is_zero", "02 00", int_of, "2|0"},
    {"int_four_octets_max", "02 04 7F FF FF FF", int_of, "2|2147483647"},
    {"int_five_octets_fails", "02 05 01 02 03 04 05", int_of, "-1|"},
    {"enum_tagged", "0A 01 03",
     [](BerElement* b) {
       long e = 0;
       long rc = fber_scanf(b, "e", &e);
       return str(rc, std::to_string(e));
     },
     "10|3"},
    {"boolean_ff_reads_minus_one", "01 01 FF",
     [](BerElement* b) {
       // The single octet FF is sign-extended into the int, so true arrives as -1, not 1 or 255.
       // Callers should test for non-zero.
       int v = 0;
       long rc = fber_scanf(b, "b", &v);
       return str(rc, std::to_string(v));
     },
     "1|-1"},
    {"buffer_without_room_for_nul", "04 03 61 62 63",
     [](BerElement* b) {
       char buf[8] = "zzzzzzz";
       // On entry len is the room in the buffer, NUL included. Three characters need four places,
       // so 3 is refused and len stays as given.
       unsigned long len = 3;
       long rc = fber_scanf(b, "s", buf, &len);
       return str(rc, std::to_string(len));
     },
     "-1|3"},
    {"buffer_with_room", "04 03 61 62 63",
     [](BerElement* b) {
       char buf[8] = "zzzzzzz";
       // With room for four the same string fits, and len comes back as 3: the length without the
       // NUL.
       unsigned long len = 4;
       long rc = fber_scanf(b, "s", buf, &len);
       return str(rc, std::string(buf) + "," + std::to_string(len));
     },
     "4|abc,3"},
    {"empty_sequence_of_strings", "30 00",
     [](BerElement* b) {
       // A non-null start value proves that the decoder itself stores null for an empty list,
       // rather than leaving the pointer alone.
       char** v = reinterpret_cast<char**>(1);
       long rc = fber_scanf(b, "{v}", &v);
       return str(rc, v ? "array" : "null");
     },
     "0|null"},
    {"sequence_of_two_strings", "30 06 04 01 61 04 01 62",
     [](BerElement* b) {
       char** v = nullptr;
       // The result is 48, which is 0x30, the tag of the list and not the 0x04 of its strings. An
       // empty list gives 0 instead, so a caller can't take 0 for a failure.
       long rc = fber_scanf(b, "{v}", &v);
       std::string out;
       for (char** p = v; p && *p; ++p) out += std::string(*p) + ",";
       out += v && !v[2] ? "end" : "?";
       free_strings(v);
       return str(rc, out);
     },
     "48|a,b,end"},
    {"length_peek_then_string", "04 03 61 62 63",
     [](BerElement* b) {
       // "l" reports the tag and the length but leaves the cursor on the tag, so the caller can
       // size a buffer and then read the same element.
       unsigned long len = 0;
       char* s = nullptr;
       long rc1 = fber_scanf(b, "l", &len);
       bool on_tag = b->ber_ptr == b->ber_buf;
       long rc2 = fber_scanf(b, "a", &s);
       std::string out = std::to_string(rc1) + "," + std::to_string(len) + "," + (on_tag ? "tag" : "moved") + "," + s;
       std::free(s);
       return str(rc2, out);
     },
     "4|4,3,tag,abc"},
    {"multi_octet_tag_fails", "1F 01 00", int_of, "-1|"},
    {"five_length_octets_fail", "02 85 00 00 00 00 01 05", int_of, "-1|"},
    {"null", "05 00", [](BerElement* b) { return str(fber_scanf(b, "n")); }, "5|"},
    {"null_with_contents_fails", "05 01 00", [](BerElement* b) { return str(fber_scanf(b, "n")); }, "-1|"},
    {"bitstring", "03 03 04 AB C0",
     [](BerElement* b) {
       // The first content octet, 04, counts the unused bits at the end. Two octets follow, so the
       // length in bits is 2 * 8 - 4 = 12.
       char* bits = nullptr;
       long n = 0;
       long rc = fber_scanf(b, "B", &bits, &n);
       std::string out = std::to_string(n) + "," + hex(bits, 2);
       std::free(bits);
       return str(rc, out);
     },
     "3|12,AB C0"},
    {"tag_peek_and_consume", "A3 03 04 01 71",
     [](BerElement* b) {
       // Both letters report A3 (163), so "t" left the cursor in place. "T" then moves past the
       // tag and its length octet, since "a" finds the inner string right behind them.
       unsigned long t1 = 0, t2 = 0;
       char* s = nullptr;
       long rc = fber_scanf(b, "tTa", &t1, &t2, &s);
       std::string out = std::to_string(t1) + "," + std::to_string(t2) + "," + (s ? s : "-");
       std::free(s);
       return str(rc, out);
     },
     "4|163,163,q"},
    {"skip_then_read", "30 03 02 01 07 02 01 09",
     [](BerElement* b) {
       long v = 0;
       long rc = fber_scanf(b, "xi", &v);
       return str(rc, std::to_string(v));
     },
     "2|9"},
    {"octets_kept_untranslated_with_nul", "04 03 61 00 62",
     [](BerElement* b) {
       // Prints one octet more than bv_len to show the NUL that is added behind the contents but
       // not counted. The zero octet inside the value does not end it.
       berval o{};
       long rc = fber_scanf(b, "o", &o);
       std::string out = std::to_string(o.bv_len) + "," + hex(o.bv_val, o.bv_len + 1);
       std::free(o.bv_val);
       return str(rc, out);
     },
     "4|3,61 00 62 00"},
    {"set_of_bervals", "31 07 04 02 78 79 80 01 7A",
     [](BerElement* b) {
       // The second element carries tag 0x80 and is taken as well: list elements need not be OCTET
       // STRINGs. The result 49 is 0x31, the tag of the set.
       berval** v = nullptr;
       long rc = fber_scanf(b, "[V]", &v);
       std::string out;
       for (berval** p = v; p && *p; ++p) out += hex((*p)->bv_val, (*p)->bv_len) + ";";
       ber_bvecfree(v);
       return str(rc, out);
     },
     "49|78 79;7A;"},
    {"unknown_letter", "02 01 01", [](BerElement* b) { return str(fber_scanf(b, "q")); }, "-1|"},
    // Outside input: lengths that run past the data never read past the record.
    {"string_length_past_end", "04 05 61 62",
     [](BerElement* b) {
       char* s = nullptr;
       return str(fber_scanf(b, "a", &s), s ? "set" : "null");
     },
     "-1|null"},
    // The exact boundary: a length one byte past the data, and one that ends on it.
    {"string_length_one_past_end", "04 03 61 62",
     string_of,
     "-1|null"},
    {"string_length_ends_on_last_byte", "04 02 61 62",
     string_of,
     "4|ab"},
    {"octets_length_one_past_end", "04 03 61 62",
     [](BerElement* b) {
       berval* o = nullptr;
       long rc = fber_scanf(b, "O", &o);
       std::string out = str(rc, o ? "set" : "null");
       ber_bvfree(o);
       return out;
     },
     "-1|null"},
    {"int_length_one_past_end", "02 02 01", int_of, "-1|"},
    {"sequence_one_past_end", "30 04 02 01 05", [](BerElement* b) { return str(fber_scanf(b, "{")); }, "-1|"},
    {"long_form_length_past_end", "04 84 7F FF FF FF 61",
     [](BerElement* b) {
       // The four length octets announce 2147483647 octets, but only one is there. The out pointer
       // must stay null.
       berval* o = nullptr;
       return str(fber_scanf(b, "O", &o), o ? "set" : "null");
     },
     "-1|null"},
    // LDAP has definite lengths only: 0x80 is no length of 0, and what
    // follows it no element of its own.
    {"indefinite_length_is_refused", "04 80 61 62 00 00",
     string_of,
     "-1|null"},
    {"length_octets_missing", "04 82 01", [](BerElement* b) { return int_of(b); }, "-1|"},
    {"single_byte_is_no_header", "30", [](BerElement* b) { return str(fber_scanf(b, "{")); }, "-1|"},
    {"sequence_longer_than_data", "30 10 02 01 05", [](BerElement* b) { return str(fber_scanf(b, "{")); }, "-1|"},
    {"empty_bitstring_is_refused", "03 00",
     [](BerElement* b) {
       // Even an empty bit string needs the octet that counts unused bits, so zero contents are
       // malformed. Nothing may be allocated, because a caller has nothing to free after this
       // failure.
       char* bits = nullptr;
       long n = 0;
       return str(fber_scanf(b, "B", &bits, &n), bits ? "alloc" : "none");
     },
     "-1|none"},
    {"bitstring_unused_bits_over_seven", "03 02 09 FF",
     [](BerElement* b) {
       char* bits = nullptr;
       long n = 0;
       return str(fber_scanf(b, "B", &bits, &n), bits ? "alloc" : "none");
     },
     "-1|none"},
    {"skip_of_overlong_element_fails", "30 05 02 01",
     [](BerElement* b) { return str(fber_scanf(b, "x")); }, "-1|"},
    // A list whose last element is cut short is damaged, not shorter: the
    // values read before the break stay with the caller, who frees them.
    {"sequence_of_with_broken_element", "30 05 04 01 61 04 09",
     [](BerElement* b) {
       // The second string announces nine octets and has none. The list must still end in null
       // after "a", or free_strings would run off the array.
       char** v = nullptr;
       long rc = fber_scanf(b, "{v}", &v);
       std::string out = v && v[0] && !v[1] ? std::string(v[0]) : "?";
       free_strings(v);
       return str(rc, out);
     },
     "-1|a"},
    {"sequence_of_with_stray_byte_at_its_end", "30 04 04 01 61 04 02 01 05",
     [](BerElement* b) {
       // The list ends on a lone 04. Read beyond that end, the next octets would pass for a good
       // string: length 02, contents 01 05. The list's own end has to be the limit, not the
       // record's.
       char** v = nullptr;
       long rc = fber_scanf(b, "{v}", &v);
       free_strings(v);
       return str(rc);
     },
     "-1|"},
    // An element may not run on into what follows the list.
    {"set_of_element_past_its_set", "31 03 04 03 61 62 63 02 01 05",
     [](BerElement* b) {
       // The set's three octets are 04 03 61, so 62 63 lie outside it although the record does
       // hold them. No value may be stored.
       berval** v = nullptr;
       long rc = fber_scanf(b, "[V]", &v);
       std::string out = v && v[0] ? "value" : "none";
       ber_bvecfree(v);
       return str(rc, out);
     },
     "-1|none"},
};

class FberDecodeVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(FberDecodeVectors, decodes) {
  FberPtr ber = fber_over(GetParam().bytes);
  ASSERT_TRUE(ber);
  EXPECT_EQ(GetParam().decode(ber.get()), GetParam().expected);
}

// Each row's name becomes part of a test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, FberDecodeVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor stays in the record between calls, so a PDU can be read piece by piece. "t" only
// looks at tag 0x64, which lets the next call's "{" enter that same element; "{" accepts it
// although it is not 0x30.
TEST(FberDecode, pdu_decodes_across_several_calls) {
  FberPtr ber = fber_over("30 0E 02 01 07 64 09 04 01 78 30 04 04 02 63 6E");
  long id = 0;
  unsigned long type = 0;
  char* dn = nullptr;
  char* attr = nullptr;
  EXPECT_EQ(fber_scanf(ber.get(), "{it", &id, &type), 0x64);
  EXPECT_EQ(fber_scanf(ber.get(), "{a", &dn), 4);
  EXPECT_EQ(fber_scanf(ber.get(), "{a", &attr), 4);
  EXPECT_EQ(id, 7);
  EXPECT_STREQ(dn, "x");
  EXPECT_STREQ(attr, "cn");
  EXPECT_EQ(fber_scanf(ber.get(), "}"), 0);  // no letter produced a result
  std::free(dn);
  std::free(attr);
}

TEST(FberDecode, string_list_grows_past_a_thousand_entries) {
  FberPtr enc(fber_alloc());
  std::vector<std::string> values;
  for (int i = 0; i < 2100; ++i) values.push_back(std::string("v").append(std::to_string(i)));
  // Pointers are taken only once values is complete: a push_back that moves the strings would
  // leave earlier c_str() pointers dangling. For the same reason bvs gets its full size before its
  // addresses are stored.
  std::vector<const char*> ptrs;
  for (auto& v : values) ptrs.push_back(v.c_str());
  ptrs.push_back(nullptr);
  std::vector<berval> bvs(values.size());
  std::vector<berval*> bptrs;
  for (std::size_t i = 0; i < values.size(); ++i) {
    bvs[i] = berval{values[i].size(), values[i].data()};
    bptrs.push_back(&bvs[i]);
  }
  bptrs.push_back(nullptr);
  ASSERT_EQ(fber_printf(enc.get(), "{v}{V}", ptrs.data(), bptrs.data()), 0);
  // Turns the record just written into one that is read from its first octet.
  fber_reset(enc.get(), 1);

  char** v = nullptr;
  berval** bv = nullptr;
  ASSERT_EQ(fber_scanf(enc.get(), "{v}{V}", &v, &bv), 0x30);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_STREQ(v[i], values[i].c_str());
    ASSERT_EQ(std::string(bv[i]->bv_val, bv[i]->bv_len), values[i]);
  }
  EXPECT_EQ(v[values.size()], nullptr);
  EXPECT_EQ(bv[values.size()], nullptr);
  free_strings(v);
  ber_bvecfree(bv);
}

TEST(FberDecode, inplace_strings_get_their_nul_only_after_the_next_header) {
  // Values "ab" and "cde" back to back: each NUL lands on the following tag
  // octet, which must have been read first.
  FberPtr ber = fber_over("30 09 04 02 61 62 04 03 63 64 65");
  // Steps over the SEQUENCE header so that the cursor stands on the first string.
  ASSERT_NE(fber_skip_tag(ber.get(), nullptr), -1);
  char* a = nullptr;
  char* c = nullptr;
  unsigned long alen = 0;
  ASSERT_EQ(fber_get_string_inplace(ber.get(), &a, &alen), 4);
  EXPECT_EQ(alen, 2u);
  // a is not terminated yet. Only the next read, once it has taken the tag at a[2], may put the
  // NUL there.
  EXPECT_EQ(a[2], 0x04);  // still the next tag
  ASSERT_EQ(fber_get_string_inplace(ber.get(), &c, nullptr), 4);
  EXPECT_STREQ(a, "ab");
  EXPECT_GE(a, ber->ber_buf);
  EXPECT_LT(a, ber->ber_end);
  // No further header follows the last string, so this call has to write its NUL. Without it c
  // would have no guaranteed end.
  fber_end_inplace(ber.get());
  EXPECT_STREQ(c, "cde");  // NUL in the spare byte behind the contents
}

// The array is the caller's to free, but its strings are not. Unlike the "v" letter, a failed read
// hands back no partial list: the pointer is null and there is nothing to free.
TEST(FberDecode, strings_inplace_reads_a_whole_set) {
  FberPtr ber = fber_over("31 0A 04 01 61 04 02 62 63 04 01 64");
  char** list = nullptr;
  ASSERT_EQ(fber_get_strings_inplace(ber.get(), &list), 0);
  fber_end_inplace(ber.get());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0], "a");
  EXPECT_STREQ(list[1], "bc");
  EXPECT_STREQ(list[2], "d");
  EXPECT_EQ(list[3], nullptr);
  std::free(list);

  FberPtr empty = fber_over("31 00");
  list = reinterpret_cast<char**>(1);
  EXPECT_EQ(fber_get_strings_inplace(empty.get(), &list), 0);
  EXPECT_EQ(list, nullptr);

  FberPtr broken = fber_over("31 05 04 01 61 04 05");
  EXPECT_EQ(fber_get_strings_inplace(broken.get(), &list), -1);
  EXPECT_EQ(list, nullptr);

  // A string that runs past its set is not read from the bytes behind it.
  FberPtr spill = fber_over("31 03 04 03 61 62 63");
  EXPECT_EQ(fber_get_strings_inplace(spill.get(), &list), -1);
  EXPECT_EQ(list, nullptr);
}

// fber_peek_tag leaves the cursor alone, while fber_first_element moves it to the first inner tag
// and sets last to the end of the contents. Skipping one INTEGER then leaves the second, with
// value 2, to be read.
TEST(FberDecode, element_walkers) {
  FberPtr ber = fber_over("30 06 02 01 01 02 01 02");
  unsigned long len = 0;
  char* last = nullptr;
  EXPECT_EQ(fber_peek_tag(ber.get(), &len), 0x30);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(fber_first_element(ber.get(), &len, &last), 2);
  EXPECT_EQ(last, ber->ber_end);
  EXPECT_EQ(fber_skip_element(ber.get()), 0);
  long v = 0;
  EXPECT_EQ(fber_get_int(ber.get(), &v), 2);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(fber_skip_element(ber.get()), -1);

  FberPtr empty = fber_over("30 00");
  // An empty SEQUENCE has no first element, which is reported as -1 and not as a tag of 0.
  EXPECT_EQ(fber_first_element(empty.get(), &len, &last), -1);

  FberPtr raw = fber_over("01 02 03");
  char buf[8];
  // fber_read hands over what is left when asked for more: 2 of 3 octets, then 1, then 0 at the
  // end. A short count is not an error.
  EXPECT_EQ(fber_read(raw.get(), buf, 2), 2);
  EXPECT_EQ(fber_read(raw.get(), buf, 5), 1);
  EXPECT_EQ(fber_read(raw.get(), buf, 5), 0);
}

// C3 A9 is one character in UTF-8 and must come back as the same two octets, followed by the added
// NUL.
TEST(FberDecode, record_without_option_cells_never_translates) {
  FberPtr ber = fber_over("04 02 C3 A9");
  EXPECT_EQ(ber->ber_version, nullptr);
  char* s = nullptr;
  ASSERT_EQ(fber_scanf(ber.get(), "a", &s), 4);
  EXPECT_EQ(hex(s, 3), "C3 A9 00");
  std::free(s);
}

// The string is stored before the INTEGER fails, as that one claims five octets where two remain.
// A caller must therefore free s even when the result is -1.
TEST(FberDecode, values_stored_before_a_failure_stay_with_the_caller) {
  FberPtr ber = fber_over("30 07 04 01 61 02 05 01 02");
  char* s = nullptr;
  long v = 0;
  EXPECT_EQ(fber_scanf(ber.get(), "{ai}", &s, &v), -1);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "a");
  std::free(s);
}

}  // namespace
