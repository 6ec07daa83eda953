// Non-blocking PDU reading and writing over socket pairs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ber/BerElement.h"
#include "ber/Sockbuf.h"
#include "session/fber_nb.h"

namespace {

// Drives the non-blocking PDU reader, writer and select wait over a connected socket pair whose
// two ends are both non-blocking. Each test gives one end to a Sockbuf and plays the peer by hand
// on the other, so a call that would have to wait returns at once with a would-block code. An
// unfinished PDU lives in the BerElement and the state variable, so both must be passed unchanged
// to the next call until a tag or -1 comes back.
struct Pair {
  int fd[2];
  Sockbuf sb;
  Pair() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0);
    sb.sb_sd = fd[0];
  }
  ~Pair() {
    ber_sockbuf_release(&sb);
    close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
  void peer_write(const std::string& s) { ASSERT_EQ(write(fd[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Setting the descriptor to -1 keeps the destructor from closing the same number a second time.
  void peer_close() {
    close(fd[1]);
    fd[1] = -1;
  }
};

// Takes integers so that zero octets stay in the string, where a C string literal would end at the
// first one.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(PduReader, OneBytePerCallWithLongFormLengthSplit) {
  Pair p;
  std::string contents(256, 'x');
  // 0x84 announces four length octets, here 00 00 01 00 = 256, so the whole PDU is 6 + 256 = 262
  // bytes.
  std::string pdu = B({0x30, 0x84, 0x00, 0x00, 0x01, 0x00}) + contents;
  BerElement* ber = fber_alloc_sized(0);
  ber->ber_tag = -1;
  long state = 0;
  int would_block = 0;
  // Reading before writing makes every call find the socket drained, so each possible split is
  // tried, inside the length octets too.
  for (std::size_t i = 0; i < pdu.size(); ++i) {
    EXPECT_EQ(fber_get_next_nb(&p.sb, ber, &state), FBER_WOULD_BLOCK_READ) << i;
    ++would_block;
    p.peer_write(pdu.substr(i, 1));
  }
  EXPECT_EQ(fber_get_next_nb(&p.sb, ber, &state), 0x30);
  EXPECT_EQ(would_block, static_cast<int>(pdu.size()));
  EXPECT_EQ(ber->ber_len, 256u);
  EXPECT_EQ(std::string(ber->ber_ptr, ber->ber_end), contents);
  EXPECT_EQ(state, 0);
  fber_free(ber);
}

TEST(PduReader, TwoPdusInOneSegment) {
  Pair p;
  p.peer_write(B({0x30, 0x03, 0x02, 0x01, 0x01, 0x31, 0x03, 0x02, 0x01, 0x02}));
  for (long want : {0x30, 0x31}) {
    timeval none{0, 0};
    EXPECT_EQ(fber_select(&p.sb, &none), 1);  // the second waits in the read-ahead buffer
    BerElement* ber = fber_alloc_sized(0);
    ber->ber_tag = -1;
    long state = 0;
    EXPECT_EQ(fber_get_next_nb(&p.sb, ber, &state), want);
    EXPECT_EQ(ber->ber_len, 3u);
    // The contents are 02 01 nn, an INTEGER one octet long, so index 2 holds its value.
    EXPECT_EQ(ber->ber_ptr[2], want == 0x30 ? 1 : 2);
    fber_free(ber);
  }
  timeval none{0, 0};
  EXPECT_EQ(fber_select(&p.sb, &none), 0);
}

TEST(PduReader, RefusedHeaders) {
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {B({0x1F, 0x01, 0x00}), "multi-octet tag"},
      {B({0x0B, 0x01, 0x00}), "the tag that reads as would-block"},
      {B({0x30, 0x85, 0, 0, 0, 0, 1}), "five length octets"},
      {B({0x30, 0x00}), "zero length"},
      {B({0x30, 0x80}), "indefinite length"},
      {B({0x30, 0x84, 0x10, 0x00, 0x00, 0x00}), "above the 64 MiB maximum"},
  };
  for (const Case& c : cases) {
    Pair p;
    p.peer_write(c.bytes);
    BerElement* ber = fber_alloc_sized(0);
    ber->ber_tag = -1;
    long state = 0;
    EXPECT_EQ(fber_get_next_nb(&p.sb, ber, &state), -1) << c.why;
    fber_free(ber);
  }
}

TEST(PduReader, SmallerMaximumFromTheSockbuf) {
  Pair p;
  p.sb.sb_options = SB_OPT_MAX_INCOMING;
  p.sb.sb_max_incoming = 100;
  p.peer_write(B({0x30, 0x65}));  // 101 bytes announced
  BerElement* ber = fber_alloc_sized(0);
  ber->ber_tag = -1;
  long state = 0;
  EXPECT_EQ(fber_get_next_nb(&p.sb, ber, &state), -1);
  fber_free(ber);
}

TEST(PduReader, PeerClosingMidPduIsAFailure) {
  // The cuts end the stream before the tag, after the tag, and after one and three of the five
  // content octets.
  for (std::size_t cut : {0u, 1u, 3u, 5u}) {
    Pair p;
    std::string pdu = B({0x30, 0x05, 0x02, 0x01, 0x07, 0x04, 0x00});
    p.peer_write(pdu.substr(0, cut));
    p.peer_close();
    BerElement* ber = fber_alloc_sized(0);
    ber->ber_tag = -1;
    long state = 0;
    EXPECT_EQ(fber_get_next_nb(&p.sb, ber, &state), -1) << cut;
    fber_free(ber);  // frees a half-filled buffer too
  }
}

TEST(PduWriter, LargeWriteResumesAfterWouldBlock) {
  Pair p;
  // Small buffers on both ends keep the 70000 bytes from fitting in the kernel, so the first flush
  // has to stop partway.
  int small = 4096;
  setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  setsockopt(p.fd[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  BerElement* ber = fber_alloc();
  std::string data(70000, 'd');
  // The repeating alphabet makes a lost, doubled or misplaced chunk show up in the final
  // comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(fber_write(ber, data.data(), data.size()), 70000);
  EXPECT_EQ(fber_flush_nb(&p.sb, ber), FBER_WOULD_BLOCK_WRITE);
  std::string got;
  char buf[8192];
  int rounds = 0;
  // Each round empties the peer's end until read would block, which makes room for the next flush
  // to go on where the last one stopped.
  for (;;) {
    ssize_t n;
    while ((n = read(p.fd[1], buf, sizeof(buf))) > 0) got.append(buf, static_cast<std::size_t>(n));
    int rc = fber_flush_nb(&p.sb, ber);
    ++rounds;
    if (rc == 0) break;
    ASSERT_EQ(rc, FBER_WOULD_BLOCK_WRITE);
  }
  // The flush that returned 0 came after that round's drain, so its last bytes are still waiting
  // here.
  ssize_t n;
  while ((n = read(p.fd[1], buf, sizeof(buf))) > 0) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_GT(rounds, 1);
  EXPECT_EQ(got, data);
  EXPECT_EQ(fber_flush_nb(&p.sb, ber), 0);  // sent once only
  fber_free(ber);
}

// A SIGPIPE left at its default action would end the whole test process instead of giving -1.
TEST(PduWriter, ClosedPeerIsAFailureNotASignal) {
  Pair p;
  p.peer_close();
  BerElement* ber = fber_alloc();
  ASSERT_EQ(fber_write(ber, "abc", 3), 3);
  EXPECT_EQ(fber_flush_nb(&p.sb, ber), -1);
  fber_free(ber);
}

TEST(PduSelect, ClosedSocketIsReadableAndTimeoutIsZero) {
  Pair p;
  timeval tv{0, 20000};
  EXPECT_EQ(fber_select(&p.sb, &tv), 0);
  // End of file counts as readable, so a waiting caller wakes up and learns of the close from its
  // next read.
  p.peer_close();
  EXPECT_EQ(fber_select(&p.sb, &tv), 1);
}

}  // namespace
