// Blocking PDU I/O and dumps of the classic codec.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ber/ber_classic.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"

namespace {

constexpr unsigned long kMaxSend = 65535;
constexpr int kMaxRetries = 100;
constexpr int kWouldBlock = 11;

// Parses a PDU header from the first `avail` bytes: 1 complete (tag, len and
// header size filled), 0 more bytes needed, -1 malformed.
int parse_pdu_header(const unsigned char* p, std::size_t avail, unsigned long* tag, unsigned long* len,
                     std::size_t* hdrlen) {
  std::size_t i = 0;
  if (avail < 1) return 0;
  unsigned long t = p[i++];
  if ((t & 0x1F) == 0x1F) {
    for (int extra = 0;; ++extra) {
      if (extra == 3) return -1;
      if (i >= avail) return 0;
      unsigned char b = p[i++];
      t = (t << 8) | b;
      if (!(b & 0x80)) break;
    }
  }
  if (i >= avail) return 0;
  unsigned long l = p[i++];
  if (l & 0x80) {
    unsigned k = l & 0x7F;
    // LDAP frames every PDU with a definite length. Taken as 0, the
    // indefinite form (0x80) would turn the PDU's contents into further
    // PDUs the peer never framed.
    if (k == 0 || k > 4) return -1;
    if (avail - i < k) return 0;
    l = 0;
    for (unsigned j = 0; j < k; ++j) l = (l << 8) | p[i++];
  }
  *tag = t;
  *len = l;
  *hdrlen = i;
  return 1;
}

// Adds bytes to the Sockbuf's read buffer: the count read, or -1 when the
// read returned nothing (closed, failed, or no data on a non-blocking socket).
long fill(Sockbuf* sb, unsigned long want) {
  if (!sb->sb_rbuf) {
    sb->sb_rbuf = static_cast<char*>(std::malloc(SOCKBUF_READ_SIZE + 1));
    if (!sb->sb_rbuf) return -1;
    sb->sb_rptr = sb->sb_rend = sb->sb_rbuf;
  }
  std::size_t have = static_cast<std::size_t>(sb->sb_rend - sb->sb_rptr);
  if (have && sb->sb_rptr != sb->sb_rbuf) std::memmove(sb->sb_rbuf, sb->sb_rptr, have);
  sb->sb_rptr = sb->sb_rbuf;
  sb->sb_rend = sb->sb_rbuf + have;
  unsigned long space = static_cast<unsigned long>(SOCKBUF_READ_SIZE - have);
  if ((sb->sb_options & SB_OPT_READ_NEEDED) && want && want < space) space = want;
  if (space == 0) return -1;
  int would_block = 0;
  long n = ber_socket_read(sb, sb->sb_rend, space, &would_block);
  if (n <= 0) return -1;
  sb->sb_rend += n;
  return n;
}

// One write attempt: bytes taken, 0 when the socket took nothing, -1.
long write_some(Sockbuf* sb, const char* bytes, unsigned long len) {
  if (sb->sb_ssl) {
    const SockbufSecureIo* io = ber_secure_io();
    if (!io) return -1;
    int count = 0;
    int rc = io->write(sb->sb_ssl, bytes, static_cast<int>(len > kMaxSend ? kMaxSend : len), &count);
    if (rc == 0) return count;
    if (rc == SB_SECURE_WOULD_BLOCK) return 0;
    if (ldap_debug_get_mask())
      ldap_debug_printf(TRC_ERROR, "BerWrite() dyv_secure_soc_write() rc=%d %s\n", rc, io->error_text(rc));
    return -1;
  }
  if (len > kMaxSend) len = kMaxSend;
  for (;;) {
    ssize_t n = send(sb->sb_sd, bytes, len, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void dump_range(const BerElement* ber, int mode) {
  const char* from = mode == 1 ? ber->ber_ptr : ber->ber_buf;
  const char* to = mode == 1 ? ber->ber_end : ber->ber_ptr;
  long len = from && to > from ? static_cast<long>(to - from) : 0;
  ldap_debug_printf(TRC_BER, "          current len=%ld, contents:\n", len);
  // The part is masked together with the bytes before it: a password
  // element cut in front is still known for one.
  if (len)
    ldap_dump_masked_part(ber->ber_buf, static_cast<long>(to - ber->ber_buf), static_cast<long>(from - ber->ber_buf),
                          len);
}

}  // namespace

namespace {
std::atomic<const SockbufSecureIo*> g_secure_io{nullptr};
}

void ber_set_secure_io(const SockbufSecureIo* io) { g_secure_io.store(io); }
const SockbufSecureIo* ber_secure_io() { return g_secure_io.load(); }

void ber_sockbuf_release(Sockbuf* sb) {
  if (!sb) return;
  std::free(sb->sb_rbuf);
  sb->sb_rbuf = sb->sb_rptr = sb->sb_rend = nullptr;
}

long ber_socket_read(Sockbuf* sb, char* buf, unsigned long size, int* would_block) {
  if (would_block) *would_block = 0;
  if (!sb || !buf) return -1;
  if (sb->sb_ssl) {
    const SockbufSecureIo* io = ber_secure_io();
    if (!io) return -1;
    int count = 0;
    int rc = io->read(sb->sb_ssl, buf, static_cast<int>(size > INT_MAX ? INT_MAX : size), &count);
    if (rc == 0) return count;
    if (rc != SB_SECURE_IO_ERROR && ldap_debug_get_mask())
      ldap_debug_printf(TRC_ERROR, "Error - ber_socket_read: dyv_secure_soc_read() rc=%d %s\n", rc, io->error_text(rc));
    return -1;
  }
  for (;;) {
    ssize_t n = recv(sb->sb_sd, buf, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (would_block) *would_block = kWouldBlock;
      return 0;
    }
    return -1;
  }
}

long ber_get_next(Sockbuf* sb, unsigned long* len, BerElement* ber) {
  if (ldap_debug_get_mask()) ldap_debug_printf(TRC_BER, "ber_get_next\n");
  if (!sb || !len || !ber || fber_is_fber(ber)) return -1;
  if (!ber->ber_rwptr) {
    unsigned long tag, clen;
    std::size_t hdrlen;
    for (;;) {
      std::size_t avail = sb->sb_rbuf ? static_cast<std::size_t>(sb->sb_rend - sb->sb_rptr) : 0;
      int r = parse_pdu_header(reinterpret_cast<const unsigned char*>(sb->sb_rptr), avail, &tag, &clen, &hdrlen);
      if (r < 0) return -1;
      if (r > 0) break;
      // Header bytes already received stay in the read buffer for the next call.
      if (fill(sb, 1) < 0) return -1;
    }
    // A refused PDU leaves its header in the read buffer, so every later
    // call refuses it again: its contents are never taken for a message of
    // their own.
    unsigned long limit = (sb->sb_options & SB_OPT_MAX_INCOMING) ? sb->sb_max_incoming : SB_DEFAULT_MAX_INCOMING;
    if (clen > limit) {
      if (ldap_debug_get_mask())
        ldap_debug_printf(TRC_ERROR, "ber_get_next: PDU of %lu bytes exceeds the maximum %lu\n", clen, limit);
      return -1;
    }
    char* buf = static_cast<char*>(std::calloc(clen + 1, 1));
    if (!buf) return -1;
    sb->sb_rptr += hdrlen;
    ber_free_constructs(ber);
    std::free(ber->ber_buf);
    ber->ber_buf = ber->ber_ptr = ber->ber_rwptr = buf;
    ber->ber_end = buf + clen;
    ber->ber_tag = static_cast<std::int32_t>(static_cast<std::uint32_t>(tag));
    ber->ber_len = static_cast<std::uint32_t>(clen);
  }
  // Contents: first what the read buffer holds, then straight from the socket.
  while (ber->ber_rwptr < ber->ber_end) {
    unsigned long need = static_cast<unsigned long>(ber->ber_end - ber->ber_rwptr);
    if (sb->sb_rbuf && sb->sb_rptr < sb->sb_rend) {
      unsigned long take = std::min(need, static_cast<unsigned long>(sb->sb_rend - sb->sb_rptr));
      std::memcpy(ber->ber_rwptr, sb->sb_rptr, take);
      sb->sb_rptr += take;
      ber->ber_rwptr += take;
    } else if (need >= SOCKBUF_READ_SIZE) {
      int would_block = 0;
      long n = ber_socket_read(sb, ber->ber_rwptr, need, &would_block);
      if (n <= 0) return -1;  // closed mid-PDU is an error; progress is kept
      ber->ber_rwptr += n;
    } else if (fill(sb, need) < 0) {
      return -1;
    }
  }
  auto tag = static_cast<long>(static_cast<std::uint32_t>(ber->ber_tag));
  if (ldap_debug_get_mask() && ldap_debug_category_on(TRC_BER)) {
    ldap_debug_printf(TRC_BER, "ber_get_next: tag 0x%lx len=%ld contents:\n", static_cast<unsigned long>(tag),
                      static_cast<long>(ber->ber_len));
    ber_dump(ber, 1);
  }
  *len = ber->ber_len;
  ber->ber_rwptr = nullptr;
  return tag;
}

int ber_flush(Sockbuf* sb, BerElement* ber, int free_after) {
  if (!sb || !ber) return -1;
  // An unfinished encoding never goes out: its length octets are unset.
  if (ber_constructs_open(ber)) return -1;
  if (!ber->ber_rwptr) ber->ber_rwptr = ber->ber_buf;
  if (ldap_debug_get_mask() && ldap_debug_category_on(TRC_BER)) {
    long pending = ber->ber_ptr > ber->ber_rwptr ? static_cast<long>(ber->ber_ptr - ber->ber_rwptr) : 0;
    ldap_debug_printf(TRC_BER, "ber_flush: %ld bytes to sd=%d%s\n", pending, sb->sb_sd,
                      ber->ber_rwptr != ber->ber_buf ? " (re-flush)" : "");
    // What a write left over is masked together with what went before it.
    if (pending)
      ldap_dump_masked_part(ber->ber_buf, ber->ber_ptr - ber->ber_buf, ber->ber_rwptr - ber->ber_buf, pending);
  }
  int retries = 0;
  while (ber->ber_rwptr < ber->ber_ptr) {
    long n = write_some(sb, ber->ber_rwptr, static_cast<unsigned long>(ber->ber_ptr - ber->ber_rwptr));
    if (n < 0) return -1;
    if (n > 0) {
      ber->ber_rwptr += n;
      retries = 0;
      continue;
    }
    if (++retries > kMaxRetries) {
      if (ldap_debug_get_mask()) ldap_debug_printf(TRC_SSL, "ERROR: write to sd=%d TIMED OUT!\n", sb->sb_sd);
      return -1;
    }
    if (retries % 10 == 1 && ldap_debug_get_mask())
      ldap_debug_printf(TRC_SSL, "Warning: write to sd=%d retried %d times...\n", sb->sb_sd, retries);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The write is over: a later ber_get_next on this record must start a new
  // PDU, not take ber_rwptr for a read in progress.
  ber->ber_rwptr = nullptr;
  if (free_after) ber_free(ber, 1);
  return 0;
}

void ber_dump(const BerElement* ber, int mode) {
  if (!ber || !ldap_debug_category_on(TRC_BER)) return;
  ldap_debug_printf(TRC_BER, "ber_dump: buf=%p ptr=%p end=%p\n", static_cast<void*>(ber->ber_buf),
                    static_cast<void*>(ber->ber_ptr), static_cast<void*>(ber->ber_end));
  dump_range(ber, mode);
}

void ber_dump_with_fd(const BerElement* ber, int mode, int sd) {
  if (!ber || !ldap_debug_category_on(TRC_BER)) return;
  ldap_debug_printf(TRC_BER, "ber_dump_with_fd: buf=%p ptr=%p end=%p sd=%d\n", static_cast<void*>(ber->ber_buf),
                    static_cast<void*>(ber->ber_ptr), static_cast<void*>(ber->ber_end), sd);
  dump_range(ber, mode);
}

namespace {

// The open constructs as one PDU, outermost first: each construct's tag and
// definite length in front of its contents, the constructs inside it
// following them. A construct's contents alone are no PDU the masker can
// read: a bind password in them would show. *total is the copy's length.
unsigned char* open_constructs_copy(const BerConstruct* innermost, unsigned long* total) {
  unsigned long body = 0;
  for (const BerConstruct* sos = innermost; sos; sos = sos->next) {
    body += sos->len;
    body += static_cast<unsigned long>(ber_construct_head(sos, body, nullptr));
  }
  *total = body;
  auto* copy = static_cast<unsigned char*>(std::malloc(body ? body : 1));
  if (!copy) return nullptr;
  // Filled from the back: the innermost construct's contents end the copy.
  unsigned long pos = body;
  for (const BerConstruct* sos = innermost; sos; sos = sos->next) {
    pos -= sos->len;
    if (sos->len) std::memcpy(copy + pos, sos->write_pos - sos->len, sos->len);
    unsigned long head = static_cast<unsigned long>(ber_construct_head(sos, body - pos, nullptr));
    pos -= head;
    ber_construct_head(sos, body - pos - head, reinterpret_cast<char*>(copy + pos));
  }
  return copy;
}

}  // namespace

void ber_sos_dump(const BerElement* ber) {
  if (!ber || fber_is_fber(ber) || !ldap_debug_category_on(TRC_BER)) return;
  ldap_debug_printf(TRC_BER, "*** sos dump ***\n");
  const auto* innermost = static_cast<const BerConstruct*>(ber->ber_sos);
  unsigned long total = 0;
  unsigned char* copy = innermost ? open_constructs_copy(innermost, &total) : nullptr;
  // Where the current construct's contents end in the copy (walking outwards).
  unsigned long end = total;
  for (const BerConstruct* sos = innermost; sos; sos = sos->next) {
    ldap_debug_printf(TRC_BER, "ber_sos_dump: clen=%ld first=%p ptr=%p\n", static_cast<long>(sos->len),
                      static_cast<void*>(sos->start), static_cast<void*>(sos->write_pos));
    ldap_debug_printf(TRC_BER, "              current len=%ld contents:\n", static_cast<long>(sos->len));
    const unsigned long from = end - sos->len;
    // Without the copy only the heading is shown: the contents are never
    // dumped unmasked.
    if (sos->len)
      ldap_dump_masked_part(copy, copy ? static_cast<long>(total) : 0, copy ? static_cast<long>(from) : 0,
                            static_cast<long>(sos->len));
    end = from - static_cast<unsigned long>(ber_construct_head(sos, total - from, nullptr));
  }
  std::free(copy);
  ldap_debug_printf(TRC_BER, "*** end dump ***\n");
}
