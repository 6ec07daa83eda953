// The BER buffer record shared by the FBER codec (fber_*) and the classic
// codec (ber_*), and the counted byte string of the RFC 1823 interface.
//
// Memory handed out by the BER layer (strings, berval records, arrays) is
// malloc'd: strings and arrays are released with free(), berval records with
// ber_bvfree, arrays of berval pointers with ber_bvecfree.
#pragma once

#include <cstddef>
#include <cstdint>

// Counted byte string. bv_val is malloc'd when the BER layer hands it out.
struct berval {
  unsigned long bv_len;
  char* bv_val;
};

// One record: either an FBER record (ber_options bit 0x80, allocated with
// its option cells, an inline area and the open-construct stack behind the
// header) or a classic record (header only, heap buffer, chain of
// BerConstruct in ber_sos).
//
// The small fields are packed so that the header takes 80 bytes: a reading
// record of a search entry (header and option cells) is then one small block.
struct BerElement {
  char* ber_buf;                // start of the buffer (the inline area until it grows)
  char* ber_ptr;                // cursor: next byte to write or to read
  char* ber_end;                // writing: end of usable buffer; reading: end of contents
  void* ber_sos;                // FBER: open-construct stack; classic: innermost BerConstruct
  std::int32_t ber_tag;         // writing: tag for the next element (-1 = default); reading: PDU tag
  std::uint32_t ber_len;        // bytes encoded so far, or contents length of a read PDU
  unsigned char ber_lenword[4]; // big-endian accumulator of long-form length octets (PDU read)
  unsigned char ber_usertag;    // 1 while a tag set by 't' waits for its element
  unsigned char ber_options;    // 0x80 FBER marker; classic: 0x01 minimal construct lengths
  signed char ber_lenread;      // long-form length octets received so far (PDU read), 0..4
  char* ber_rwptr;              // resume point of a partial write / blocking read
  std::int32_t* ber_notrans;    // owned cell: non-zero = strings already UTF-8, or null
  std::int32_t* ber_version;    // owned cell: LDAP protocol version, or null
  char* ber_pending_nul;        // receives a NUL when the next in-place string is taken
};
// With its two cells a reading record fills an 88-byte block exactly.
static_assert(sizeof(BerElement) == 80, "BerElement fields pack into 80 bytes");

inline constexpr unsigned char FBER_MARKER = 0x80;
inline constexpr unsigned char LBER_USE_DER = 0x01;  // classic: minimal construct lengths
// FBER: the record holds a secret (a bind's password): every byte of it is
// cleared before its memory goes back, when the buffer grows and when the
// record is freed, where the allocator's next block, a core file or a
// swapped page would show it.
inline constexpr unsigned char FBER_SECRET = 0x40;
inline constexpr std::size_t FBER_INLINE_SIZE = 6144;
inline constexpr int FBER_MAX_CONSTRUCTS = 100;
// Construct slots a writing record carries inline: requests rarely nest
// deeper, and a deeper one moves its stack to the heap.
inline constexpr int FBER_INLINE_CONSTRUCTS = 16;

// Open-construct stack of an FBER record: offsets (from ber_buf) of the four
// reserved length octets of each open SEQUENCE or SET, in the slots right
// behind this header. A writing record carries a stack of
// FBER_INLINE_CONSTRUCTS slots behind its inline area, which stays where it
// is when the buffer grows; a record made for reading starts with a shared
// empty stack, since decoding never opens a construct. A stack that runs
// out of slots moves to a heap block, up to FBER_MAX_CONSTRUCTS.
struct FberConstructStack {
  std::uint32_t count;     // open constructs
  std::uint16_t capacity;  // slots behind the header
  std::uint16_t on_heap;   // 1: a heap block of its own, released with the record
};

inline bool fber_is_fber(const BerElement* ber) { return ber && (ber->ber_options & FBER_MARKER); }

