// Masked PDU dumps: every PDU dump of the library goes through these, so no
// password shows readable in a trace.
//
// A masked copy of the bytes is dumped (the bytes handed in are never
// changed). Masked are, with "x" over every byte of the value: the values of
// the password attributes userPassword, authPassword and unicodePwd
// (attribute names compared without case; every occurrence, every value of
// the set, the parts of a substring filter, an extensible filter's match
// value) and the credentials of a bind request (simple password or SASL
// credentials).
#pragma once

#include <cstddef>
#include <string>

// Dumps a masked copy without title when category TRC_BER is on.
void ber_dump_masked(const void* bytes, long len);
// The same for the classic codec's dumps.
void ldap_dump_masked(const void* bytes, long len);
// Dumps only the `len` bytes at offset `from` of the `whole_len` bytes at
// `whole`, masked as the whole would be. A PDU that goes out in several
// writes is dumped again from where the last write stopped, and that rest
// alone may start inside the very element that holds a password: the
// password would show unless the bytes before it are read too.
void ldap_dump_masked_part(const void* whole, long whole_len, long from, long len);
// Masks `len` bytes in place as above (what the dumps show).
void ldap_mask_secrets(unsigned char* bytes, std::size_t len);
// A copy of a text to be traced (a search filter or a part of one) with the
// values of the password attributes masked: the filter
// "(userPassword=my secret)" is traced as "(userPassword=xxxxxxxxx)".
std::string ldap_masked_text(const char* text);
// The same for `len` bytes that need not end in a NUL (a translated string).
std::string ldap_masked_text(const char* text, std::size_t len);
// A copy of an LDAP URL to be traced with the password values in its
// filter masked as above, also where the URL writes the attribute's name or
// its value with "%hh" escapes: every escape that stands for a masked byte
// is masked whole ("(userPassword=a%20b)" is traced as
// "(userPassword=xxxxx)").
std::string ldap_masked_url(const char* url);
// Whether an attribute description names a password attribute (one of the
// three above, any case, with or without options such as ";binary"): its
// values are secrets wherever they pass.
bool ldap_is_password_attribute(const char* description);
