/*
 * Checks the classic BER record from three sides: the exact bytes ber_printf writes, the values
 * the readers take from hex, and whole PDUs passed over a socket pair. Encoder cases come from a
 * table that drives one parameterised test, while decoder cases call the readers in the order of
 * the elements, since each read moves the record on. The socket tests share a fixture in which end
 * 0 belongs to the code under test and end 1 plays the peer. Tests that feed a PDU in pieces pass
 * the same Sockbuf and record to every ber_get_next call, because the progress made so far is kept
 * in them.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ber_test_util.h"
#include "runtime/ldap_debug.h"

namespace {

// The encode member is a plain function pointer, so a row's lambda cannot capture anything. The
// expected text is either upper-case hex with blanks or the word FAILED.
struct Vector {
  const char* name;
  int options;
  std::string (*encode)(BerElement*);  // result of ber_printf plus bytes
  const char* expected;
};

// The ber_printf call is an argument, so it has finished before this body reads the record. FAILED
// can never equal a hex dump, so a row states success or failure with one string.
std::string bytes_of(BerElement* ber, int rc) { return rc == 0 ? written(ber) : "FAILED"; }

// Arguments pass through a variadic call, so each literal needs the type its letter reads, hence
// 0L and 12UL. The value 128 is 80 in hex, whose top bit would mean a negative number, so a 00
// goes in front; -129 becomes FF 7F. The 12 bits fill two bytes and leave 4 unused, which gives
// the contents 04 AB C0. Any nonzero boolean, here 3, is written as FF.
const Vector kVectors[] = {
    {"der_seq_string", LBER_USE_DER, [](BerElement* b) { return bytes_of(b, ber_printf(b, "{s}", "ab")); },
     "30 04 04 02 61 62"},
    {"ber_seq_string", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "{s}", "ab")); },
     "30 84 00 00 00 04 04 02 61 62"},
    {"int_0", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "i", 0L)); }, "02 01 00"},
    {"int_128", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "i", 128L)); }, "02 02 00 80"},
    {"int_minus_1", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "i", -1L)); }, "02 01 FF"},
    {"int_minus_129", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "i", -129L)); }, "02 02 FF 7F"},
    {"int_minus_128", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "i", -128L)); }, "02 01 80"},
    {"int_max", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "i", 2147483647L)); }, "02 04 7F FF FF FF"},
    {"enum_bool_null", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "ebbn", 10L, 3, 0)); },
     "0A 01 0A 01 01 FF 01 01 00 05 00"},
    {"bitstring", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "B", "\xAB\xC0", 12UL)); },
     "03 03 04 AB C0"},
    {"nested_der_set_tagged", LBER_USE_DER,
     [](BerElement* b) { return bytes_of(b, ber_printf(b, "{it[ss]}", 1L, 0xA1UL, "x", "y")); },
     "30 0B 02 01 01 A1 06 04 01 78 04 01 79"},
    {"two_octet_tag", LBER_USE_DER, [](BerElement* b) { return bytes_of(b, ber_printf(b, "ts", 0x1F81UL, "z")); },
     "1F 81 01 7A"},
    {"tag_reset_after_one_element", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "tss", 0x80UL, "a", "b")); },
     "80 01 61 04 01 62"},
    {"unknown_letter", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "iZ", 1L)); }, "FAILED"},
    {"close_without_open", 0, [](BerElement* b) { return bytes_of(b, ber_printf(b, "}")); }, "FAILED"},
};

class ClassicVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(ClassicVectors, encodes_exactly) {
  ClassicPtr ber(ber_alloc_t(GetParam().options));
  EXPECT_EQ(GetParam().encode(ber.get()), GetParam().expected);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, ClassicVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClassicEncode, der_length_of_200_byte_contents_is_81_c8) {
  ClassicPtr ber(der_alloc());
  std::string s(197, 'k');  // 04 81 C5 + 197 bytes = 200
  ASSERT_EQ(ber_printf(ber.get(), "{s}", s.c_str()), 0);
  // Fourteen characters are five bytes. 200 is above 127, so the length takes the 81 form with one
  // octet, C8.
  EXPECT_EQ(written(ber.get()).substr(0, 14), "30 81 C8 04 81");
  // Three header bytes (30 81 C8) and the contents: no gap is left where room for a longer length
  // may have been kept.
  EXPECT_EQ(ber->ber_ptr - ber->ber_buf, 3 + 200);
}

TEST(ClassicEncode, growth_moves_open_constructs_with_the_buffer) {
  // 1,024-byte blocks: several growths happen with three constructs open.
  for (int options : {0, static_cast<int>(LBER_USE_DER)}) {
    ClassicPtr ber(ber_alloc_t(options));
    // Eight strings of 700 bytes make 5,600 bytes of text, more than five blocks.
    std::string chunk(700, 'c');
    // The three constructs stay open across separate ber_printf calls, so their start positions
    // must still be right after each move of the buffer.
    ASSERT_EQ(ber_printf(ber.get(), "{i{[", 42L), 0);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(ber_printf(ber.get(), "s", chunk.c_str()), 0);
    ASSERT_EQ(ber_printf(ber.get(), "]}i}", 7L), 0);
    EXPECT_EQ((ber->ber_end - ber->ber_buf) % 1024, 0);
    // Decode it back with the classic decoder to prove every length holds.
    ber_reset(ber.get(), 1);
    long first = 0, last = 0;
    char** list = nullptr;
    ASSERT_NE(ber_scanf(ber.get(), "{i{[v]}i}", &first, &list, &last), -1) << options;
    int n = 0;
    for (char** p = list; *p; ++p, ++n) {
      EXPECT_EQ(std::strlen(*p), 700u);
      std::free(*p);
    }
    // Format letter v hands over an array ended by a null pointer; the caller frees each string
    // and then the array.
    std::free(list);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(first, 42);
    EXPECT_EQ(last, 7);
  }
}

TEST(ClassicEncode, realloc_rounds_to_whole_kilobytes) {
  ClassicPtr ber(ber_alloc());
  ASSERT_EQ(ber_realloc_classic(ber.get(), 10), 0);
  EXPECT_EQ(ber->ber_end - ber->ber_buf, 1024);
  // The size asked for is added to what is there: 1,500 rounds up to 2,048 and joins the first
  // 1,024, giving 3,072.
  ASSERT_EQ(ber_realloc_classic(ber.get(), 1500), 0);
  EXPECT_EQ(ber->ber_end - ber->ber_buf, 1024 + 2048);
}

TEST(ClassicEncode, printf_any_never_translates_and_serves_both_records) {
  FberPtr fber(fber_alloc());
  ClassicPtr classic(der_alloc());
  ASSERT_EQ(ber_printf_any(fber.get(), "{i}", 5L), 0);
  ASSERT_EQ(ber_printf_any(classic.get(), "{i}", 5L), 0);
  // The same letters give different construct lengths by kind of record: 84 and four octets here,
  // one octet for the DER record below.
  EXPECT_EQ(written(fber.get()), "30 84 00 00 00 03 02 01 05");
  EXPECT_EQ(written(classic.get()), "30 03 02 01 05");
}

TEST(ClassicDecode, multi_octet_tags_up_to_four_octets) {
  ClassicPtr ok = classic_over("1F 81 82 03 01 07");
  long v = 0;
  // The tag's octets are packed with the first one highest. After 1F, a set top bit means another
  // octet follows; 03 has it clear and ends the tag at the fourth.
  EXPECT_EQ(ber_get_int(ok.get(), &v), 0x1F818203);
  EXPECT_EQ(v, 7);
  // Here the fourth octet, 83, still has its top bit set, so the tag would need a fifth and is
  // refused.
  ClassicPtr too_long = classic_over("1F 81 82 83 04 01 07");
  EXPECT_EQ(ber_get_int(too_long.get(), &v), -1);
  // 81 promises another tag octet, but the data ends.
  ClassicPtr cut = classic_over("1F 81");
  EXPECT_EQ(ber_get_tag(cut.get()), -1);
  // The FBER decoder refuses them all.
  FberPtr fber = fber_over("1F 01 07");
  EXPECT_EQ(fber_get_int(fber.get(), &v), -1);
}

TEST(ClassicDecode, elements_of_a_construct) {
  // The sequence covers six bytes, the two integers. The 04 00 after them lies outside, so the
  // loop must stop at the end recorded in last and not at the end of the data.
  ClassicPtr ber = classic_over("30 06 02 01 01 02 01 02 04 00");
  unsigned long len;
  char* last = nullptr;
  int seen = 0;
  for (long tag = ber_first_element(ber.get(), &len, &last); tag != -1;
       tag = ber_next_element(ber.get(), &len, last)) {
    long v;
    // The element calls leave the position on the element's tag; this read is what moves past it.
    ASSERT_EQ(ber_get_int(ber.get(), &v), 2);
    EXPECT_EQ(v, ++seen);
  }
  EXPECT_EQ(seen, 2);
  ClassicPtr empty = classic_over("30 00");
  EXPECT_EQ(ber_first_element(empty.get(), &len, &last), -1);
}

TEST(ClassicDecode, element_readers) {
  ClassicPtr ber = classic_over("04 02 68 69 04 01 6A 03 02 00 FF 05 00 01 01 00 02 02 FF 7F 04 00");
  char buf[4];
  // Goes in as the room in buf. The text "hi" and its closing zero need three of the four bytes.
  unsigned long blen = sizeof buf;
  EXPECT_EQ(ber_get_stringb(ber.get(), buf, &blen), 4);
  EXPECT_STREQ(buf, "hi");
  berval* bv = nullptr;
  EXPECT_EQ(ber_get_stringal(ber.get(), &bv), 4);
  EXPECT_EQ(bv->bv_len, 1u);
  // Both values are freed below, so the duplicate must own its bytes.
  berval* dup = ber_bvdup(bv);
  EXPECT_EQ(std::string(dup->bv_val), "j");
  ber_bvfree(dup);
  ber_bvfree(bv);
  char* bits = nullptr;
  long nbits = 0;
  // The length 2 counts the octet for unused bits (00), which leaves one byte, or 8 bits.
  EXPECT_EQ(ber_get_bitstringa(ber.get(), &bits, &nbits), 3);
  EXPECT_EQ(nbits, 8);
  std::free(bits);
  EXPECT_EQ(ber_get_null(ber.get()), 5);
  // Starts at 1 so that the 0 read from the data can be told from an untouched variable.
  int flag = 1;
  EXPECT_EQ(ber_get_boolean(ber.get(), &flag), 1);
  EXPECT_EQ(flag, 0);
  unsigned long len = 0;
  // Leaves the position on the contents and gives their length, which ber_getnint needs. FF 7F is
  // 65407 - 65536 = -129.
  EXPECT_EQ(ber_skip_tag(ber.get(), &len), 2);
  long num = 0;
  EXPECT_EQ(ber_getnint(ber.get(), &num, len), 2);
  EXPECT_EQ(num, -129);
  EXPECT_EQ(ber_skip_element(ber.get()), 0);
  EXPECT_EQ(ber_peek_tag(ber.get(), &len), -1);
  ber_bvfree(nullptr);
  ber_bvecfree(nullptr);
}

TEST(ClassicDecode, a_length_one_byte_past_the_data_is_refused) {
  // The record holds exactly these bytes, so a read behind them would be
  // seen by the address checker; a length that ends on the last byte reads.
  struct Case {
    const char* bytes;
    long tag;
    const char* value;
  } cases[] = {{"04 03 61 62", -1, nullptr}, {"04 02 61 62", 4, "ab"}, {"30 05 04 02 61 62", -1, nullptr}};
  for (const Case& c : cases) {
    ClassicPtr ber = classic_over(c.bytes);
    ASSERT_TRUE(ber);
    char* text = nullptr;
    // A row that starts with 30 needs the braces to enter the sequence. In the last row the string
    // inside is whole, but the sequence claims five bytes and only four follow.
    const char* fmt = c.bytes[0] == '3' ? "{a}" : "a";
    // Any result other than -1 is folded to 4, so one column serves both this call and
    // ber_get_stringb below.
    EXPECT_EQ(ber_scanf(ber.get(), fmt, &text) == -1 ? -1L : 4L, c.tag) << c.bytes;
    if (c.value) {
      EXPECT_STREQ(text, c.value) << c.bytes;
    }
    std::free(text);
    ClassicPtr again = classic_over(c.bytes);
    char buf[8];
    unsigned long blen = sizeof buf;
    if (c.bytes[0] == '0') {
      EXPECT_EQ(ber_get_stringb(again.get(), buf, &blen), c.tag) << c.bytes;
    }
  }
}

TEST(ClassicDecode, scanf_w_and_scanf_agree_on_untranslated_records) {
  ClassicPtr a = classic_over("30 05 04 03 61 62 63");
  ClassicPtr b = classic_over("30 05 04 03 61 62 63");
  char *x = nullptr, *y = nullptr;
  EXPECT_EQ(ber_scanf(a.get(), "{a}", &x), 4);
  EXPECT_EQ(ber_scanf_w(b.get(), "{a}", &y), 4);
  EXPECT_STREQ(x, "abc");
  EXPECT_STREQ(y, "abc");
  std::free(x);
  std::free(y);
}

TEST(ClassicRecord, dup_and_reinit) {
  ClassicPtr ber(ber_alloc());
  ASSERT_EQ(ber_printf(ber.get(), "i", 3L), 0);
  BerElement* copy = ber_dup(ber.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ber_buf, ber->ber_buf);
  ber_free(copy, 0);  // the buffer stays with the original
  berval* flat = nullptr;
  ASSERT_EQ(ber_flatten(ber.get(), &flat), 0);
  EXPECT_EQ(hex(flat->bv_val, flat->bv_len), "02 01 03");
  ber_bvfree(flat);
  // Keep the pointer: the next call clears ber_buf without freeing it, so the test has to free the
  // buffer itself.
  char* buf = ber->ber_buf;
  ber_init_w_nullc(ber.get(), LBER_USE_DER);
  EXPECT_EQ(ber->ber_buf, nullptr);
  EXPECT_EQ(ber->ber_options, LBER_USE_DER);
  std::free(buf);
  EXPECT_EQ(ber_dup(nullptr), nullptr);
}

// ---- blocking I/O over a real socket pair ---------------------------------

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  // An end that a test has closed is marked -1 and skipped here.
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    ber_sockbuf_release(&sb_);
  }
  void send_hex(const std::string& h) {
    std::string b = unhex(h);
    ASSERT_EQ(write(fds_[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  void send_bytes(const std::string& b) {
    ASSERT_EQ(write(fds_[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  // Setting -1 keeps TearDown from closing the number again, which by then could belong to another
  // descriptor.
  void close_peer() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  Sockbuf sb_{};
};

TEST_F(SocketPair, get_next_reads_two_pdus_from_one_buffer) {
  sb_.sb_sd = fds_[0];
  // One write carries both PDUs, so the first read may take in the second one too, and the next
  // call must find it in the Sockbuf. The second uses the four-octet length form.
  send_hex("30 03 02 01 01 30 84 00 00 00 03 02 01 02");
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  long v = 0;
  ASSERT_EQ(ber_get_next(&sb_, &len, ber.get()), 0x30);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(ber_get_int(ber.get(), &v), 2);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(ber_get_next(&sb_, &len, ber.get()), 0x30);
  EXPECT_EQ(ber_get_int(ber.get(), &v), 2);
  EXPECT_EQ(v, 2);
}

TEST_F(SocketPair, get_next_assembles_a_pdu_larger_than_the_read_buffer) {
  sb_.sb_sd = fds_[0];
  const std::size_t n = 20000;
  std::string body(n, 'p');
  // The body is written from a thread because the socket may not hold 20,000 bytes, and a write
  // with nobody reading would block. The header's 4E 20 is 20,000.
  std::thread writer([&] {
    send_hex("04 82 4E 20");
    for (std::size_t off = 0; off < n; off += 3000) send_bytes(body.substr(off, 3000));
  });
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  long tag = ber_get_next(&sb_, &len, ber.get());
  // Join before any ASSERT can return: destroying a thread that is still joinable ends the
  // program.
  writer.join();
  ASSERT_EQ(tag, 0x04);
  ASSERT_EQ(len, n);
  EXPECT_EQ(std::string(ber->ber_buf, len), body);
  // A null ber_rwptr marks a finished PDU; after a partial read it is set.
  EXPECT_EQ(ber->ber_rwptr, nullptr);
}

TEST_F(SocketPair, peer_closing_mid_pdu_is_an_error_not_zeros) {
  sb_.sb_sd = fds_[0];
  // The header promises ten bytes of contents and only three arrive.
  send_hex("30 0A 02 01 05");
  close_peer();
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
  EXPECT_NE(ber->ber_rwptr, nullptr);  // progress kept, nothing returned
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
}

TEST_F(SocketPair, progress_survives_a_read_that_returns_nothing) {
  sb_.sb_sd = fds_[0];
  // Without this, a read on the empty socket would wait for more data instead of returning.
  ASSERT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  send_hex("30 84 00");  // header cut inside the length octets
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
  // Completes the length 00 00 00 06 and brings two of the six content bytes.
  send_hex("00 00 06 02 01");
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
  send_hex("09 04 01 7A");
  ASSERT_EQ(ber_get_next(&sb_, &len, ber.get()), 0x30);
  long v = 0;
  char* s = nullptr;
  // No braces: ber_get_next has already taken off the outer tag and length.
  EXPECT_EQ(ber_scanf(ber.get(), "ia", &v, &s), 4);
  EXPECT_EQ(v, 9);
  EXPECT_STREQ(s, "z");
  std::free(s);
}

TEST_F(SocketPair, oversized_pdus_are_refused_before_allocation) {
  sb_.sb_sd = fds_[0];
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  send_hex("30 84 7F FF FF F0");  // no default cap would allocate 2 GB here
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
  EXPECT_EQ(ber->ber_buf, nullptr);

  Sockbuf limited{};
  limited.sb_sd = fds_[0];
  limited.sb_options = SB_OPT_MAX_INCOMING;
  // The five content bytes sent next are one over this cap.
  limited.sb_max_incoming = 4;
  send_hex("04 05 61 62 63 64 65");
  EXPECT_EQ(ber_get_next(&limited, &len, ber.get()), -1);
  ber_sockbuf_release(&limited);
}

TEST_F(SocketPair, refused_pdu_never_yields_a_message_hidden_inside_it) {
  sb_.sb_sd = fds_[0];
  sb_.sb_options = SB_OPT_MAX_INCOMING;
  // The inner PDU is five bytes in total and would pass this cap, so a call that resumed inside
  // the refused contents would return it as a message.
  sb_.sb_max_incoming = 5;
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  // Seven bytes of contents holding a well-formed PDU of their own.
  send_hex("04 07 30 03 02 01 2A 00 00");
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1) << attempt;
}

TEST_F(SocketPair, malformed_headers_fail) {
  sb_.sb_sd = fds_[0];
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  // 85 announces five length octets. The value is only 1, so the failure comes from the form of
  // the length, not its size.
  send_hex("30 85 00 00 00 00 01");
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
}

TEST_F(SocketPair, read_only_what_is_needed) {
  sb_.sb_sd = fds_[0];
  sb_.sb_options = SB_OPT_READ_NEEDED;
  send_hex("30 03 02 01 01 FF");
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  ASSERT_EQ(ber_get_next(&sb_, &len, ber.get()), 0x30);
  char rest = 0;
  // Reads the descriptor directly, past the Sockbuf, so it finds the byte only if ber_get_next did
  // not read ahead.
  EXPECT_EQ(read(fds_[0], &rest, 1), 1);  // the trailing byte stayed in the socket
  EXPECT_EQ(static_cast<unsigned char>(rest), 0xFF);
}

TEST_F(SocketPair, flush_writes_everything_and_frees_when_asked) {
  sb_.sb_sd = fds_[0];
  // A raw pointer, since ber_flush with 1 as its last argument frees the record and a ClassicPtr
  // would free it again.
  BerElement* ber = ber_alloc();
  std::string big(70000, 'w');
  ASSERT_EQ(ber_printf(ber, "{o}", big.data(), static_cast<unsigned long>(big.size())), 0);
  std::size_t total = static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf);
  std::string got;
  // 70,000 bytes may not fit in the socket, so someone has to read while ber_flush writes.
  std::thread reader([&] {
    char buf[8192];
    while (got.size() < total) {
      ssize_t n = read(fds_[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  // Copied before the flush, because the record is gone afterwards.
  std::string expected(ber->ber_buf, total);
  EXPECT_EQ(ber_flush(&sb_, ber, 1), 0);
  reader.join();
  EXPECT_EQ(got, expected);
}

TEST_F(SocketPair, flush_gives_up_after_a_hundred_empty_writes) {
  sb_.sb_sd = fds_[0];
  ASSERT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
  // A small send buffer makes sure that the 1 MB record cannot fit.
  int small = 4096;
  setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ClassicPtr ber(ber_alloc());
  std::string big(1 << 20, 'f');
  ASSERT_EQ(ber_printf(ber.get(), "o", big.data(), static_cast<unsigned long>(big.size())), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ber_flush(&sb_, ber.get(), 0), -1);  // the peer never reads
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 1000);  // 100 retries of 10 ms
  EXPECT_GT(ber->ber_rwptr, ber->ber_buf);  // progress kept for a later call
  // With the check above, this shows that part of the record went out but not all of it.
  EXPECT_LT(ber->ber_rwptr, ber->ber_ptr);
}

TEST_F(SocketPair, flush_fails_on_a_closed_peer) {
  sb_.sb_sd = fds_[0];
  close_peer();
  ClassicPtr ber(ber_alloc());
  ASSERT_EQ(ber_printf(ber.get(), "i", 1L), 0);
  // Writing to a socket whose peer is gone raises SIGPIPE by default, which would end the test
  // run; the caller must get -1 instead.
  EXPECT_EQ(ber_flush(&sb_, ber.get(), 0), -1);
}

}  // namespace
