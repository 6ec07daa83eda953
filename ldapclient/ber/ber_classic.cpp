// Classic records, berval helpers and the classic encoder.
#include "ber/ber_classic.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ber/ber_encode_int.h"
#include "ber/fber_encode.h"
#include "codeset/ldap_xlate.h"
#include "runtime/ldap_debug.h"

namespace {

// Builds BER encodings in a heap buffer that grows as elements are appended, and creates, resets,
// copies and releases the records and bervals involved. Element writers emit tag, length and
// contents through ber_write_classic, which makes room and then appends to the innermost open
// construct, or at ber_ptr when none is open. Opening a construct reserves its header; closing it
// fills in the length and adds the total to the enclosing construct or moves ber_ptr, so
// constructs close in reverse order of opening. Growth moves the block, so pointers into it must
// be read again after an append.
constexpr unsigned long kMaxBuffer = 0x7FFFFFF0ul;

// Significant octets of a tag value (at most four).
int tag_octets(unsigned long tag) {
  // The mask drops the sign extension of a negative long. A tag value holds its octets in sending
  // order, high octet first: 0x30 takes one, 0x1F81 takes two.
  tag &= 0xFFFFFFFFul;
  int n = 1;
  while (n < 4 && (tag >> (8 * n)) != 0) ++n;
  return n;
}

void store_tag(char* at, unsigned long tag, int n) {
  for (int i = 0; i < n; ++i) at[i] = static_cast<char>(tag >> (8 * (n - 1 - i)));
}

// Octets of the minimal length form (1 to 5).
int length_octets(unsigned long len) {
  // The short form holds lengths up to 127 in one octet. Above that a count octet comes first: 128
  // becomes 81 80 (2 octets) and 300 becomes 82 01 2C (3 octets).
  if (len < 128) return 1;
  int n = 1;
  while (n < 4 && (len >> (8 * n)) != 0) ++n;
  return 1 + n;
}

// n must come from length_octets for the same len, since n == 1 selects the short form; the one
// exception to the short form is the fixed header that close_construct writes itself.
void store_length(char* at, unsigned long len, int n) {
  if (n == 1) {
    at[0] = static_cast<char>(len);
    return;
  }
  at[0] = static_cast<char>(0x80 | (n - 1));
  for (int i = 1; i < n; ++i) at[i] = static_cast<char>(len >> (8 * (n - 1 - i)));
}

// Valid for classic records only: in an FBER record ber_sos points to a FberConstructStack
// instead.
BerConstruct* innermost(const BerElement* ber) { return static_cast<BerConstruct*>(ber->ber_sos); }

// Where the next byte goes: the innermost construct's write position or the cursor.
char** write_slot(BerElement* ber, int nosos) {
  BerConstruct* sos = innermost(ber);
  return sos && !nosos ? &sos->write_pos : &ber->ber_ptr;
}

// Makes n bytes available at the write position, which can lie well past ber_ptr while a construct
// is open. The shortfall is therefore measured from that position: with 1,024 bytes of buffer, a
// position of 1,000 and n = 50, need is 1,050 and growth is asked for 26 more. A record without a
// buffer has a null position and goes straight to the allocation.
bool ensure(BerElement* ber, char* at, unsigned long n) {
  if (n > kMaxBuffer) return false;
  if (at && static_cast<unsigned long>(ber->ber_end - at) >= n) return true;
  unsigned long need = static_cast<unsigned long>(at - ber->ber_buf) + n;
  unsigned long have = static_cast<unsigned long>(ber->ber_end - ber->ber_buf);
  return ber_realloc_classic(ber, need > have ? need - have : n) == 0;
}

// Without a cell, or with a zero in it, strings are translated.
bool translates(const BerElement* ber) { return !(ber->ber_notrans && *ber->ber_notrans != 0); }

long put_ostring(BerElement* ber, const char* str, unsigned long len, long tag, bool translate) {
  // A length no buffer can hold (an underflowed size, say) is refused before
  // the translation reads that many bytes of the caller's memory.
  if (!ber || (!str && len) || len > kMaxBuffer) return -1;
  long taglen = ber_put_tag(ber, tag == -1 ? 0x04 : tag, 0);
  if (taglen < 0) return -1;
  char* converted = nullptr;
  // Translation comes before the length is written because it can change the number of bytes. From
  // here str and len describe the converted copy, which is freed below whether or not the write
  // succeeds.
  if (translate && len) {
    converted = const_cast<char*>(str);
    unsigned long clen = len;
    int rc = (ber->ber_version && *ber->ber_version > 2) ? xlate_local_to_utf8(&converted, &clen, 0)
                                                          : xlate_local_copy(&converted, &clen, 0);
    if (rc != 0) return -1;
    str = converted;
    len = clen;
  }
  long lenlen = ber_put_len(ber, len, 0);
  long written = lenlen < 0 ? -1 : ber_write_classic(ber, str, len, 0);
  std::free(converted);
  return written < 0 ? -1 : taglen + lenlen + written;
}

// Reserves the tag plus five octets, the longest length form, because the contents' length is
// unknown until the close. The enclosing construct's len and write_pos stay untouched until then.
// Answers 0, not a byte count: the header is counted by close_construct.
long start_construct(BerElement* ber, long tag) {
  auto* sos = static_cast<BerConstruct*>(std::calloc(1, sizeof(BerConstruct)));
  if (!sos) return -1;
  int taglen = tag_octets(static_cast<unsigned long>(tag));
  char** slot = write_slot(ber, 0);
  if (!ensure(ber, *slot, static_cast<unsigned long>(taglen) + 5)) {
    std::free(sos);
    return -1;
  }
  slot = write_slot(ber, 0);  // the block may have moved
  sos->owner = ber;
  sos->tag = tag;
  // The new construct begins where the enclosing one would write next, so nested contents lie in
  // one contiguous run.
  sos->start = *slot;
  sos->write_pos = *slot + taglen + 5;
  sos->next = innermost(ber);
  ber->ber_sos = sos;
  return 0;
}

long close_construct(BerElement* ber) {
  BerConstruct* sos = innermost(ber);
  if (!sos) return -1;
  unsigned long tag = static_cast<unsigned long>(sos->tag);
  int taglen = tag_octets(tag);
  store_tag(sos->start, tag, taglen);
  char* contents = sos->start + taglen + 5;
  int lenlen;
  if (ber->ber_options & LBER_USE_DER) {
    lenlen = length_octets(sos->len);
    store_length(sos->start + taglen, sos->len, lenlen);
    // Contents were written behind five reserved length octets, so a shorter length leaves a gap
    // to close. With a one-octet tag and 3 content bytes, the contents move from offset 6 to
    // offset 2 and the total is 5. The ranges may overlap, hence memmove.
    if (lenlen < 5) std::memmove(sos->start + taglen + lenlen, contents, sos->len);
  } else {
    // The fixed form fills all five reserved octets, so nothing moves: 3 content bytes after a
    // one-octet tag give 30 84 00 00 00 03 and a total of 9.
    lenlen = 5;
    sos->start[taglen] = static_cast<char>(0x84);
    for (int i = 0; i < 4; ++i) sos->start[taglen + 1 + i] = static_cast<char>(sos->len >> (8 * (3 - i)));
  }
  unsigned long total = static_cast<unsigned long>(taglen + lenlen) + sos->len;
  BerConstruct* outer = sos->next;
  // The finished element counts as contents of the enclosing construct, header included. Only when
  // the outermost construct closes does ber_ptr jump past the whole encoding.
  if (outer) {
    outer->len += total;
    outer->write_pos += total;
  } else {
    ber->ber_ptr = sos->start + total;
  }
  ber->ber_sos = outer;
  std::free(sos);
  return static_cast<long>(total);
}

}  // namespace

