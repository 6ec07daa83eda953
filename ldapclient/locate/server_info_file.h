// The server-information file: known LDAP servers with an expiration time,
// read at the start of a location call and written by
// ldap_server_cache_save. Internal to the locator.
//
// Layout: comment lines (blank, or "#" after leading blanks) anywhere; the
// first other line is the expiration time (seconds since 1970, 0 or no
// number: never); every further line is one server:
//   service domain host [priority [weight [port [replica [sec_flag ["suffix" ["vendor" ["info"]]]]]]]]
// Lines are at most 1023 characters.
#pragma once

#include <cstdio>

#include "locate/ldap_server_locate.h"

// Path used when the caller names none.
const char* server_file_default_path();

// Reads the file (path null: the default) into a new list in file order.
// 0; 137 when it cannot be opened, has expired or holds an invalid line;
// 90 when memory is short. On failure *list is null.
int server_file_read(const char* path, ServerInfo** list);

// The same from an open stream, which stays open.
int server_file_read_stream(std::FILE* f, ServerInfo** list);

// Appends to *results copies of the records of `file` whose service equals
// `key` and whose domain equals `domain` (both without regard to case) and
// whose suffix matches dn_filter, ordered by priority and weighted within a
// priority. 0 when some were taken, 133 when none, 90.
int server_file_select(const ServerInfo* file, const char* key, const char* domain, const char* dn_filter,
                       ServerInfo** results);
