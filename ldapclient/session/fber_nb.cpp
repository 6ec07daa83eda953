#include "session/fber_nb.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ber/fber_dump.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"
#include "runtime/ldap_util.h"

namespace {

bool tracing() { return ldap_debug_get_mask() != 0; }

unsigned long max_incoming(const Sockbuf* sb) {
  if ((sb->sb_options & SB_OPT_MAX_INCOMING) && sb->sb_max_incoming) return sb->sb_max_incoming;
  return SB_DEFAULT_MAX_INCOMING;
}

}  // namespace

int fber_select(Sockbuf* sb, const timeval* timeout) {
  // Bytes already read ahead are data ready, as the decrypted bytes the
  // security toolkit holds for a secure socket are.
  if (sb->sb_rbuf && sb->sb_rptr < sb->sb_rend) return 1;
  if (sb->sb_ssl) {
    if (const SockbufSecureIo* io = ber_secure_io()) {
      int count = -1;
      int rc = io->read(sb->sb_ssl, nullptr, 1, &count);
      if (tracing()) ldap_debug_printf(TRC_API, "fber_select: nLengthRead = %d, rc = %d, errno=%d\n", count, rc, errno);
      if (rc == 0 && count > 0) return 1;
    }
  }
  pollfd p{sb->sb_sd, POLLIN, 0};
  // Rounded up: a wait for a few microseconds must not become no wait.
  const int ms = ldap_poll_ms(ldap_timeout_ms(timeout, true));
  int rc;
  do {
    rc = poll(&p, 1, ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 && tracing()) ldap_debug_printf(TRC_ERROR, "fber_select: returning %d\n", rc);
  return rc;
}

long fber_socket_read_nb(Sockbuf* sb, char* buf, long size, int* would_block) {
  *would_block = 0;
  if (sb->sb_ssl) {
    const SockbufSecureIo* io = ber_secure_io();
    if (!io) return -1;
    int count = 0;
    int rc = io->read(sb->sb_ssl, buf, static_cast<int>(std::min<long>(size, INT_MAX)), &count);
    if (rc == 0) return count;
    if (rc == SB_SECURE_WOULD_BLOCK) {
      *would_block = FBER_WOULD_BLOCK_READ;
      return 0;
    }
    if (rc != SB_SECURE_IO_ERROR && tracing())
      ldap_debug_printf(TRC_ERROR, "Error - fber_socket_read_nb: dyv_secure_soc_read() rc=%d %s\n", rc,
                        io->error_text(rc));
    return -1;
  }
  // Small reads (tag, length, short contents) come out of a read-ahead
  // buffer, so a PDU costs one receive instead of three.
  if (sb->sb_rbuf && sb->sb_rptr < sb->sb_rend) {
    long n = std::min(size, static_cast<long>(sb->sb_rend - sb->sb_rptr));
    std::memcpy(buf, sb->sb_rptr, static_cast<std::size_t>(n));
    sb->sb_rptr += n;
    return n;
  }
  bool ahead = size < static_cast<long>(SOCKBUF_READ_SIZE);
  if (ahead && !sb->sb_rbuf) {
    sb->sb_rbuf = static_cast<char*>(std::malloc(SOCKBUF_READ_SIZE + 1));
    if (sb->sb_rbuf) sb->sb_rptr = sb->sb_rend = sb->sb_rbuf;
    else ahead = false;
  }
  char* into = ahead ? sb->sb_rbuf : buf;
  std::size_t want = ahead ? SOCKBUF_READ_SIZE : static_cast<std::size_t>(size);
  ssize_t n;
  do {
    n = recv(sb->sb_sd, into, want, 0);
  } while (n < 0 && errno == EINTR);
  if (n > 0 && ahead) {
    sb->sb_rptr = sb->sb_rbuf;
    sb->sb_rend = sb->sb_rbuf + n;
    long take = std::min(size, static_cast<long>(n));
    std::memcpy(buf, sb->sb_rptr, static_cast<std::size_t>(take));
    sb->sb_rptr += take;
    return take;
  }
  if (n >= 0) return static_cast<long>(n);
  int err = errno;
  if (tracing()) ldap_debug_printf(TRC_BER, "fber_socket_read_nb: sd=%d sockErr=%d WSAEWOULDBLOCK=%d\n", sb->sb_sd, err, 10035);
  if (err == EAGAIN || err == EWOULDBLOCK) {
    *would_block = FBER_WOULD_BLOCK_READ;
    return 0;
  }
  return -1;
}

int FBerReadDirect_nb(Sockbuf* sb, char* buf, long size, long* missing) {
  if (size <= 0) return -1;
  long got = 0;
  while (got < size) {
    int wb = 0;
    long n = fber_socket_read_nb(sb, buf + got, size - got, &wb);
    if (wb) {
      *missing = size - got;
      return FBER_WOULD_BLOCK_READ;
    }
    if (n < 0) return -1;
    if (n == 0) return -1;  // the peer closed before the bytes came
    got += n;
  }
  *missing = 0;
  return 0;
}

long fber_get_next_nb(Sockbuf* sb, BerElement* ber, long* state) {
  if (!sb || !ber || !state) return -1;
  if (tracing()) ldap_debug_printf(TRC_BER, "fber_get_next_nb: length=%d\n", static_cast<int>(*state));
  long missing = 0;
  if (*state == 0) {
    // Tag and first length octet; a tag byte from an earlier call comes first.
    unsigned char two[2];
    long need = 2;
    unsigned char* into = two;
    if (ber->ber_tag != -1) {
      two[0] = static_cast<unsigned char>(ber->ber_tag);
      into = two + 1;
      need = 1;
    }
    int rc = FBerReadDirect_nb(sb, reinterpret_cast<char*>(into), need, &missing);
    if (rc == FBER_WOULD_BLOCK_READ) {
      if (need == 2 && missing == 1) ber->ber_tag = two[0];
      return FBER_WOULD_BLOCK_READ;
    }
    if (rc != 0) {
      if (tracing()) ldap_debug_printf(TRC_BER, "fber_get_next_nb->BFerReadDirect_nb:1 rc=%d\n", rc);
      return -1;
    }
    if ((two[0] & 0x1F) == 0x1F) return -1;  // multi-octet tags are not LDAP PDUs
    // A completed PDU is answered with its tag, and 11 is the would-block
    // answer: such a PDU would be taken for a read still under way, and the
    // next call would start over it. No LDAP message has this tag.
    if (two[0] == FBER_WOULD_BLOCK_READ) return -1;
    ber->ber_tag = two[0];
    ber->ber_rwptr = nullptr;
    ber->ber_buf = ber->ber_ptr = ber->ber_end = nullptr;
    ber->ber_len = two[1];
    ber->ber_lenread = 0;
    std::memset(ber->ber_lenword, 0, sizeof(ber->ber_lenword));
    *state = 2;
  }
  if (*state == 2 && !ber->ber_buf) {
    unsigned long len = ber->ber_len;
    if (len & 0x80) {
      long k = static_cast<long>(len & 0x7F);
      if (k > 4 || k == 0) return -1;
      long have = ber->ber_lenread;
      int rc = FBerReadDirect_nb(sb, reinterpret_cast<char*>(ber->ber_lenword) + (4 - k) + have, k - have, &missing);
      if (rc == FBER_WOULD_BLOCK_READ) {
        ber->ber_lenread = static_cast<std::int32_t>(k - missing);
        return FBER_WOULD_BLOCK_READ;
      }
      if (rc != 0) {
        if (tracing())
          ldap_debug_printf(TRC_BER, "fber_get_next_nb->FBerReadDirect_nb:2 rc=%d, %d bytes to read\n", rc,
                            static_cast<int>(k - have));
        return -1;
      }
      len = (static_cast<unsigned long>(ber->ber_lenword[0]) << 24) | (static_cast<unsigned long>(ber->ber_lenword[1]) << 16) |
            (static_cast<unsigned long>(ber->ber_lenword[2]) << 8) | ber->ber_lenword[3];
      ber->ber_lenread = 0;
      std::memset(ber->ber_lenword, 0, sizeof(ber->ber_lenword));
    }
    // A zero length never completes, and an announced length above the
    // maximum is refused before anything is allocated.
    if (len == 0 || len >= 2147483647ul || len > max_incoming(sb)) return -1;
    char* buf = static_cast<char*>(std::calloc(len + 1, 1));
    if (!buf) {
      if (tracing()) ldap_debug_printf(TRC_ERROR, "fber_get_next_nb: calloc failed, ber->ber_len=%d\n", static_cast<int>(len));
      return -1;
    }
    // The record was made with no inline area: the buffer is its own.
    ber->ber_buf = ber->ber_ptr = buf;
    ber->ber_end = buf + len;
    ber->ber_len = static_cast<std::uint32_t>(len);
    *state = static_cast<long>(len);
  }
  // Contents phase: *state bytes are missing.
  char* at = ber->ber_buf + (ber->ber_len - static_cast<unsigned long>(*state));
  int rc = FBerReadDirect_nb(sb, at, *state, &missing);
  if (rc == FBER_WOULD_BLOCK_READ) {
    *state = missing;
    if (tracing())
      ldap_debug_printf(TRC_BER, "fber_get_next_nb->FBerReadDirect_nb rc=%d: %d bytes left to read\n", rc,
                        static_cast<int>(missing));
    return FBER_WOULD_BLOCK_READ;
  }
  if (rc != 0) {
    if (tracing()) ldap_debug_printf(TRC_BER, "fber_get_next_nb->FBerReadDirect_nb:3 rc=%d\n", rc);
    return -1;
  }
  *state = 0;
  ber->ber_ptr = ber->ber_buf;
  ber->ber_end = ber->ber_buf + ber->ber_len;
  if (ldap_debug_category_on(TRC_BER)) {
    ldap_debug_printf(TRC_BER, "fber_get_next_nb: tag 0x%lx len=%ld contents:\n", static_cast<unsigned long>(ber->ber_tag),
                      static_cast<long>(ber->ber_len));
    fber_dump_with_fd(ber, 1, sb->sb_sd);
  }
  return ber->ber_tag;
}

long BerWrite(Sockbuf* sb, const char* bytes, long len) {
  if (sb->sb_ssl) {
    const SockbufSecureIo* io = ber_secure_io();
    if (!io) return -1;
    int count = 0;
    int rc = io->write(sb->sb_ssl, bytes, static_cast<int>(std::min<long>(len, INT_MAX)), &count);
    if (rc == 0) return count;
    if (tracing()) ldap_debug_printf(TRC_ERROR, "BerWrite() dyv_secure_soc_write() rc=%d %s\n", rc, io->error_text(rc));
    return rc == SB_SECURE_WOULD_BLOCK ? FBER_WOULD_BLOCK_WRITE : -1;
  }
  if (len < 1) return 0;
  if (len > 65535) len = 65535;
  ssize_t n;
  do {
    n = send(sb->sb_sd, bytes, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<long>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return FBER_WOULD_BLOCK_WRITE;
  return -1;
}

int fber_flush_nb(Sockbuf* sb, BerElement* ber) {
  if (!sb || !ber) return -1;
  // An unfinished encoding never goes out: its length octets are unset.
  if (ber_constructs_open(ber)) return -1;
  bool again = ber->ber_rwptr != nullptr && ber->ber_rwptr != ber->ber_buf;
  if (!ber->ber_rwptr) ber->ber_rwptr = ber->ber_buf;
  long pending = ber->ber_ptr - ber->ber_rwptr;
  if (ldap_debug_category_on(TRC_BER)) {
    ldap_debug_printf(TRC_BER, "fber_flush_nb: %ld bytes to sd=%d%s\n", pending, sb->sb_sd, again ? " (re-flush)" : "");
    // What a write left over is masked together with what went before it.
    ldap_dump_masked_part(ber->ber_buf, ber->ber_ptr - ber->ber_buf, ber->ber_rwptr - ber->ber_buf, pending);
  }
  while (pending > 0) {
    long n = BerWrite(sb, ber->ber_rwptr, pending);
    if (n <= 0) return n == 0 ? -1 : static_cast<int>(n);
    ber->ber_rwptr += n;
    pending -= n;
  }
  return 0;
}
