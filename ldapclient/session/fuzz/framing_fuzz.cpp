// Arbitrary bytes on a socket for the two PDU framing readers (the
// non-blocking reader of the result road and the classic blocking reader),
// and as a request to re-encode for a referral URL. The first byte picks
// the reader. No read outside a buffer, no leak, no hang.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/LDAPURLDesc.h"
#include "session/fber_nb.h"
#include "session/ldap_referral.h"

namespace {

// A stream holding the bytes and then its end; -1 when none can be made.
int stream_of(const std::uint8_t* data, std::size_t size, int* peer) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fds[1], data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  *peer = fds[1];
  return fds[0];
}

LDAP* handle() {
  static LDAP* ld = ldap_init("127.0.0.1", 389);
  return ld;
}

void read_nonblocking(const std::uint8_t* data, std::size_t size) {
  int peer = -1;
  int fd = stream_of(data, size, &peer);
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  Sockbuf sb;
  sb.sb_sd = fd;
  // Every PDU until the stream ends or a PDU is refused.
  for (int pdus = 0; pdus < 64; ++pdus) {
    BerElement* ber = ldap_alloc_ber(handle(), 1);
    if (!ber) break;
    long state = 0;
    long tag = fber_get_next_nb(&sb, ber, &state);
    if (tag != -1 && tag != FBER_WOULD_BLOCK_READ) {
      long id = 0;
      unsigned long len = 0;
      if (fber_get_int(ber, &id) != -1) fber_peek_tag(ber, &len);
    }
    fber_free(ber);
    if (tag == -1 || tag == FBER_WOULD_BLOCK_READ) break;
  }
  ber_sockbuf_release(&sb);
  close(fd);
  close(peer);
}

void read_blocking(const std::uint8_t* data, std::size_t size) {
  int peer = -1;
  int fd = stream_of(data, size, &peer);
  if (fd < 0) return;
  Sockbuf sb;
  sb.sb_sd = fd;
  sb.sb_options = SB_OPT_MAX_INCOMING;
  sb.sb_max_incoming = 1u << 20;
  for (int pdus = 0; pdus < 64; ++pdus) {
    BerElement* ber = ber_alloc_t(0);
    if (!ber) break;
    unsigned long len = 0;
    long tag = ber_get_next(&sb, &len, ber);
    ber_free(ber, 1);
    if (tag == -1) break;
  }
  ber_sockbuf_release(&sb);
  close(fd);
  close(peer);
}

// Text up to the first zero byte is the referral URL, the rest the request.
void reencode(const std::uint8_t* data, std::size_t size) {
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  if (!nul) return;
  std::string url(reinterpret_cast<const char*>(data), static_cast<std::size_t>(nul - data));
  std::string request(reinterpret_cast<const char*>(nul + 1), size - static_cast<std::size_t>(nul + 1 - data));
  LDAPURLDesc* lud = nullptr;
  if (ldap_url_parse_internal(url.c_str(), &lud) != 0) return;
  berval bv{request.size(), request.data()};
  if (BerElement* req = fber_init2(&bv)) {
    if (BerElement* out = re_encode_request(lud, handle(), req, 7)) fber_free(out);
    fber_free(req);
  }
  ldap_free_urldesc(lud);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: read_nonblocking(data + 1, size - 1); break;
    case 1: read_blocking(data + 1, size - 1); break;
    default: reencode(data + 1, size - 1); break;
  }
  return 0;
}