// Measures the header a construct would get with the minimal length form, and writes it when at is
// not null. The buffer at at needs up to 9 bytes: four for the tag and five for the length.
int ber_construct_head(const BerConstruct* sos, unsigned long len, char* at) {
  unsigned long tag = static_cast<unsigned long>(sos->tag);
  int taglen = tag_octets(tag);
  int lenlen = length_octets(len);
  if (at) {
    store_tag(at, tag, taglen);
    store_length(at + taglen, len, lenlen);
  }
  return taglen + lenlen;
}

namespace {

// The classic primitives: each answers the bytes it wrote, or -1.
struct ClassicEncoder {
  bool translate;  // octet strings go through the translation hook
  long boolean(BerElement* ber, int v, long tag) const { return ber_put_boolean(ber, v, tag); }
  long integer(BerElement* ber, long v, long tag) const { return ber_put_int(ber, v, tag); }
  long enumerated(BerElement* ber, long v, long tag) const { return ber_put_enum(ber, v, tag); }
  long null(BerElement* ber, long tag) const { return ber_put_null(ber, tag); }
  // Calls put_ostring directly, so the choice made once for the whole format applies rather than
  // the record's cell being read again per string.
  long ostring(BerElement* ber, const char* s, unsigned long len, long tag) const {
    return put_ostring(ber, s, len, tag, translate);
  }
  long bitstring(BerElement* ber, const char* s, unsigned long bits, long tag) const {
    return ber_put_bitstring(ber, s, bits, tag);
  }
  long start_seq(BerElement* ber, long tag) const { return ber_start_seq(ber, tag); }
  long start_set(BerElement* ber, long tag) const { return ber_start_set(ber, tag); }
  long close(BerElement* ber) const { return close_construct(ber); }
  // Zero counts as success because opening a construct answers 0.
  static bool ok(long rc) { return rc >= 0; }
};

int classic_vprintf(BerElement* ber, const char* fmt, va_list ap, bool translate) {
  return berenc::encode_format(ber, fmt, ap, ClassicEncoder{translate});
}

}  // namespace

