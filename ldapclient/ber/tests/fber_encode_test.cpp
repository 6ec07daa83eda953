/*
 * These tests drive the BER encoder and compare the octets it leaves in the record, mostly as hex
 * text. Simple cases are rows of a table that one parameterised test runs; the others are separate
 * tests for what spans several calls, such as pending tags, open constructs, buffer growth and
 * refused input. Each test builds its own records, so no encoder state passes from one to the
 * next. Several tests also read or set the record's pointers directly, and so depend on its layout
 * as well as on its output.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ber/fber_encode.h"
#include "ber_test_util.h"

namespace {

FberPtr fresh() { return FberPtr(fber_alloc()); }

// One table row. encode is a plain function pointer, so the lambdas stored in it cannot capture
// anything; each row carries its arguments inside its own body.
struct Vector {
  const char* name;
  std::string (*encode)();
  const char* expected;
};

// A fill that fails yields "FAILED", which no expected hex text equals, so the failure shows up as
// an ordinary mismatch in the table test.
std::string enc(int (*fill)(BerElement*)) {
  FberPtr ber = fresh();
  if (fill(ber.get()) != 0) return "FAILED";
  return written(ber.get());
}

// Constructs carry a length of 84 and four octets even when tiny, while short primitives use one
// length octet. An integer takes either one octet or four: 127 is 02 01 7F, but 128 would read as
// negative in one octet and becomes 02 04 00 00 00 80. The L and UL suffixes matter, because
// variadic arguments are not converted to the type a format letter reads.
const Vector kVectors[] = {
    {"seq_small_int", [] { return enc([](BerElement* b) { return fber_printf(b, "{i}", 5L); }); },
     "30 84 00 00 00 03 02 01 05"},
    {"seq_int_128", [] { return enc([](BerElement* b) { return fber_printf(b, "{i}", 128L); }); },
     "30 84 00 00 00 06 02 04 00 00 00 80"},
    {"int_200", [] { return enc([](BerElement* b) { return fber_printf(b, "i", 200L); }); }, "02 04 00 00 00 C8"},
    {"int_minus_1", [] { return enc([](BerElement* b) { return fber_printf(b, "i", -1L); }); }, "02 04 FF FF FF FF"},
    {"int_127", [] { return enc([](BerElement* b) { return fber_printf(b, "i", 127L); }); }, "02 01 7F"},
    {"enum_3", [] { return enc([](BerElement* b) { return fber_printf(b, "e", 3L); }); }, "0A 01 03"},
    {"tagged_string_then_default",
     [] { return enc([](BerElement* b) { return fber_printf(b, "tss", 0x80UL, "abc", "x"); }); },
     "80 03 61 62 63 04 01 78"},
    {"bool_true", [] { return enc([](BerElement* b) { return fber_printf(b, "b", 7); }); }, "01 01 FF"},
    {"bool_false", [] { return enc([](BerElement* b) { return fber_printf(b, "b", 0); }); }, "01 01 00"},
    {"null", [] { return enc([](BerElement* b) { return fber_printf(b, "n"); }); }, "05 00"},
    {"bitstring_12_bits", [] { return enc([](BerElement* b) { return fber_printf(b, "B", "\xAB\xC0", 12UL); }); },
     "03 03 04 AB C0"},
    {"octets_with_nul", [] { return enc([](BerElement* b) { return fber_printf(b, "o", "a\0b", 3UL); }); },
     "04 03 61 00 62"},
    {"set_tagged", [] { return enc([](BerElement* b) { return fber_printf(b, "t[s]", 0xA3UL, "q"); }); },
     "A3 84 00 00 00 03 04 01 71"},
    {"string_array", [] {
       return enc([](BerElement* b) {
         const char* v[] = {"a", "bc", nullptr};
         return fber_printf(b, "{v}", v);
       });
     },
     "30 84 00 00 00 07 04 01 61 04 02 62 63"},
    {"empty_and_null_arrays", [] {
       // An array holding only its terminator and a null array pointer both encode as no elements,
       // leaving two constructs of length 0.
       return enc([](BerElement* b) {
         const char* none[] = {nullptr};
         return fber_printf(b, "{v}{v}", none, static_cast<char**>(nullptr));
       });
     },
     "30 84 00 00 00 00 30 84 00 00 00 00"},
    {"berval_array_tagged", [] {
       // With an array letter the tag from "t" applies to each element: xy gives 81 02 78 79 and
       // the empty value 81 00. In the "tss" row it covers only the first string.
       return enc([](BerElement* b) {
         berval x{2, const_cast<char*>("xy")}, z{0, nullptr};
         berval* v[] = {&x, &z, nullptr};
         return fber_printf(b, "tV", 0x81UL, v);
       });
     },
     "81 02 78 79 81 00"},
};

class FberVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(FberVectors, encodes_exactly) { EXPECT_EQ(GetParam().encode(), GetParam().expected); }

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, FberVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FberEncode, string_length_switches_to_long_form_at_128) {
  std::string s127(127, 'a'), s128(128, 'b');
  FberPtr a = fresh(), b = fresh();
  ASSERT_EQ(fber_printf(a.get(), "s", s127.c_str()), 0);
  ASSERT_EQ(fber_printf(b.get(), "s", s128.c_str()), 0);
  // The substr counts are characters of hex text: n octets take 3n - 1, so 5 covers two octets and
  // 17 covers six.
  EXPECT_EQ(written(a.get()).substr(0, 5), "04 7F");
  EXPECT_EQ(written(b.get()).substr(0, 17), "04 84 00 00 00 80");
  EXPECT_EQ(b->ber_len, 6u + 128u);
}

TEST(FberEncode, constructs_continue_across_calls) {
  FberPtr ber = fresh();
  // The first call leaves three constructs open and the second adds to the innermost. Its length
  // becomes 3 + 4 = 7, the middle one 3 + 6 + 13 = 22 (16 hex), and the outer one 3 + 6 + 22 = 31
  // (1F hex).
  ASSERT_EQ(fber_printf(ber.get(), "{it{ist{s", 1L, 0x63UL, 3L, "dc=x", 0xA0UL, "a"), 0);
  ASSERT_EQ(fber_printf(ber.get(), "o", "zz", 2UL), 0);
  ASSERT_EQ(fber_printf(ber.get(), "}}"), 0);
  ASSERT_EQ(fber_printf(ber.get(), "}"), 0);
  EXPECT_EQ(written(ber.get()),
            "30 84 00 00 00 1F 02 01 01 63 84 00 00 00 16 02 01 03 04 04 64 63 3D 78 A0 84 00 00 00 07 04 01 61 04 02 "
            "7A 7A");
  EXPECT_EQ(fber_stack(ber.get())->count, 0u);
}

// A tag with no element after it stays pending in the record. The next call's first string takes
// 87, the second falls back to 04, and ber_tag returns to -1, meaning none pending.
TEST(FberEncode, tag_from_t_survives_into_the_next_call_only_for_one_element) {
  FberPtr ber = fresh();
  ASSERT_EQ(fber_printf(ber.get(), "t", 0x87UL), 0);
  ASSERT_EQ(fber_printf(ber.get(), "ss", "a", "b"), 0);
  EXPECT_EQ(written(ber.get()), "87 01 61 04 01 62");
  EXPECT_EQ(ber->ber_tag, -1);
  EXPECT_EQ(ber->ber_usertag, 0);
}

// Closing a construct fills in a length field written earlier, so the encoder must still find that
// field after the buffer has moved.
TEST(FberEncode, growth_past_inline_area_keeps_open_constructs_closable) {
  FberPtr ber = fresh();
  char* inline_area = ber->ber_buf;
  std::string chunk(1000, 'z');
  ASSERT_EQ(fber_printf(ber.get(), "{{["), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(fber_printf(ber.get(), "s", chunk.c_str()), 0);
  ASSERT_NE(ber->ber_buf, inline_area);  // moved to the heap
  ASSERT_EQ(fber_printf(ber.get(), "]}}"), 0);
  std::string out(ber->ber_buf, ber->ber_ptr);
  // Each chunk is over 127 bytes and so needs a five-octet length: 10 * 1006 = 10060, or 274C hex.
  // The outermost length adds the two inner headers of 6 octets each.
  const std::size_t inner = 10 * (1 + 5 + 1000);
  // Each length field says exactly what follows it.
  EXPECT_EQ(hex(out.substr(0, 6)), hex(unhex("30 84") + std::string(1, 0) + std::string(1, 0) +
                                        static_cast<char>((inner + 12) >> 8) + static_cast<char>((inner + 12) & 0xFF)));
  EXPECT_EQ(hex(out.substr(12, 6)), hex(unhex("31 84 00 00") + static_cast<char>(inner >> 8) + static_cast<char>(inner & 0xFF)));
  EXPECT_EQ(out.size(), inner + 18);
}

// The new size is twice the 6140 bytes in use, not twice the 6144 of capacity, hence 12280.
TEST(FberEncode, growth_doubles_the_used_size) {
  FberPtr ber = fresh();
  std::string fill(6140, 'q');
  ASSERT_EQ(fber_write(ber.get(), fill.data(), fill.size()), 6140);
  ASSERT_EQ(fber_write(ber.get(), "0123456789", 10), 10);
  EXPECT_EQ(ber->ber_end - ber->ber_buf, 12280);
  EXPECT_EQ(ber->ber_ptr - ber->ber_buf, 6150);
}

// Nothing is in use yet, so doubling would give no room; the size has to follow from the 100 bytes
// requested.
TEST(FberEncode, growth_for_more_than_used_keeps_a_spare_byte) {
  FberPtr ber(fber_alloc_sized(4));
  std::string big(100, 'b');
  ASSERT_EQ(fber_write(ber.get(), big.data(), big.size()), 100);
  EXPECT_GT(ber->ber_end, ber->ber_ptr);  // room for the in-place NUL after fber_reset
}

TEST(FberEncode, tags_above_one_octet_are_refused_not_cut) {
  FberPtr ber = fresh();
  // Each value would pass for a valid tag if narrowed: 0x1FF to FF, 0xFFFFFFFF to -1 as an int,
  // and 0x100000004 to 04.
  EXPECT_EQ(fber_printf(ber.get(), "ts", 0x1FFUL, "x"), -1);
  EXPECT_EQ(fber_printf(ber.get(), "ts", 0xFFFFFFFFUL, "x"), -1) << "not the default tag";
  EXPECT_EQ(fber_printf(ber.get(), "ts", 0x100000004UL, "x"), -1) << "not tag 04";
  EXPECT_EQ(fber_put_int(ber.get(), 5, 0x100, 0x02), -1);
  EXPECT_EQ(fber_put_ostring(ber.get(), "a", 1, 0x104, 0), -1);
  EXPECT_EQ(fber_put_bitstring(ber.get(), "a", 8, 0x103), -1);
  EXPECT_EQ(fber_put_null(ber.get(), 0x105), -1);
  EXPECT_EQ(fber_put_boolean(ber.get(), 1, -2), -1);
  EXPECT_EQ(fber_start_seqorset(ber.get(), 0x130, 0x30), -1);
  EXPECT_EQ(written(ber.get()), "") << "nothing written for a refused tag";
  ASSERT_EQ(fber_printf(ber.get(), "ts", 0xFFUL, "x"), 0);
  EXPECT_EQ(written(ber.get()), "FF 01 78");
}

// A construct whose contents pass what four length octets hold is refused.
// The buffer is address space only: its pages are never touched.
TEST(FberEncode, construct_longer_than_four_length_octets_hold_is_refused) {
  const std::size_t span = (std::size_t{1} << 32) + 4096;
  void* area = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) GTEST_SKIP() << "no address space for the test";
  FberPtr ber = fresh();
  ASSERT_EQ(fber_printf(ber.get(), "{"), 0);
  char* inline_area = ber->ber_buf;
  std::size_t open_at = static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf);
  char* big = static_cast<char*>(area);
  // The opening header is copied along, since the closing call writes its length into the buffer
  // the record points to at that time.
  std::memcpy(big, ber->ber_buf, open_at);
  ber->ber_buf = big;
  ber->ber_ptr = big + open_at + (std::size_t{1} << 32);  // 4 GiB of contents
  ber->ber_end = big + span;
  EXPECT_EQ(fber_printf(ber.get(), "}"), -1);
  // The refused close left the construct open, so the same one can be closed once its contents are
  // one byte shorter.
  ber->ber_ptr = big + open_at + 0xFFFFFFFFu;  // the most four octets hold
  EXPECT_EQ(fber_printf(ber.get(), "}"), 0);
  EXPECT_EQ(hex(std::string(big + open_at - 4, 4)), "FF FF FF FF");
  ber->ber_buf = ber->ber_ptr = inline_area;  // the record frees its own
  ber->ber_end = inline_area + FBER_INLINE_SIZE;
  munmap(area, span);
}

TEST(FberEncode, construct_limit_is_one_hundred) {
  FberPtr ber = fresh();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(fber_printf(ber.get(), "{"), 0) << i;
  // The refused opening must not use up a slot: exactly one hundred closes succeed below, and the
  // next one fails.
  EXPECT_EQ(fber_printf(ber.get(), "{"), -1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(fber_printf(ber.get(), "}"), 0) << i;
  EXPECT_EQ(fber_printf(ber.get(), "}"), -1);
}

TEST(FberEncode, failures_stop_at_the_failing_letter) {
  FberPtr ber = fresh();
  ASSERT_EQ(fber_printf(ber.get(), "i", 1L), 0);
  std::uint32_t len_before = ber->ber_len;
  // The 2 is already in the buffer when Q fails, and the 3 is never encoded. ber_len keeps its
  // earlier value, so after a failure it no longer matches the bytes written.
  EXPECT_EQ(fber_printf(ber.get(), "iQi", 2L, 3L), -1);  // unknown letter
  EXPECT_EQ(ber->ber_len, len_before);
  EXPECT_EQ(written(ber.get()), "02 01 01 02 01 02");
  EXPECT_EQ(fber_printf(ber.get(), "s", static_cast<const char*>(nullptr)), -1);
}

// The call returns 0 although nothing is encoded, so a zero result alone does not prove that there
// is output.
TEST(FberEncode, record_without_fber_marker_encodes_nothing) {
  ClassicPtr classic(ber_alloc());
  EXPECT_EQ(fber_printf(classic.get(), "{i}", 5L), 0);
  EXPECT_EQ(classic->ber_buf, nullptr);
  EXPECT_EQ(classic->ber_len, 0u);
}

TEST(FberEncode, flatten_copies_with_uncounted_nul) {
  FberPtr ber = fresh();
  ASSERT_EQ(fber_printf(ber.get(), "b", 1), 0);
  berval* bv = nullptr;
  ASSERT_EQ(fber_flatten(ber.get(), &bv), 0);
  ASSERT_NE(bv, nullptr);
  EXPECT_EQ(bv->bv_len, 3u);
  EXPECT_EQ(bv->bv_val[3], '\0');
  EXPECT_EQ(hex(bv->bv_val, 3), "01 01 FF");
  ber_bvfree(bv);
  // A null record still yields an allocated, empty berval, which the caller has to free like any
  // other.
  ASSERT_EQ(fber_flatten(nullptr, &bv), 0);
  EXPECT_EQ(bv->bv_len, 0u);
  EXPECT_EQ(bv->bv_val, nullptr);
  ber_bvfree(bv);
}

TEST(FberEncode, strings_pass_unchanged_under_version_2_or_notrans) {
  // Only version 3 without notrans translates (tested with the code sets):
  // every other mode copies the bytes unchanged.
  for (int version : {2, 3}) {
    for (int notrans : {0, 1}) {
      if (version == 3 && notrans == 0) continue;
      FberPtr ber = fresh();
      // The cells are malloc'd and not freed here, because the record takes them over.
      ber->ber_version = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
      ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
      *ber->ber_version = version;
      *ber->ber_notrans = notrans;
      ASSERT_EQ(fber_printf(ber.get(), "s", "h\xE9llo"), 0);
      // E9 stays a single byte; translated from ISO-8859-1 it would become C3 A9 and the length 6.
      EXPECT_EQ(written(ber.get()), "04 05 68 E9 6C 6C 6F");
    }
  }
}

TEST(FberEncode, reset_makes_written_bytes_readable) {
  FberPtr ber = fresh();
  ASSERT_EQ(fber_printf(ber.get(), "i", 9L), 0);
  // Set to a non-null value first, so that the check below proves the reset clears it.
  ber->ber_rwptr = ber->ber_buf + 1;
  // With 1, ber_end moves to where writing stopped and ber_ptr to the start, leaving the 3 written
  // bytes to read. With 0, ber_ptr ends up at ber_end.
  fber_reset(ber.get(), 1);
  EXPECT_EQ(ber->ber_rwptr, nullptr);
  EXPECT_EQ(ber->ber_ptr, ber->ber_buf);
  EXPECT_EQ(ber->ber_end - ber->ber_buf, 3);
  fber_reset(ber.get(), 0);
  EXPECT_EQ(ber->ber_ptr, ber->ber_end);
}

TEST(FberEncode, allocators_initialise_the_header) {
  // A negative size counts as zero: the record is still made, with an empty area.
  FberPtr a(fber_alloc()), r(fber_alloc_sized(-5));
  ASSERT_TRUE(a && r);
  EXPECT_EQ(a->ber_end - a->ber_buf, 6144);
  EXPECT_EQ(r->ber_end, r->ber_buf);
  for (BerElement* b : {a.get(), r.get()}) {
    EXPECT_EQ(b->ber_tag, -1);
    EXPECT_EQ(b->ber_options, FBER_MARKER);
    EXPECT_EQ(fber_stack(b)->count, 0u);
    EXPECT_EQ(b->ber_notrans, nullptr);
  }
  fber_free(nullptr);  // accepted
}

}  // namespace

namespace {

// Records made for reading carry no construct slots and their option cells
// inside: they still encode nested constructs, and release what they hold.
TEST(FberEncode, reading_records_encode_and_keep_their_cells) {
  berval empty{0, nullptr};
  for (BerElement* raw : {fber_alloc_sized(0), fber_init2(&empty), fber_alloc()}) {
    FberPtr ber(raw);
    ASSERT_TRUE(ber);
    // A cell set before is replaced, not leaked.
    ber->ber_notrans = static_cast<std::int32_t*>(std::malloc(sizeof(std::int32_t)));
    ASSERT_EQ(fber_set_cells(ber.get(), 1, 3), 0);
    EXPECT_EQ(*ber->ber_notrans, 1);
    EXPECT_EQ(*ber->ber_version, 3);
    // Writing starts at the front of the area, wherever the allocator left the position.
    ber->ber_ptr = ber->ber_buf;
    std::string open(20, '{'), close(20, '}');
    ASSERT_EQ(fber_printf_raw(ber.get(), (open + "s" + close).c_str(), "x"), 0);
    std::string bytes = written(ber.get());
    // The string is the innermost element and closing adds no octets, so its three octets (8
    // characters of hex text) come last.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "04 01 78");
    EXPECT_EQ(fber_stack(ber.get())->count, 0u);
  }
  // A zeroed record does not carry the marker, so setting its cells is refused.
  BerElement classic{};
  EXPECT_EQ(fber_set_cells(&classic, 0, 3), -1);
}

}  // namespace
