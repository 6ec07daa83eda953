// Socket part of a connection, as the BER layer's I/O sees it.
#pragma once

#include <cstddef>

// Read buffer of the blocking reader: up to 8,192 bytes per refill.
inline constexpr std::size_t SOCKBUF_READ_SIZE = 8192;
// Option bits of the blocking reader.
inline constexpr unsigned long SB_OPT_MAX_INCOMING = 0x04;  // refuse PDUs longer than sb_max_incoming
inline constexpr unsigned long SB_OPT_READ_NEEDED = 0x08;   // read no more than the PDU needs
// Bound on a PDU the blocking reader accepts when no smaller maximum is set:
// the peer's announced length is never allocated blindly.
inline constexpr unsigned long SB_DEFAULT_MAX_INCOMING = 64ul * 1024 * 1024;

struct Sockbuf {
  int sb_sd = -1;                       // the socket
  void* sb_ssl = nullptr;               // secure-socket handle of the security toolkit; null = plain
  const char* sb_host = nullptr;        // host being connected, while TLS is put on the socket
  unsigned long sb_options = 0;         // SB_OPT_* bits
  unsigned long sb_max_incoming = 0;    // limit under SB_OPT_MAX_INCOMING
  char* sb_rbuf = nullptr;              // read buffer (SOCKBUF_READ_SIZE + 1), allocated on first use
  char* sb_rptr = nullptr;              // next unread byte of the read buffer
  char* sb_rend = nullptr;              // end of the bytes in the read buffer
};

// Releases the read buffer (the socket is not closed). Null is accepted.
void ber_sockbuf_release(Sockbuf* sb);

// The security toolkit's secure reads and writes. The layer that loads the
// toolkit registers them; the readers and writers here use them for every
// Sockbuf with a secure-socket handle. Codes: 0, or a toolkit code
// (SB_SECURE_WOULD_BLOCK when nothing can move yet).
struct SockbufSecureIo {
  int (*read)(void* ssl, char* buf, int size, int* count);
  int (*write)(void* ssl, const char* buf, int len, int* count);
  const char* (*error_text)(int code);
};
inline constexpr int SB_SECURE_WOULD_BLOCK = 502;
inline constexpr int SB_SECURE_IO_ERROR = 406;  // failures of this code are not traced
void ber_set_secure_io(const SockbufSecureIo* io);
// The registered entry points, or null before the toolkit is loaded.
const SockbufSecureIo* ber_secure_io();
