// Both codecs as callers misuse them and hostile peers feed them: each case
// must end in -1 (or a refused PDU), never in bytes that look valid.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "ber/ber_classic.h"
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
// three real ones is read, whether the string is translated or not.
TEST(Misuse, octet_string_length_beyond_any_buffer_is_refused_unread) {
  for (unsigned long len : {static_cast<unsigned long>(-1), 4294967296UL + 3, 0x80000000UL}) {
    FberPtr f(fber_alloc());
    ClassicPtr b(ber_alloc());
    EXPECT_EQ(fber_printf(f.get(), "o", "abc", len), -1);
    EXPECT_EQ(ber_printf(b.get(), "o", "abc", len), -1);
    EXPECT_EQ(ber_printf_any(b.get(), "o", "abc", len), -1);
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
