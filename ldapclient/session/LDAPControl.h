// Controls of requests and responses, and the lists that hold them.
//
// A list is a null-terminated array of pointers to controls, malloc'd; a list
// owns its controls. Everything handed out here is the caller's to release
// with ldap_controls_free / ldap_control_free.
#pragma once

#include "ber/BerElement.h"

struct LDAP;
struct LDAPMessage;

struct LDAPControl {
  char* ldctl_oid;         // object identifier, owned
  berval ldctl_value;      // value bytes, owned; length 0 and null data when absent
  int ldctl_iscritical;    // 0 or 1
};

// Key of the sort control.
struct LDAPsortkey {
  char* sk_attrtype;
  char* sk_matchruleoid;   // may be null
  int sk_reverseorder;     // 1 reverse
};

// List-view information of the virtual-list-view control.
struct LDAPVirtualList {
  unsigned long ldvlist_before_count;
  unsigned long ldvlist_after_count;
  char* ldvlist_attrvalue;        // assertion value, or null for offset form
  unsigned long ldvlist_index;    // offset
  unsigned long ldvlist_size;     // content count
  void* ldvlist_extradata;        // context id (a berval*), or null
};

// Enters the element at the record's cursor: the cursor moves onto the
// element's contents and the record ends where the element ends, so that
// no read of its parts runs on into what a server put behind it (the next
// item of a list, the controls after a protocol operation, or bytes of no
// element). The element's tag, or -1 when its header does not read within
// the record. To go on past the element, enter a copy of the record and
// move the record's cursor to the copy's end.
long ldap_enter_element(BerElement* ber);
// Enters the one element a control's or extended response's value is made
// of: its tag, or -1 when the value holds anything after that element. A
// value reads as its element and nothing more: a part a server put behind
// it (a cookie after the sequence, say) would otherwise be dropped unseen
// and the value read as one that lacks it.
long ldap_enter_value(BerElement* ber);
// Whether the reading of an entered element has used all of it: an element
// left over inside (an extra cookie, a number where none belongs) makes the
// value malformed rather than a value without it.
bool ldap_read_whole(const BerElement* ber);
// Reads the next element as a number into *value. Servers send INTEGER and
// ENUMERATED for one another, and both are numbers; an element of any other
// type is no number, however its contents happen to read: -1 then, as for
// one that does not decode; else the tag.
long ldap_read_number(BerElement* ber, long* value);
// Whether an element of this tag is a number (INTEGER or ENUMERATED), for
// readers of an optional number that look before they read.
bool ldap_is_number_tag(long tag);

