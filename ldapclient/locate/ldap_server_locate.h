// Finding LDAP servers without a host name: the server-information file,
// then the DNS name servers of the machine (SRV, then TXT, then CNAME records
// under "<service>.<protocol>.<domain>"), with weighted load balancing among
// servers of equal priority.
//
// Every list, record and text handed out here belongs to the caller: lists
// are released with ldap_server_free_list, texts with free().
#pragma once

#include <cstdint>

// Result codes of the locator (their texts are in the library's error table).
inline constexpr int LDAP_LOCATE_SUCCESS = 0;
inline constexpr int LDAP_LOCATE_LOCAL_ERROR = 82;        // socket layer, socket, no usable address
inline constexpr int LDAP_LOCATE_PARAM_ERROR = 89;        // missing result pointer
inline constexpr int LDAP_LOCATE_NO_MEMORY = 90;
inline constexpr int LDAP_LOCATE_CONNECT_ERROR = 91;      // connect, bind, send, receive, time-out
inline constexpr int LDAP_DNS_NO_SERVERS = 133;           // no LDAP servers found
inline constexpr int LDAP_DNS_TRUNCATED = 134;            // truncated DNS results
inline constexpr int LDAP_DNS_INVALID_DATA = 135;         // invalid DNS data
inline constexpr int LDAP_DNS_CONF_FILE_ERROR_REG = 136;  // domain or name server not in the registry
inline constexpr int LDAP_DNS_CONF_FILE_ERROR = 137;      // server-information file error

// Modes of a request.
inline constexpr int LDAP_LOCATE_DEFAULT = 0;    // file, then DNS
inline constexpr int LDAP_LOCATE_FILE_ONLY = 1;
inline constexpr int LDAP_LOCATE_DNS_ONLY = 2;
// Transports of a request.
inline constexpr int LDAP_LOCATE_UDP_THEN_TCP = 0;  // TCP after a connection error or truncation
inline constexpr int LDAP_LOCATE_UDP = 1;
inline constexpr int LDAP_LOCATE_TCP = 2;

// What the caller asks for. Every pointer may be null; the library only
// reads the record and keeps nothing of it after the call.
struct LocateRequest {
  int mode;                      // LDAP_LOCATE_DEFAULT, _FILE_ONLY or _DNS_ONLY
  const char* config_file;       // server-information file; null: the default path
  void* reserved1;
  const char* service_key;       // first label of the names asked; null: "ldap", then "_ldap"
  const char* sarvik_domain;     // inserted after the service key; null: look it up; "": none
  const char* const* nameserver_list;  // null-terminated; null: from the registry
  const char* const* domain_list;      // null-terminated; null: from the registry
  int transport;                 // LDAP_LOCATE_UDP_THEN_TCP, _UDP or _TCP
  int timeout;                   // seconds for all asked of one name server; <= 0 waits
  const char* dn_filter;         // only servers whose suffix lies under this DN; null: all
  const char* protocol;          // second label of the names asked; null: "tcp", then "_tcp"
  void* reserved2;
};

// One located server. Texts are owned by the record (malloc'd).
struct ServerInfo {
  char* host;
  std::uint16_t port;
  char* suffix;      // the DN the server holds, or null
  char* service;     // the search key (service key, with ".sarvik_domain" when one was used)
  char* domain;      // DNS domain the server was found in
  int replica;       // 0 unknown, 1 master, 2 replica
  int sec_flag;      // 0 unknown, 1 plain LDAP, 2 LDAP over SSL
  std::uint16_t priority;  // lower is preferred
  std::uint16_t weight;
  char* vendor;      // or null
  char* info;        // or null
  ServerInfo* prev;
  ServerInfo* next;
};

// Locates servers for the request (null: the default request). Stores the
// head of a new list in *server_info_listpp (null when none) and returns 0,
// 134 when some answer was truncated (the list is still handed out), or a
// failure code with *server_info_listpp null.
int ldap_server_locate(const LocateRequest* server_request, ServerInfo** server_info_listpp);

// The located hosts as one new text, "host:port" (or "host" for port 0)
// separated by single blanks: only LDAP-over-SSL servers when ssl is true,
// only the others when false. Null when nothing is found or on any failure.
char* auto_server_locate(const LocateRequest* server_request, int ssl);

// Releases every record of the list and its texts (null is accepted).
void ldap_server_free_list(ServerInfo* list);

// Writes the list to a server-information file (path null: the default
// path), expiring lifetime seconds from now (0: never). The file is replaced
// whole, so readers and other writers never see a part of it. 0, or 82 when
// the file or its directories cannot be created, or when a server of the
// list would not read back as written (an empty or blank-holding service,
// domain or host, a control character in a text, a negative replica or
// sec_flag); the old file then stays.
int ldap_server_cache_save(const char* path, unsigned long lifetime, const ServerInfo* list);

// Port the name servers are asked on (53 unless changed). Process-wide; for
// sites and tests whose name servers listen elsewhere.
void ldap_dns_set_server_port(std::uint16_t port);
std::uint16_t ldap_dns_get_server_port();
