// Both codecs as callers misuse them and hostile peers feed them: each case
// must end in -1 (or a refused PDU), never in bytes that look valid.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "ber/fber_encode.h"
#include "ber_test_util.h"

namespace {

// A record that still has a SEQUENCE open holds no finished encoding: its
// reserved length octets were never filled (FBER) or its contents sit
// behind the cursor (classic). Flattening it must fail, not hand out a
// berval that a peer would take for a message.
TEST(Misuse, flatten_with_an_open_construct_fails) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    BerElement* ber = kind == 0 ? fber_alloc() : ber_alloc_t(kind == 1 ? 0 : LBER_USE_DER);
    ASSERT_EQ(ber_printf(ber, "{i{s", 5L, "ab"), 0);
    berval* bv = reinterpret_cast<berval*>(1);
    EXPECT_EQ(ber_flatten(ber, &bv), -1);
    EXPECT_EQ(bv, nullptr);
    // Closing one construct is not enough; closing both makes it whole.
    ASSERT_EQ(ber_printf(ber, "}"), 0);
    EXPECT_EQ(ber_flatten(ber, &bv), -1);
    ASSERT_EQ(ber_printf(ber, "}"), 0);
    ASSERT_EQ(ber_flatten(ber, &bv), 0);
    ASSERT_NE(bv, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(bv->bv_val[0]), 0x30);
    ber_bvfree(bv);
    ber_free(ber, 1);
  }
}

// INTEGER and ENUMERATED carry at most four octets, and the decoders read
// no more: a value outside 32 bits is refused rather than sent as its low
// half (2^32 + 5 would reach the peer as 5).
TEST(Misuse, integers_outside_32_bits_are_refused_not_cut) {
  struct Case {
    long value;
    bool fits;
  };
  const Case cases[] = {{INT_MIN, true},          {INT_MAX, true},           {-1, true},
                        {4294967296L + 5, false}, {2147483648L, false},      {-2147483649L, false},
                        {LONG_MIN, false},        {LONG_MAX, false}};
  for (const Case& c : cases) {
    for (const char* fmt : {"i", "e"}) {
      SCOPED_TRACE(std::to_string(c.value) + fmt);
      FberPtr f(fber_alloc());
      ClassicPtr b(ber_alloc());
      EXPECT_EQ(fber_printf(f.get(), fmt, c.value), c.fits ? 0 : -1);
      EXPECT_EQ(ber_printf(b.get(), fmt, c.value), c.fits ? 0 : -1);
      if (!c.fits) continue;
      // What went out reads back as the value given.
      fber_reset(f.get(), 1);
      ber_reset(b.get(), 1);
      long back_f = 0, back_b = 0;
      EXPECT_NE(ber_scanf(f.get(), fmt, &back_f), -1);
      EXPECT_NE(ber_scanf(b.get(), fmt, &back_b), -1);
      EXPECT_EQ(back_f, c.value);
      EXPECT_EQ(back_b, c.value);
    }
  }
  ClassicPtr b(ber_alloc());
  EXPECT_EQ(ber_put_int(b.get(), 4294967296L + 5, -1), -1);
  EXPECT_EQ(ber_put_enum(b.get(), -4294967296L, -1), -1);
}

// A length that wrapped below zero is refused before any byte behind the
// three real ones is read, whether the string is translated or not, and so
// is a berval of such a length that is to be copied.
TEST(Misuse, octet_string_length_beyond_any_buffer_is_refused_unread) {
  for (unsigned long len : {static_cast<unsigned long>(-1), 4294967296UL + 3, 0x80000000UL}) {
    FberPtr f(fber_alloc());
    ClassicPtr b(ber_alloc());
    EXPECT_EQ(fber_printf(f.get(), "o", "abc", len), -1);
    EXPECT_EQ(ber_printf(b.get(), "o", "abc", len), -1);
    EXPECT_EQ(ber_printf_any(b.get(), "o", "abc", len), -1);
    char abc[] = "abc";
    const berval bv{len, abc};
    EXPECT_EQ(ber_bvdup(&bv), nullptr);
  }
}