extern "C" {

// ---- list handling ----------------------------------------------------------
// Writes [0] { SEQUENCE { oid, critical, value? } ... }; an empty list writes
// nothing. 0 or 83.
int put_ctrls_into_ber(BerElement* ber, LDAPControl** ctrls);
// The same through the classic encoder.
int put_ctrls_into_ber_old(BerElement* ber, LDAPControl** ctrls);
// Reads the controls behind a response's protocol operation: 0 (*out null
// when there are none), 84 malformed, 90 no memory (then *out is null).
int get_ctrls_from_ber(BerElement* ber, LDAPControl*** out);
// Deep copy; a null or empty list gives null and 0.
int ldap_copy_controls(LDAPControl*** to_here, LDAPControl** from);
void ldap_controls_free(LDAPControl** ctrls);
void ldap_control_free(LDAPControl* ctrl);
// dest becomes a new list: input's controls then dest's; both old arrays are
// freed (their controls move). Nothing happens for a null or empty input;
// 89 when the input is the destination list itself.
int ldap_merge_control_lists(LDAPControl*** dest, LDAPControl** input);
// Frees the array only (the controls belong elsewhere).
void ldap_free_empty_control_list(LDAPControl*** list);
// The first control of the list with this object identifier, or null. Lists
// come from callers and servers: controls without an identifier are passed
// over, and of several with the same identifier the first one counts.
LDAPControl* ldap_find_control(LDAPControl** ctrls, const char* oid);
int ldap_alloc_control(LDAPControl** out);
int ldap_create_control(LDAPControl** out, const char* oid, unsigned long len, const char* data, int critical);
// New list one longer holding ctrl at the end; the old array is freed. 0 or 90.
int ldap_add_control_to_list(LDAPControl*** list, LDAPControl* ctrl);
// New list without ctrl (freed when free_it). 0, 89 when not in the list, 90.
int ldap_remove_control_from_list(LDAPControl*** list, LDAPControl* ctrl, int free_it);

// Refuses critical client controls (12); with no server list copies the
// handle's server controls into *server (*copied = 1: the caller frees).
int ldap_prepare_controls(LDAP* ld, LDAPControl*** server, LDAPControl** client, int* copied);
int ldap_save_bind_controls(LDAP* ld, LDAPControl** ctrls);
int ldap_get_bind_controls(LDAP* ld, LDAPControl*** out);
int ldap_get_entry_controls(LDAP* ld, LDAPMessage* entry, LDAPControl*** out);
int ldap_get_entry_controls_np(LDAP* ld, LDAPMessage* entry, LDAPControl*** out);

// ---- builders and parsers ---------------------------------------------------
int ldap_create_page_control(LDAP* ld, unsigned long size, berval* cookie, char critical, LDAPControl** out);
int ldap_parse_page_control(LDAP* ld, LDAPControl** ctrls, unsigned long* size, berval** cookie);
int ldap_create_sort_control(LDAP* ld, LDAPsortkey** keys, char critical, LDAPControl** out);
int ldap_parse_sort_control(LDAP* ld, LDAPControl** ctrls, unsigned long* result, char** attribute);
int ldap_create_sort_keylist(LDAPsortkey*** out, const char* text);
void ldap_free_sort_keylist(LDAPsortkey** keys);
int ldap_create_persistentsearch_control(LDAP* ld, int change_types, int changes_only, int return_echg,
                                         char critical, LDAPControl** out);
int ldap_parse_entrychange_control(LDAP* ld, LDAPControl** ctrls, int* change_type, char** prev_dn,
                                   int* has_number, long* number);
int ldap_create_vlv_control(LDAP* ld, LDAPVirtualList* info, LDAPControl** out);
int ldap_parse_vlv_control(LDAP* ld, LDAPControl** ctrls, unsigned long* target, unsigned long* count,
                           berval** context, int* result);
int ldap_create_proxyauth_control(LDAP* ld, const char* dn, char critical, LDAPControl** out);
int ldap_add_proxyauth_control_to_list(LDAPControl*** list, const char* dn);
int ldap_proxy_dn_prefix(char** out, const char* dn);
int ldap_create_assertion_control(LDAP* ld, const char* filter, char critical, LDAPControl** out);

}  // extern "C"

// Object identifiers of the controls the library knows.
inline constexpr const char* LDAP_CONTROL_PAGEDRESULTS = "1.2.840.113556.1.4.319";
inline constexpr const char* LDAP_CONTROL_SORTREQUEST = "1.2.840.113556.1.4.473";
inline constexpr const char* LDAP_CONTROL_SORTRESPONSE = "1.2.840.113556.1.4.474";
inline constexpr const char* LDAP_CONTROL_PERSISTENTSEARCH = "2.16.840.1.113730.3.4.3";
inline constexpr const char* LDAP_CONTROL_ENTRYCHANGE = "2.16.840.1.113730.3.4.7";
inline constexpr const char* LDAP_CONTROL_VLVREQUEST = "2.16.840.1.113730.3.4.9";
inline constexpr const char* LDAP_CONTROL_VLVRESPONSE = "2.16.840.1.113730.3.4.10";
inline constexpr const char* LDAP_CONTROL_PROXYAUTH = "2.16.840.1.113730.3.4.18";
inline constexpr const char* LDAP_CONTROL_ASSERTION = "1.3.6.1.1.12";
inline constexpr const char* LDAP_CONTROL_PWDPOLICY = "1.3.6.1.4.1.42.2.27.8.5.1";
