// Whole PDUs between a connection's socket and a BerElement without ever
// blocking: a read or write that cannot finish returns a would-block code
// and keeps what it needs to resume exactly where it stopped.
//
// The reader checks the peer's announced length against a maximum (the
// Sockbuf's own under SB_OPT_MAX_INCOMING, else SB_DEFAULT_MAX_INCOMING)
// before anything is allocated, and a peer that closes in the middle of a
// PDU is a failure: a partly filled PDU is never handed on.
#pragma once

#include <sys/time.h>

#include "ber/BerElement.h"
#include "ber/Sockbuf.h"

inline constexpr int FBER_WOULD_BLOCK_READ = 11;
inline constexpr int FBER_WOULD_BLOCK_WRITE = -11;

// Reads go through the Sockbuf's read-ahead buffer (the classic reader's),
// so bytes beyond the current PDU wait there for the next one.
//
// 1 data ready (or the peer closed), 0 time-out, negative failure.
// A null time-out waits without limit.
int fber_select(Sockbuf* sb, const timeval* timeout);
// Bytes read (0 = peer closed) or -1; no data yet gives 0 with *would_block 11.
long fber_socket_read_nb(Sockbuf* sb, char* buf, long size, int* would_block);
// 0 all read, 11 would block (*missing = bytes still missing), -1 failure,
// peer closed, or size <= 0.
int FBerReadDirect_nb(Sockbuf* sb, char* buf, long size, long* missing);
// Tag of the completed PDU (the record then holds its contents), 11 would
// block (call again with the same record and state), -1 failure.
long fber_get_next_nb(Sockbuf* sb, BerElement* ber, long* state);
// Bytes written, 0 for len < 1, -11 would block, -1 failure. Never raises
// SIGPIPE: a closed peer is a failure.
long BerWrite(Sockbuf* sb, const char* bytes, long len);
// 0 all sent, -11 would block (call again later), -1 failure (also, with
// nothing sent, while a construct of the record is open).
int fber_flush_nb(Sockbuf* sb, BerElement* ber);
