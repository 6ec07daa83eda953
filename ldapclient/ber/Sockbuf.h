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
  unsigned long sb_options = 0;         // SB_OPT_* bits
  unsigned long sb_max_incoming = 0;    // limit under SB_OPT_MAX_INCOMING
  char* sb_rbuf = nullptr;              // read buffer (SOCKBUF_READ_SIZE + 1), allocated on first use
  char* sb_rptr = nullptr;              // next unread byte of the read buffer
  char* sb_rend = nullptr;              // end of the bytes in the read buffer
};

// Releases the read buffer (the socket is not closed). Null is accepted.
void ber_sockbuf_release(Sockbuf* sb);
