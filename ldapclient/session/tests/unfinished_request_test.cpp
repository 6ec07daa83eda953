// A request whose encoding was left unfinished never reaches the server.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ber/BerElement.h"
#include "ber/Sockbuf.h"
#include "ber/fber_encode.h"
#include "session/fber_nb.h"

namespace {

// With "{" still open the four reserved length octets hold whatever the
// heap held: sending them would frame garbage and show heap bytes to the
// peer. Once closed, the same record goes out whole.
TEST(UnfinishedRequest, open_construct_is_not_sent_until_closed) {
  int fd[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0);
  Sockbuf sb{};
  sb.sb_sd = fd[0];
  BerElement* ber = fber_alloc();
  ASSERT_EQ(fber_printf(ber, "{it{", 1L, 0x63UL), 0);
  EXPECT_EQ(fber_flush_nb(&sb, ber), -1);
  char buf[32];
  EXPECT_EQ(read(fd[1], buf, sizeof buf), -1);  // nothing arrived
  ASSERT_EQ(fber_printf(ber, "}}"), 0);
  EXPECT_EQ(fber_flush_nb(&sb, ber), 0);
  ASSERT_EQ(read(fd[1], buf, sizeof buf), 15);
  EXPECT_EQ(std::string(buf, 6), std::string("\x30\x84\x00\x00\x00\x09", 6));
  fber_free(ber);
  ber_sockbuf_release(&sb);
  close(fd[0]);
  close(fd[1]);
}

}  // namespace