// ---- records --------------------------------------------------------------

BerElement* ber_alloc_t(int options) {
  // The zeroed header has null buffer pointers; the first write allocates the buffer through
  // ensure.
  auto* ber = static_cast<BerElement*>(std::calloc(1, sizeof(BerElement)));
  if (!ber) return nullptr;
  ber->ber_tag = -1;
  // Masking keeps a caller's option bits from setting the FBER marker on a classic record.
  ber->ber_options = static_cast<unsigned char>(options & LBER_USE_DER);
  return ber;
}

BerElement* ber_alloc() { return ber_alloc_t(0); }
BerElement* der_alloc() { return ber_alloc_t(LBER_USE_DER); }

BerElement* ber_dup(const BerElement* ber) {
  // An FBER record is refused because its cells, inline area and stack lie in its own block, where
  // a copied header would still point.
  if (!ber || fber_is_fber(ber)) return nullptr;
  auto* copy = static_cast<BerElement*>(std::malloc(sizeof(BerElement)));
  if (!copy) return nullptr;
  *copy = *ber;
  // Constructs and option cells stay with the original.
  copy->ber_sos = nullptr;
  // With null cells the copy can be released by ber_free without freeing the original's cells. The
  // buffer stays shared, so growing either record frees the block the other points to.
  copy->ber_notrans = nullptr;
  copy->ber_version = nullptr;
  return copy;
}

void ber_init_w_nullc(BerElement* ber, int options) {
  if (!ber) return;
  if (fber_is_fber(ber)) {
    // An FBER record keeps its option cells, inline area and construct stack
    // inside its own block: cleared wholesale, it would pass for a classic
    // record whose cells free() must release. It is emptied in place instead,
    // keeping its buffer (ber_end stays: every byte up to it is the record's)
    // so that a reused record sends only what is written after this call.
    ber->ber_ptr = ber->ber_buf;
    ber->ber_rwptr = nullptr;
    ber->ber_pending_nul = nullptr;
    FberConstructStack* stack = fber_stack(ber);
    if (stack->count) stack->count = 0;  // the shared empty stack of a reading record is never written
    ber->ber_tag = -1;
    ber->ber_len = 0;
    std::memset(ber->ber_lenword, 0, sizeof(ber->ber_lenword));
    ber->ber_usertag = 0;
    ber->ber_lenread = 0;
    ber->ber_options = static_cast<unsigned char>(FBER_MARKER | (options & LBER_USE_DER));
    return;
  }
  // The cell pointers are carried over the memset, so the settings survive and ber_free can still
  // release them. The buffer pointer is not, so a caller that owns the buffer must keep or free it
  // beforehand.
  std::int32_t* notrans = ber->ber_notrans;
  std::int32_t* version = ber->ber_version;
  std::memset(ber, 0, sizeof(*ber));
  ber->ber_tag = -1;
  ber->ber_options = static_cast<unsigned char>(options & LBER_USE_DER);
  ber->ber_notrans = notrans;
  ber->ber_version = version;
}

