// Classic BER codec: heap buffers that grow in 1,024-byte blocks, open
// constructs kept as a chain of BerConstruct, minimal integers, optionally
// minimal construct lengths (option LBER_USE_DER), multi-octet tags, and
// blocking socket I/O. Records of this codec carry no FBER marker.
//
// ber_printf takes the letters of fber_printf and ber_scanf those of
// fber_scanf (see fber_encode.h / fber_decode.h) with the same argument
// types. Element writers return the number of bytes written or -1; readers
// return the tag or -1.
#pragma once

#include <cstdarg>

#include "ber/BerConstruct.h"
#include "ber/BerElement.h"
#include "ber/Sockbuf.h"

// ---- records and berval helpers ------------------------------------------

// New classic record (header only, no buffer yet); options 0 or LBER_USE_DER.
BerElement* ber_alloc_t(int options);
BerElement* ber_alloc();  // options 0: constructs get 0x84 + four length octets
BerElement* der_alloc();  // options LBER_USE_DER: minimal construct lengths
// New record with a copy of the header; the buffer is shared, not copied,
// so only one of the two may free it. Null when memory is short.
BerElement* ber_dup(const BerElement* ber);
// Re-initialises a classic record in place (buffer and constructs dropped
// without freeing; the option cells are kept). An FBER record is emptied in
// place: cursor at the start of the buffer it has, no open constructs, no
// resume point; its cells, inline area and buffer stay with it.
void ber_init_w_nullc(BerElement* ber, int options);
// New classic record holding a copy of bv, positioned for reading.
BerElement* ber_init_classic(const berval* bv);
// As fber_reset / fber_flatten.
BerElement* ber_reset(BerElement* ber, int for_reading);
int ber_flatten(const BerElement* ber, berval** out);
// Frees the record, its open constructs and option cells, and its buffer
// when free_buf is non-zero. Null is accepted.
void ber_free(BerElement* ber, int free_buf);
// Grows a classic buffer for n more bytes; 0 or -1. Open constructs, the
// cursor, a write's resume point and the pending in-place NUL follow a
// moved block.
int ber_realloc_classic(BerElement* ber, unsigned long n);
// Writes bytes to the innermost open construct (or to the cursor when none
// is open or nosos is set). The length, or -1.
long ber_write_classic(BerElement* ber, const char* bytes, unsigned long len, int nosos);
// Frees the chain of open constructs (used by the release functions).
void ber_free_constructs(BerElement* ber);

void ber_bvfree(berval* bv);       // a berval and its bytes; null accepted
void ber_bvecfree(berval** bvec);  // a null-terminated array of berval pointers and the array
berval* ber_bvdup(const berval* bv);  // new berval with a NUL-terminated copy; null on failure
berval* ber_bvnew();                  // new empty berval (len 0, val null)

// ---- encoding -------------------------------------------------------------

long ber_put_tag(BerElement* ber, long tag, int nosos);
long ber_put_len(BerElement* ber, unsigned long len, int nosos);
long ber_put_int(BerElement* ber, long num, long tag);    // tag -1 = 0x02; num within 32 bits
long ber_put_enum(BerElement* ber, long num, long tag);   // tag -1 = 0x0A; num within 32 bits
// Octet string; the first form translates unless the record's ber_notrans
// cell holds non-zero, the _w forms never translate.
long ber_put_ostring(BerElement* ber, const char* str, unsigned long len, long tag);
long ber_put_ostring_w(BerElement* ber, const char* str, unsigned long len, long tag);
long ber_put_string(BerElement* ber, const char* str, long tag);
long ber_put_string_w(BerElement* ber, const char* str, long tag);
long ber_put_bitstring(BerElement* ber, const char* str, unsigned long bits, long tag);
long ber_put_null(BerElement* ber, long tag);
long ber_put_boolean(BerElement* ber, int value, long tag);
// Open (tag -1 = 0x30 / 0x31) and close the innermost construct.
long ber_start_seq(BerElement* ber, long tag);
long ber_start_set(BerElement* ber, long tag);
long ber_put_seq(BerElement* ber);
long ber_put_set(BerElement* ber);
// 0 or -1. An FBER record is handed to the FBER encoder.
int ber_printf(BerElement* ber, const char* fmt, ...);
// Never translates; FBER records use the FBER writers, classic ones the classic.
int ber_printf_any(BerElement* ber, const char* fmt, ...);

// ---- decoding -------------------------------------------------------------

long ber_get_tag(BerElement* ber);                       // tag octets only consumed
long ber_skip_tag(BerElement* ber, unsigned long* len);  // tag and length consumed
long ber_peek_tag(BerElement* ber, unsigned long* len);  // nothing consumed
// Integer of len content octets at the cursor (1..4, sign-extended): len or -1.
long ber_getnint(BerElement* ber, long* num, unsigned long len);
long ber_get_int(BerElement* ber, long* num);
long ber_get_stringb(BerElement* ber, char* buf, unsigned long* len);
long ber_get_stringa(BerElement* ber, char** out);
long ber_get_stringal(BerElement* ber, berval** out);
long ber_get_bitstringa(BerElement* ber, char** out, long* bits);
long ber_get_null(BerElement* ber);
long ber_get_boolean(BerElement* ber, int* value);
// Enters a construct: tag of its first element, *last = its end; -1 when
// the construct is empty or missing.
long ber_first_element(BerElement* ber, unsigned long* len, char** last);
// Tag of the next element of the construct ending at last; -1 at its end.
long ber_next_element(BerElement* ber, unsigned long* len, const char* last);
int ber_skip_element(BerElement* ber);
// As fber_scanf; ber_scanf translates unless the no-translation cell is
// non-zero, ber_scanf_w never translates.
long ber_scanf(BerElement* ber, const char* fmt, ...);
long ber_scanf_w(BerElement* ber, const char* fmt, ...);

// ---- blocking I/O ---------------------------------------------------------

// Reads one whole PDU from sb into a classic record (its previous buffer is
// released): the tag, with *len = contents length, or -1. A read that
// returns nothing (peer closed, error) fails and keeps the progress for a
// later call; a PDU longer than the Sockbuf's maximum, or one announced
// with the indefinite length form, is refused.
long ber_get_next(Sockbuf* sb, unsigned long* len, BerElement* ber);
// Writes ber_buf..ber_ptr (resuming at ber_rwptr). A write that takes
// nothing is retried every 10 ms, at most 100 times. 0, or -1 (also, with
// nothing sent, while a construct is open); when everything went out
// ber_rwptr is cleared and the record freed when free_after is set.
int ber_flush(Sockbuf* sb, BerElement* ber, int free_after);
// One read into buf: bytes read (0 = closed) or -1; no data yet on a
// non-blocking socket gives 0 with *would_block = 11.
long ber_socket_read(Sockbuf* sb, char* buf, unsigned long size, int* would_block);

// ---- dumps (TRC_BER, masked) -------------------------------------------

void ber_dump(const BerElement* ber, int mode);
void ber_dump_with_fd(const BerElement* ber, int mode, int sd);
void ber_sos_dump(const BerElement* ber);
