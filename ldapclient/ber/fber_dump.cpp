/*
 * Traces one record as a heading with its three buffer pointers, followed by the masked bytes of
 * the part that mode selects. Both entry points return early on a null record or when the category
 * is off, so dump_range uses the record unchecked; they differ only in the heading.
 */
#include "ber/fber_dump.h"

#include "runtime/ldap_debug.h"
#include "runtime/ldap_mask.h"

namespace {

void dump_range(const BerElement* ber, int mode) {
  const char* from = mode == 1 ? ber->ber_ptr : ber->ber_buf;
  const char* to = mode == 1 ? ber->ber_end : ber->ber_ptr;
  // An empty or reversed range counts as length 0: the length line is still traced, but no bytes
  // are dumped.
  long len = to > from ? static_cast<long>(to - from) : 0;
  ldap_debug_printf(TRC_BER, "          current len=%ld, contents:\n", len);
  // The part is masked together with the bytes before it: a password
  // element cut in front is still known for one.
  if (len)
    ldap_dump_masked_part(ber->ber_buf, static_cast<long>(to - ber->ber_buf), static_cast<long>(from - ber->ber_buf),
                          len);
}

}  // namespace

void fber_dump(const BerElement* ber, int mode) {
  if (!ber || !ldap_debug_category_on(TRC_BER)) return;
  ldap_debug_printf(TRC_BER, "fber_dump: buf=%p ptr=%p end=%p\n", static_cast<void*>(ber->ber_buf),
                    static_cast<void*>(ber->ber_ptr), static_cast<void*>(ber->ber_end));
  dump_range(ber, mode);
}

void fber_dump_with_fd(const BerElement* ber, int mode, int sd) {
  if (!ber || !ldap_debug_category_on(TRC_BER)) return;
  ldap_debug_printf(TRC_BER, "fber_dump_with_fd: buf=%p ptr=%p end=%p sd=%d\n",
                    static_cast<void*>(ber->ber_buf), static_cast<void*>(ber->ber_ptr),
                    static_cast<void*>(ber->ber_end), sd);
  dump_range(ber, mode);
}