BerElement* ber_init_classic(const berval* bv) {
  if (!bv || (!bv->bv_val && bv->bv_len) || bv->bv_len > kMaxBuffer) return nullptr;
  BerElement* ber = ber_alloc_t(0);
  if (!ber) return nullptr;
  // One spare byte behind the contents for the in-place NUL.
  ber->ber_buf = static_cast<char*>(std::malloc(bv->bv_len + 1));
  if (!ber->ber_buf) {
    std::free(ber);
    return nullptr;
  }
  if (bv->bv_len) std::memcpy(ber->ber_buf, bv->bv_val, bv->bv_len);
  ber->ber_buf[bv->bv_len] = '\0';
  ber->ber_ptr = ber->ber_buf;
  // ber_end stops before the spare byte, so readers never count the NUL as contents.
  ber->ber_end = ber->ber_buf + bv->bv_len;
  return ber;
}

BerElement* ber_reset(BerElement* ber, int for_reading) { return fber_reset(ber, for_reading); }
int ber_flatten(const BerElement* ber, berval** out) { return fber_flatten(ber, out); }

void ber_free_constructs(BerElement* ber) {
  // An FBER record's ber_sos is no chain of heap blocks, so it must not be walked here.
  if (!ber || fber_is_fber(ber)) return;
  BerConstruct* sos = innermost(ber);
  while (sos) {
    BerConstruct* next = sos->next;
    std::free(sos);
    sos = next;
  }
  ber->ber_sos = nullptr;
}

void ber_free(BerElement* ber, int free_buf) {
  if (!ber) return;
  if (fber_is_fber(ber)) {
    fber_free(ber);  // an FBER record always owns what it holds
    return;
  }
  ber_free_constructs(ber);
  // Pass free_buf as 0 when another record, such as the source of a ber_dup, still owns the
  // buffer.
  if (free_buf) std::free(ber->ber_buf);
  std::free(ber->ber_notrans);
  std::free(ber->ber_version);
  std::free(ber);
}

int ber_realloc_classic(BerElement* ber, unsigned long n) {
  if (!ber || fber_is_fber(ber) || n > kMaxBuffer) return -1;
  unsigned long cur = static_cast<unsigned long>(ber->ber_end - ber->ber_buf);
  // Sizes are whole 1,024-byte blocks. An empty record asking for 10 bytes gets 1,024. With 1,500
  // bytes and n = 600 this gives 2 blocks, short of the 2,100 needed, so the check below raises
  // the size to 3,072.
  unsigned long kb = (cur + 1) / 1024 + (n + 1023) / 1024;
  if (kb == 0) kb = 1;
  unsigned long size = kb * 1024;
  unsigned long used = static_cast<unsigned long>(ber->ber_ptr - ber->ber_buf);
  // A record that did not start on a block boundary still gets room for n.
  if (size < cur + n) size = (cur + n + 1023) / 1024 * 1024;
  if (size > kMaxBuffer) return -1;
  char* old = ber->ber_buf;
  // Taken before anything changes, as offsets into the old block; if the allocation fails, the
  // record is left as it was.
  const BerBufferMarks marks = ber_marks_take(ber);
  char* block = static_cast<char*>(std::malloc(size + 1));
  if (!block) return -1;
  // The full old capacity is copied, not just the bytes up to ber_ptr, because the contents of
  // open constructs lie behind ber_ptr.
  if (cur) std::memcpy(block, old, cur);
  // Open constructs point into the old block: move them along.
  for (BerConstruct* sos = innermost(ber); sos; sos = sos->next) {
    sos->start = block + (sos->start - old);
    sos->write_pos = block + (sos->write_pos - old);
  }
  // The old block is released only after the constructs are rebased, since their offsets are
  // computed from it.
  std::free(old);
  ber->ber_buf = block;
  ber->ber_ptr = block + used;
  ber->ber_end = block + size;
  ber_marks_apply(ber, marks);
  return 0;
}

