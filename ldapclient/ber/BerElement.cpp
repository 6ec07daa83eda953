#include "ber/BerElement.h"

#include <cstdlib>
#include <cstring>

#include "ber/ber_classic.h"

namespace {

// Lengths beyond this are refused before any size arithmetic.
constexpr unsigned long kMaxBuffer = 0x7FFFFFFFul;

// Where the inline area starts: behind the header and the two option cells.
constexpr std::size_t kAreaOffset = sizeof(BerElement) + 2 * sizeof(std::int32_t);

// The stack of every record made for reading until it opens a construct.
// Never written: a record moves to a stack of its own before its first push.
FberConstructStack no_constructs{0, 0, 0};

// Offset of the stack header from the inline area, aligned for its fields.
std::size_t stack_offset(std::size_t inline_size) {
  return (inline_size + alignof(FberConstructStack) - 1) & ~(alignof(FberConstructStack) - 1);
}

// One block: header, option cells, inline area, then (slots > 0) the stack
// header and its slots.
BerElement* alloc_record(std::size_t inline_size, std::uint16_t slots) {
  if (inline_size > kMaxBuffer) return nullptr;
  std::size_t total = kAreaOffset + inline_size;
  if (slots) total = kAreaOffset + stack_offset(inline_size) + sizeof(FberConstructStack) + slots * sizeof(std::uint32_t);
  // Only the header and the stack header need clearing; the inline area is
  // written before it is read, the cells before they are pointed at.
  auto* ber = static_cast<BerElement*>(std::malloc(total));
  if (!ber) return nullptr;
  std::memset(ber, 0, sizeof(BerElement));
  char* area = fber_inline_area(ber);
  ber->ber_buf = ber->ber_ptr = area;
  ber->ber_end = area + inline_size;
  if (slots) {
    auto* stack = reinterpret_cast<FberConstructStack*>(area + stack_offset(inline_size));
    *stack = FberConstructStack{0, slots, 0};
    ber->ber_sos = stack;
  } else {
    ber->ber_sos = &no_constructs;
  }
  ber->ber_tag = -1;
  ber->ber_options = FBER_MARKER;
  return ber;
}

}  // namespace

BerElement* fber_alloc_sized(long size) {
  std::size_t inline_size = size < 0 ? 0 : static_cast<std::size_t>(size);
  return alloc_record(inline_size, inline_size ? FBER_INLINE_CONSTRUCTS : 0);
}

BerElement* fber_alloc() { return fber_alloc_sized(static_cast<long>(FBER_INLINE_SIZE)); }

namespace {

bool is_secret(const BerElement* ber) { return fber_is_fber(ber) && (ber->ber_options & FBER_SECRET); }

// The written bytes of a secret record's buffer, wherever it lies.
void clear_secret(const BerElement* ber) {
  if (!is_secret(ber) || !ber->ber_buf) return;
  const char* end = ber->ber_ptr > ber->ber_end ? ber->ber_ptr : ber->ber_end;
  if (end > ber->ber_buf) explicit_bzero(ber->ber_buf, static_cast<std::size_t>(end - ber->ber_buf));
}

}  // namespace

void fber_free(BerElement* ber) {
  if (!ber) return;
  clear_secret(ber);
  if (fber_is_fber(ber)) {
    if (ber->ber_buf && ber->ber_buf != fber_inline_area(ber)) std::free(ber->ber_buf);
    if (fber_stack(ber)->on_heap) std::free(ber->ber_sos);
    // Cells inside the record go with it.
    if (ber->ber_notrans == fber_cells(ber)) ber->ber_notrans = nullptr;
    if (ber->ber_version == fber_cells(ber) + 1) ber->ber_version = nullptr;
  } else {
    ber_free_constructs(ber);
    std::free(ber->ber_buf);
  }
  std::free(ber->ber_notrans);
  std::free(ber->ber_version);
  std::free(ber);
}

int fber_stack_reserve(BerElement* ber) {
  FberConstructStack* stack = fber_stack(ber);
  if (stack->count < stack->capacity) return 0;
  if (stack->capacity >= FBER_MAX_CONSTRUCTS) return -1;
  std::uint32_t capacity = stack->capacity ? 2u * stack->capacity : 8u;
  if (capacity > FBER_MAX_CONSTRUCTS) capacity = FBER_MAX_CONSTRUCTS;
  std::size_t size = sizeof(FberConstructStack) + capacity * sizeof(std::uint32_t);
  bool heap = stack->on_heap != 0;
  auto* grown = static_cast<FberConstructStack*>(heap ? std::realloc(stack, size) : std::malloc(size));
  if (!grown) return -1;
  if (!heap) {
    grown->count = stack->count;
    if (stack->count) std::memcpy(fber_stack_slots(grown), fber_stack_slots(stack), stack->count * sizeof(std::uint32_t));
  }
  grown->capacity = static_cast<std::uint16_t>(capacity);
  grown->on_heap = 1;
  ber->ber_sos = grown;
  return 0;
}

int fber_set_cells(BerElement* ber, std::int32_t notrans, std::int32_t version) {
  if (!fber_is_fber(ber)) return -1;
  std::int32_t* cells = fber_cells(ber);
  cells[0] = notrans;
  cells[1] = version;
  // A cell set before is released: the record owns it.
  if (ber->ber_notrans != cells) std::free(ber->ber_notrans);
  if (ber->ber_version != cells + 1) std::free(ber->ber_version);
  ber->ber_notrans = cells;
  ber->ber_version = cells + 1;
  return 0;
}

