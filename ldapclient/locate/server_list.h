// Building blocks of located-server lists: records, ordered insertion,
// weighted ordering within a priority and the DN filter. Internal to the
// locator.
#pragma once

#include <cstddef>

#include "locate/ldap_server_locate.h"

// New zeroed record; null when memory is short.
ServerInfo* server_info_new();
// Deep copy of one record (links cleared); null when memory is short.
ServerInfo* server_info_copy(const ServerInfo* rec);
// Frees one record and its texts (not its neighbours).
void server_info_free(ServerInfo* rec);
// Replaces *slot with a copy of text (null stays null). False when memory is
// short (*slot is then unchanged).
bool server_info_set_text(char** slot, const char* text);
// Same, from len bytes that need not be terminated.
bool server_info_set_text_n(char** slot, const char* text, std::size_t len);

// Frees every record of a list (null accepted), without a trace line.
void server_list_free(ServerInfo* head);

// Orders the list by ascending priority; records of equal priority keep
// their order. n log n, so that a long list from a file or a name server
// costs little.
void server_list_sort_by_priority(ServerInfo** head);
// Links rec behind *tail (the last record of the list at *head, or null for
// an empty list) and makes it the new tail.
void server_list_push_back(ServerInfo** head, ServerInfo** tail, ServerInfo* rec);
// Moves every record of `tail` (a list head) to the end of *head.
void server_list_append(ServerInfo** head, ServerInfo* tail);
// Unlinks rec from the list and frees it.
void server_list_remove(ServerInfo** head, ServerInfo* rec);
std::size_t server_list_length(const ServerInfo* head);

// Orders each run of equal priority of a priority-ordered list by weighted
// random choice: a record of weight w among records of total weight W comes
// first with probability w / W. Records of weight 0 follow in their order;
// runs of one record or of total weight 0 keep their order.
void server_list_load_balance(ServerInfo** head);

// True when the suffix lies under the filter DN: no filter matches all,
// a null suffix matches no filter; RDNs compare from the right without
// regard to case and to blanks around them.
bool dn_filter_matches(const char* filter, const char* suffix);