long ber_write_classic(BerElement* ber, const char* bytes, unsigned long len, int nosos) {
  if (!ber || fber_is_fber(ber) || (!bytes && len)) return -1;
  // Growth frees the old block before the copy below, so bytes must not point into this record's
  // own buffer.
  if (!ensure(ber, *write_slot(ber, nosos), len)) return -1;
  char** slot = write_slot(ber, nosos);
  if (len) std::memcpy(*slot, bytes, len);
  *slot += len;
  BerConstruct* sos = innermost(ber);
  // Only the innermost construct counts the bytes now; enclosing ones receive them as part of its
  // total when it closes.
  if (sos && !nosos) sos->len += len;
  return static_cast<long>(len);
}

void ber_bvfree(berval* bv) {
  if (!bv) return;
  // bv_val must be a malloc'd block or null; a berval pointing into other memory must not come
  // here.
  std::free(bv->bv_val);
  std::free(bv);
}

void ber_bvecfree(berval** bvec) {
  if (!bvec) return;
  for (berval** p = bvec; *p; ++p) ber_bvfree(*p);
  std::free(bvec);
}

berval* ber_bvdup(const berval* bv) {
  // A length no buffer holds (one that wrapped below zero, say) would wrap
  // the copy's size to nothing before that many bytes are copied into it.
  if (!bv || (!bv->bv_val && bv->bv_len) || bv->bv_len > kMaxBuffer) return nullptr;
  berval* copy = ber_bvnew();
  if (!copy) return nullptr;
  copy->bv_val = static_cast<char*>(std::malloc(bv->bv_len + 1));
  if (!copy->bv_val) {
    std::free(copy);
    return nullptr;
  }
  if (bv->bv_len) std::memcpy(copy->bv_val, bv->bv_val, bv->bv_len);
  // The NUL is not counted in bv_len, and an empty source still gets a non-null, empty bv_val.
  copy->bv_val[bv->bv_len] = '\0';
  copy->bv_len = bv->bv_len;
  return copy;
}

berval* ber_bvnew() { return static_cast<berval*>(std::calloc(1, sizeof(berval))); }

// ---- encoder --------------------------------------------------------------

long ber_put_tag(BerElement* ber, long tag, int nosos) {
  if (!ber) return -1;
  char octets[4];
  int n = tag_octets(static_cast<unsigned long>(tag));
  store_tag(octets, static_cast<unsigned long>(tag), n);
  // ber_write_classic refuses FBER records, so element writers that begin with a tag fail on them
  // before writing anything.
  return ber_write_classic(ber, octets, static_cast<unsigned long>(n), nosos);
}

long ber_put_len(BerElement* ber, unsigned long len, int nosos) {
  if (!ber || len > 0xFFFFFFFFul) return -1;
  char octets[5];
  int n = length_octets(len);
  store_length(octets, len, n);
  return ber_write_classic(ber, octets, static_cast<unsigned long>(n), nosos);
}

static long put_int_or_enum(BerElement* ber, long num, long tag) {
  if (!ber || !berenc::int_fits(num)) return -1;
  auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(num));
  // Fewest two's-complement octets that keep the sign.
  int n = 4;
  // Drops a leading octet while it merely repeats the sign bit of the octet below. 127 becomes 7F,
  // but 128 keeps two octets, 00 80, since 80 alone would read as -128; -1 shrinks to FF.
  while (n > 1) {
    unsigned top = (v >> (8 * (n - 1))) & 0xFF;
    unsigned next_bit = (v >> (8 * (n - 1) - 1)) & 1;
    if ((top == 0x00 && !next_bit) || (top == 0xFF && next_bit)) --n;
    else break;
  }
  char octets[4];
  for (int i = 0; i < n; ++i) octets[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
  long taglen = ber_put_tag(ber, tag, 0);
  if (taglen < 0) return -1;
  long lenlen = ber_put_len(ber, static_cast<unsigned long>(n), 0);
  if (lenlen < 0 || ber_write_classic(ber, octets, static_cast<unsigned long>(n), 0) < 0) return -1;
  return taglen + lenlen + n;
}

