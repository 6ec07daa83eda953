// DNS messages as the locator uses them: building one query and reading the
// answer to it. Internal to the locator.
//
// Reading checks, before it hands anything on, that the packet is an answer
// (not a query) with the identifier and the single question of the query it
// answers; then every name, count and length is checked against the bytes
// received: no read goes past `len`, a compression pointer chain longer than
// a few dozen hops is refused as a loop, a name longer than 255 bytes or
// holding a NUL byte is refused. The parsed answer keeps offsets into the
// caller's packet, which must stay alive and unchanged while it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "locate/ldap_server_locate.h"

inline constexpr std::uint16_t DNS_TYPE_CNAME = 5;
inline constexpr std::uint16_t DNS_TYPE_TXT = 16;
inline constexpr std::uint16_t DNS_TYPE_SRV = 33;
inline constexpr std::uint16_t DNS_TYPE_ANY = 255;
inline constexpr std::uint16_t DNS_CLASS_IN = 1;
inline constexpr std::size_t DNS_UDP_SIZE = 512;
// Result of dns_parse_answer for a packet that answers another question
// (wrong id, a query, another name or type): the caller keeps waiting.
inline constexpr int DNS_NOT_OURS = -1;

// Appends a query (recursion desired, one question of class IN) to out.
// False when the name cannot be encoded (empty label, label over 63 bytes,
// name over 255 bytes) or holds a blank or a control character.
bool dns_build_query(std::uint16_t id, const std::string& name, std::uint16_t type,
                     std::vector<std::uint8_t>& out);

struct DnsRecord {
  std::uint16_t type;
  std::size_t rdata;   // offset of the record data in the packet
  std::uint16_t rdlen; // checked: rdata + rdlen <= packet length
};

struct DnsAnswer {
  int rcode = 0;          // response code of the header
  bool truncated = false; // the truncation bit
  std::vector<DnsRecord> records;  // the answer section
};

// Reads an answer to the query (id, name, type) from len bytes at p. 0 with
// *out filled; DNS_NOT_OURS; or 135 for a malformed packet. Of a truncated
// answer the records that arrived whole are kept. When rcode is not 0 the
// answer section is not read.
int dns_parse_answer(const std::uint8_t* p, std::size_t len, std::uint16_t id, const std::string& name,
                     std::uint16_t type, DnsAnswer* out);

// Reads the (possibly compressed) name at *off into dotted text without the
// final dot and moves *off behind its in-place part. 0 or 135.
int dns_read_name(const std::uint8_t* p, std::size_t len, std::size_t* off, std::string* out);

// A server taken from an answer: SRV, TXT in the server form, or CNAME.
struct DnsServer {
  std::uint16_t type;
  std::uint16_t priority;
  std::uint16_t weight;
  std::uint16_t port;
  std::string host;
};

// The servers of an answer: its SRV records; only when there are none, its
// TXT records in the server form (a host without a final dot gets "." and
// `domain` appended); only when there are none, its CNAME records. 0 (out
// may be empty) or 135.
int dns_servers_from_answer(const std::uint8_t* p, std::size_t len, const DnsAnswer& answer,
                            const std::string& domain, std::vector<DnsServer>* out);

// Applies the "name:value" strings of the TXT records of a host's answer to
// its record: "service" (an LDAP URL: host, suffix, sec_flag, and the port
// when the record has none), "ldaptype", "ldapvendor", "ldapinfo". 0 or 90.
int dns_apply_host_attributes(const std::uint8_t* p, std::size_t len, const DnsAnswer& answer, ServerInfo* rec);