// True while a SEQUENCE or SET opened on the record is not closed yet (either
// codec). Such a record holds no finished encoding: the FBER length octets
// are still unset and classic contents lie behind the cursor, so it is
// neither flattened nor sent.
inline bool ber_constructs_open(const BerElement* ber) {
  if (!ber || !ber->ber_sos) return false;
  if (!fber_is_fber(ber)) return true;  // classic: ber_sos heads the chain of open constructs
  return static_cast<const FberConstructStack*>(ber->ber_sos)->count != 0;
}

// New writing record with a 6,144-byte inline area; null when memory is short.
BerElement* fber_alloc();
// New record with an inline area of `size` bytes (negative counts as 0);
// size 0 makes the reading record that the PDU reader fills, without
// construct slots.
BerElement* fber_alloc_sized(long size);
// Releases a grown buffer, a construct stack on the heap, the option cells
// and the record. For a classic record: ber_buf, its open constructs, the
// cells and the record. Null is accepted.
void fber_free(BerElement* ber);
// Marks an FBER record as holding a secret (FBER_SECRET), before anything
// secret is written to it.
inline void fber_set_secret(BerElement* ber) {
  if (fber_is_fber(ber)) ber->ber_options |= FBER_SECRET;
}
// Places in the buffer that a growth must carry to the new block: the
// resume point of a write (or of a blocking read) and the pending in-place
// NUL. Taken as offsets before the block moves, put back after it moved.
struct BerBufferMarks {
  std::ptrdiff_t rwptr = -1;        // offset of ber_rwptr, -1 when it is not in the buffer
  std::ptrdiff_t pending_nul = -1;  // offset of ber_pending_nul, the same
};
BerBufferMarks ber_marks_take(const BerElement* ber);
void ber_marks_apply(BerElement* ber, const BerBufferMarks& marks);

// Makes room for one more open construct (ber_sos may move): 0, or -1 when
// FBER_MAX_CONSTRUCTS are open or memory is short (the stack is unchanged).
int fber_stack_reserve(BerElement* ber);
// Points ber_notrans and ber_version of an FBER record at the two cells
// inside the record and stores the values there; the cells go with the
// record, which spares two small blocks per record. 0, or -1 for a record
// without the FBER marker.
int fber_set_cells(BerElement* ber, std::int32_t notrans, std::int32_t version);
// Grows the buffer so that at least `needed` more bytes fit with one spare
// byte behind them: the buffer at least doubles, in place once it is on the
// heap where the allocator can. 0, or -1 when memory is short, the buffer
// would pass 2 GiB, or the record has no FBER marker (the record is unchanged).
// A write's resume point and the pending in-place NUL move with the bytes.
int fber_realloc(BerElement* ber, unsigned long needed);
// Appends raw bytes, growing first. The length, or -1 (also for a record
// without the FBER marker).
long fber_write(BerElement* ber, const void* bytes, unsigned long len);
// Clears ber_rwptr; for reading the encoded bytes become the contents
// (ber_end = ber_ptr, ber_ptr = ber_buf), else ber_ptr = ber_end.
BerElement* fber_reset(BerElement* ber, int for_reading);
// New record holding a copy of bv's bytes, positioned for reading; null for
// a null argument or when memory is short. The record is sized to the copy
// (one spare byte behind it) and has no construct slots. The caller owns it.
BerElement* fber_init2(const berval* bv);
// *out = new berval with a copy of ber_buf..ber_ptr plus an uncounted NUL
// (a null record gives bv_len 0, bv_val null). 0, or -1 (out = null), also
// while a construct is open.
int fber_flatten(const BerElement* ber, berval** out);

// Points of the option cells, the inline area, the construct stack and its
// slots of an FBER record. The two cells sit right behind the header.
inline std::int32_t* fber_cells(BerElement* ber) { return reinterpret_cast<std::int32_t*>(ber + 1); }
inline char* fber_inline_area(BerElement* ber) { return reinterpret_cast<char*>(fber_cells(ber) + 2); }
inline FberConstructStack* fber_stack(BerElement* ber) {
  return static_cast<FberConstructStack*>(ber->ber_sos);
}
inline std::uint32_t* fber_stack_slots(FberConstructStack* stack) {
  return reinterpret_cast<std::uint32_t*>(stack + 1);
}