namespace {

// Offset of p in ber_buf..ber_end (the end included), or -1. Compared as
// addresses: p may point anywhere.
std::ptrdiff_t offset_in_buffer(const BerElement* ber, const char* p) {
  auto at = reinterpret_cast<std::uintptr_t>(p);
  auto from = reinterpret_cast<std::uintptr_t>(ber->ber_buf);
  auto to = reinterpret_cast<std::uintptr_t>(ber->ber_end);
  return p && ber->ber_buf && at >= from && at <= to ? static_cast<std::ptrdiff_t>(at - from) : -1;
}

}  // namespace

BerBufferMarks ber_marks_take(const BerElement* ber) {
  return BerBufferMarks{offset_in_buffer(ber, ber->ber_rwptr), offset_in_buffer(ber, ber->ber_pending_nul)};
}

void ber_marks_apply(BerElement* ber, const BerBufferMarks& marks) {
  if (marks.rwptr >= 0) ber->ber_rwptr = ber->ber_buf + marks.rwptr;
  if (marks.pending_nul >= 0) ber->ber_pending_nul = ber->ber_buf + marks.pending_nul;
}

int fber_realloc(BerElement* ber, unsigned long needed) {
  // A classic record grows through ber_realloc_classic, which moves its open
  // constructs along with the buffer.
  if (!fber_is_fber(ber) || needed > kMaxBuffer) return -1;
  std::size_t used = static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf);
  // At least double, and keep one byte free behind the new bytes: the
  // in-place decoder writes a NUL at the end of the contents.
  std::size_t grow = needed + 1 > used ? needed + 1 : used;
  if (grow == 0) grow = 1;
  std::size_t size = used + grow;
  // The whole buffer stays within the limit, so every length and construct
  // offset still fits its four octets.
  if (size > kMaxBuffer) {
    if (used + needed + 1 > kMaxBuffer) return -1;
    size = kMaxBuffer;
  }
  // A write resumed after the growth goes on from the same byte.
  const BerBufferMarks marks = ber_marks_take(ber);
  char* block;
  if (ber->ber_buf == fber_inline_area(ber) || is_secret(ber)) {
    // A secret is never left behind in the old buffer, nor in a block that
    // realloc gives back by itself.
    block = static_cast<char*>(std::malloc(size));
    if (!block) return -1;
    if (used) std::memcpy(block, ber->ber_buf, used);
    clear_secret(ber);
    if (ber->ber_buf != fber_inline_area(ber)) std::free(ber->ber_buf);
  } else {
    // Once on the heap the block grows in place where it can.
    block = static_cast<char*>(std::realloc(ber->ber_buf, size));
    if (!block) return -1;
  }
  ber->ber_buf = block;
  ber->ber_ptr = block + used;
  ber->ber_end = block + size;
  ber_marks_apply(ber, marks);
  return 0;
}

long fber_write(BerElement* ber, const void* bytes, unsigned long len) {
  if (!fber_is_fber(ber) || (!bytes && len)) return -1;
  if (len > kMaxBuffer) return -1;
  if (static_cast<unsigned long>(ber->ber_end - ber->ber_ptr) <= len && fber_realloc(ber, len) != 0)
    return -1;
  if (len) std::memcpy(ber->ber_ptr, bytes, len);
  ber->ber_ptr += len;
  return static_cast<long>(len);
}

BerElement* fber_reset(BerElement* ber, int for_reading) {
  if (!ber) return ber;
  ber->ber_rwptr = nullptr;
  if (for_reading) {
    ber->ber_end = ber->ber_ptr;
    ber->ber_ptr = ber->ber_buf;
  } else {
    ber->ber_ptr = ber->ber_end;
  }
  return ber;
}

BerElement* fber_init2(const berval* bv) {
  if (!bv || (!bv->bv_val && bv->bv_len)) return nullptr;
  // Sized to the value: such records are decoded, rarely written to.
  BerElement* ber = bv->bv_len < kMaxBuffer ? alloc_record(bv->bv_len + 1, 0) : nullptr;
  if (!ber) return nullptr;
  if (fber_write(ber, bv->bv_val, bv->bv_len) < 0) {
    fber_free(ber);
    return nullptr;
  }
  return fber_reset(ber, 1);
}

int fber_flatten(const BerElement* ber, berval** out) {
  if (!out) return -1;
  *out = nullptr;
  if (ber_constructs_open(ber)) return -1;
  auto* bv = static_cast<berval*>(std::calloc(1, sizeof(berval)));
  if (!bv) return -1;
  if (ber) {
    std::size_t len = static_cast<std::size_t>(ber->ber_ptr - ber->ber_buf);
    bv->bv_val = static_cast<char*>(std::malloc(len + 1));
    if (!bv->bv_val) {
      std::free(bv);
      return -1;
    }
    if (len) std::memcpy(bv->bv_val, ber->ber_buf, len);
    bv->bv_val[len] = '\0';
    bv->bv_len = len;
  }
  *out = bv;
  return 0;
}