// The FBER element writers write at the cursor and grow the buffer without
// knowing of classic constructs. Handed a classic record with a SEQUENCE
// open, they must refuse it: a write at the cursor lands inside the open
// construct's reserved header, and a growth moves the buffer away from the
// construct's pointers, which its close would then write through.
TEST(Misuse, fber_writers_refuse_classic_records) {
  const std::string big(3000, 'a');  // more than the classic record's first 1 KB block
  struct Case {
    const char* what;
    long (*write)(BerElement*, const std::string&);
  } cases[] = {
      {"int", [](BerElement* b, const std::string&) { return long{fber_put_int(b, 5, -1, 0x02)}; }},
      {"null", [](BerElement* b, const std::string&) { return long{fber_put_null(b, -1)}; }},
      {"boolean", [](BerElement* b, const std::string&) { return long{fber_put_boolean(b, 1, -1)}; }},
      {"bitstring", [](BerElement* b, const std::string&) { return long{fber_put_bitstring(b, "\x80", 1, -1)}; }},
      {"ostring", [](BerElement* b, const std::string& s) { return long{fber_put_ostring(b, s.data(), s.size(), -1, 0)}; }},
      {"write", [](BerElement* b, const std::string& s) { return fber_write(b, s.data(), s.size()); }},
      {"realloc", [](BerElement* b, const std::string& s) { return long{fber_realloc(b, s.size())}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClassicPtr ber(ber_alloc());
    ASSERT_EQ(ber_printf(ber.get(), "{s", "x"), 0);
    EXPECT_EQ(c.write(ber.get(), big), -1);
    ASSERT_EQ(ber_printf(ber.get(), "}"), 0);
    EXPECT_EQ(written(ber.get()), "30 84 00 00 00 03 04 01 78");
  }
}

// A record re-initialised to be reused holds only what is written after:
// the old PDU sent again in front of the new bytes is a second request. An
// FBER record stays an FBER record (its cells inside its own block are not
// released with free() as a classic record's are), whatever state it was
// left in: a grown buffer, a construct still open, a partial write, a
// record that was being read.
TEST(Misuse, reinitialising_an_fber_record_empties_it_in_place) {
  const std::string big(7000, 'q');  // past the inline area: the buffer is on the heap
  struct Case {
    const char* what;
    void (*fill)(BerElement*, const std::string&);
  } cases[] = {
      {"whole PDU", [](BerElement* b, const std::string&) { ASSERT_EQ(fber_printf(b, "{s}", "x"), 0); }},
      {"grown buffer", [](BerElement* b, const std::string& s) { ASSERT_EQ(fber_printf(b, "{s}", s.c_str()), 0); }},
      {"open construct", [](BerElement* b, const std::string&) { ASSERT_EQ(fber_printf(b, "{{s", "x"), 0); }},
      {"partial write", [](BerElement* b, const std::string&) {
         ASSERT_EQ(fber_printf(b, "{s}", "x"), 0);
         b->ber_rwptr = b->ber_buf + 2;
       }},
      {"read back", [](BerElement* b, const std::string&) {
         ASSERT_EQ(fber_printf(b, "{s}", "x"), 0);
         fber_reset(b, 1);
         b->ber_tag = 0x30;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BerElement* ber = fber_alloc();
    ClassicPtr owner(ber);
    ASSERT_EQ(fber_set_cells(ber, 1, 3), 0);
    c.fill(ber, big);
    ber_init_w_nullc(ber, LBER_USE_DER);
    EXPECT_TRUE(fber_is_fber(ber));
    EXPECT_FALSE(ber_constructs_open(ber));
    EXPECT_EQ(ber->ber_rwptr, nullptr);
    EXPECT_EQ(ber->ber_tag, -1);
    EXPECT_EQ(*ber->ber_version, 3);
    ASSERT_EQ(ber_printf(ber, "{s}", "y"), 0);
    EXPECT_EQ(written(ber), "30 84 00 00 00 03 04 01 79");
    berval* bv = nullptr;
    ASSERT_EQ(ber_flatten(ber, &bv), 0);
    EXPECT_EQ(bv->bv_len, 9u);
    ber_bvfree(bv);
  }
}

// A reader given no place for its result refuses, and reads nothing.
TEST(Misuse, readers_without_an_out_pointer_refuse) {
  struct Case {
    const char* what;
    long (*read)(BerElement*);
  } cases[] = {
      {"fber_get_int", [](BerElement* b) { return fber_get_int(b, nullptr); }},
      {"fber_get_tagged_int", [](BerElement* b) { return fber_get_tagged_int(b, nullptr); }},
      {"ber_get_int", [](BerElement* b) { return ber_get_int(b, nullptr); }},
      {"ber_get_boolean", [](BerElement* b) { return ber_get_boolean(b, nullptr); }},
      {"ber_getnint", [](BerElement* b) { return ber_getnint(b, nullptr, 1); }},
      {"fber_get_stringa", [](BerElement* b) { return fber_get_stringa(b, nullptr); }},
      {"fber_get_stringal", [](BerElement* b) { return fber_get_stringal(b, nullptr); }},
      {"fber_get_ostring_copy", [](BerElement* b) { return fber_get_ostring_copy(b, nullptr); }},
      {"fber_get_string_inplace", [](BerElement* b) { return fber_get_string_inplace(b, nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    FberPtr ber = fber_over("02 01 05");
    EXPECT_EQ(c.read(ber.get()), -1) << c.what;
    EXPECT_EQ(ber->ber_ptr, ber->ber_buf) << c.what;
  }
}

// A write that stopped part-way keeps its resume point in the record. When
// the record then grows (a later call continues it), the point must move
// with the bytes: left in the old block, the next flush sends from freed
// memory, or from the record's own header onwards.
namespace partial {
std::string sent;         // what the peer received
std::size_t budget = 0;   // bytes the peer still takes before the link fails
int write(void*, const char* buf, int len, int* count) {
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), budget);
  if (n == 0) return 1;  // the link failed: ber_flush gives up, keeping its progress
  sent.append(buf, n);
  budget -= n;
  *count = static_cast<int>(n);
  return 0;
}
int read(void*, char*, int, int*) { return 1; }
const char* text(int) { return "link down"; }
// The secure I/O hook is process-wide: whichever way a test leaves, the
// tests after it must see plain sockets again.
struct SecureIoInstalled {
  explicit SecureIoInstalled(const SockbufSecureIo* io) { ber_set_secure_io(io); }
  ~SecureIoInstalled() { ber_set_secure_io(nullptr); }
  SecureIoInstalled(const SecureIoInstalled&) = delete;
  SecureIoInstalled& operator=(const SecureIoInstalled&) = delete;
};
}  // namespace partial

TEST(Misuse, growth_after_a_partial_write_resumes_at_the_same_byte) {
  static const SockbufSecureIo io{partial::read, partial::write, partial::text};
  partial::SecureIoInstalled installed(&io);
  int link = 0;
  Sockbuf sb{};
  sb.sb_ssl = &link;
  const std::string big(7000, 'q');  // past the FBER inline area and the classic first block
  for (BerElement* ber : {fber_alloc(), ber_alloc()}) {
    ClassicPtr owner(ber);
    SCOPED_TRACE(fber_is_fber(ber) ? "fber" : "classic");
    partial::sent.clear();
    partial::budget = 4;
    ASSERT_EQ(ber_printf_any(ber, "{i}", 1L), 0);
    ASSERT_EQ(ber_flush(&sb, ber, 0), -1);
    ASSERT_EQ(partial::sent.size(), 4u);
    ASSERT_EQ(ber_printf_any(ber, "s", big.c_str()), 0);
    partial::budget = SIZE_MAX;
    ASSERT_EQ(ber_flush(&sb, ber, 0), 0);
    EXPECT_EQ(partial::sent, std::string(ber->ber_buf, ber->ber_ptr));
  }
}

class Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    sb_.sb_sd = fds_[0];
  }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    ber_sockbuf_release(&sb_);
  }
  void send_hex(const std::string& h) {
    std::string b = unhex(h);
    ASSERT_EQ(write(fds_[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  int fds_[2] = {-1, -1};
  Sockbuf sb_{};
};

// A record that was sent and is then used to take the reply must read a
// new PDU: the finished write is no read in progress.
TEST_F(Peer, record_flushed_then_reused_reads_the_reply) {
  ClassicPtr ber(ber_alloc());
  ASSERT_EQ(ber_printf(ber.get(), "{i}", 1L), 0);
  ASSERT_EQ(ber_flush(&sb_, ber.get(), 0), 0);
  char request[16];
  ASSERT_EQ(read(fds_[1], request, sizeof request), 9);
  send_hex("30 03 02 01 07");
  shutdown(fds_[1], SHUT_WR);  // a reader that wants more fails, never waits
  unsigned long len = 0;
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), 0x30);
  EXPECT_EQ(len, 3u);
  long v = 0;
  EXPECT_EQ(ber_scanf(ber.get(), "i", &v), 0x02);
  EXPECT_EQ(v, 7);
}

// The request left unfinished must not reach the peer: its length octets
// are unset.
TEST_F(Peer, flush_with_an_open_construct_sends_nothing) {
  for (BerElement* ber : {fber_alloc(), ber_alloc()}) {
    ClassicPtr owner(ber);
    ASSERT_EQ(ber_printf(ber, "{i", 1L), 0);
    EXPECT_EQ(ber_flush(&sb_, ber, 0), -1);
  }
  shutdown(fds_[0], SHUT_WR);
  char c;
  EXPECT_EQ(read(fds_[1], &c, 1), 0);
}

// LDAP knows only definite lengths. A PDU announced with the indefinite
// form is refused: read as an empty message, its contents would arrive as
// further messages the peer never framed as such. It stays refused.
TEST_F(Peer, indefinite_pdu_length_is_refused) {
  send_hex("30 80 30 03 02 01 07 00 00");
  ClassicPtr ber(ber_alloc());
  unsigned long len = 0;
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
  EXPECT_EQ(ber_get_next(&sb_, &len, ber.get()), -1);
}

}  // namespace