long ber_put_int(BerElement* ber, long num, long tag) { return put_int_or_enum(ber, num, tag == -1 ? 0x02 : tag); }
long ber_put_enum(BerElement* ber, long num, long tag) { return put_int_or_enum(ber, num, tag == -1 ? 0x0A : tag); }

long ber_put_ostring(BerElement* ber, const char* str, unsigned long len, long tag) {
  // The null check comes first because translates reads the record.
  return ber ? put_ostring(ber, str, len, tag, translates(ber)) : -1;
}

long ber_put_ostring_w(BerElement* ber, const char* str, unsigned long len, long tag) {
  return put_ostring(ber, str, len, tag, false);
}

long ber_put_string(BerElement* ber, const char* str, long tag) {
  return str ? ber_put_ostring(ber, str, std::strlen(str), tag) : -1;
}

long ber_put_string_w(BerElement* ber, const char* str, long tag) {
  return str ? ber_put_ostring_w(ber, str, std::strlen(str), tag) : -1;
}

long ber_put_bitstring(BerElement* ber, const char* str, unsigned long bits, long tag) {
  if (!ber) return -1;
  // Rounds up to whole octets without adding to bits first, which could wrap. For 12 bits, n is 2
  // and the unused count is 4, so the length octet says 3: the count octet plus two data octets.
  unsigned long n = bits / 8 + (bits % 8 ? 1 : 0);
  if ((!str && n) || n > kMaxBuffer) return -1;
  long taglen = ber_put_tag(ber, tag == -1 ? 0x03 : tag, 0);
  if (taglen < 0) return -1;
  long lenlen = ber_put_len(ber, n + 1, 0);
  char unused = static_cast<char>(8 * n - bits);
  if (lenlen < 0 || ber_write_classic(ber, &unused, 1, 0) < 0 || ber_write_classic(ber, str, n, 0) < 0)
    return -1;
  return taglen + lenlen + 1 + static_cast<long>(n);
}

long ber_put_null(BerElement* ber, long tag) {
  long taglen = ber_put_tag(ber, tag == -1 ? 0x05 : tag, 0);
  if (taglen < 0 || ber_put_len(ber, 0, 0) < 0) return -1;
  // The single octet added is the zero length; there are no contents.
  return taglen + 1;
}

long ber_put_boolean(BerElement* ber, int value, long tag) {
  long taglen = ber_put_tag(ber, tag == -1 ? 0x01 : tag, 0);
  char octet = static_cast<char>(value ? 0xFF : 0x00);
  if (taglen < 0 || ber_put_len(ber, 1, 0) < 0 || ber_write_classic(ber, &octet, 1, 0) < 0) return -1;
  return taglen + 2;
}

long ber_start_seq(BerElement* ber, long tag) {
  // The marker is checked here because start_construct would treat an FBER stack as a
  // BerConstruct.
  return ber && !fber_is_fber(ber) ? start_construct(ber, tag == -1 ? 0x30 : tag) : -1;
}

long ber_start_set(BerElement* ber, long tag) {
  return ber && !fber_is_fber(ber) ? start_construct(ber, tag == -1 ? 0x31 : tag) : -1;
}

long ber_put_seq(BerElement* ber) { return ber && !fber_is_fber(ber) ? close_construct(ber) : -1; }
// The tag was stored when the construct was opened, so a SET closes exactly like a SEQUENCE.
long ber_put_set(BerElement* ber) { return ber_put_seq(ber); }

int ber_printf(BerElement* ber, const char* fmt, ...) {
  if (!ber || !fmt) return -1;
  va_list ap;
  va_start(ap, fmt);
  // The translation choice is read from the record once, before any element is encoded.
  int rc = fber_is_fber(ber) ? fber_vprintf(-1, ber, fmt, ap) : classic_vprintf(ber, fmt, ap, translates(ber));
  va_end(ap);
  return rc;
}

int ber_printf_any(BerElement* ber, const char* fmt, ...) {
  if (!ber || !fmt) return -1;
  va_list ap;
  va_start(ap, fmt);
  // Passes false whatever the record's cell holds, so strings go out byte for byte in the classic
  // encoder.
  int rc = fber_is_fber(ber) ? fber_vprintf(0, ber, fmt, ap) : classic_vprintf(ber, fmt, ap, false);
  va_end(ap);
  return rc;
}
