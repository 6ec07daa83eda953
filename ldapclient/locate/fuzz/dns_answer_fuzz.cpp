// Arbitrary bytes as a DNS answer: the reader, the server extraction and
// the host attributes. The packet is taken as an answer to its own question
// (id and question read from it), so the fuzzer gets past the checks that
// drop foreign packets. No read outside the packet, no leak, no crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "locate/dns_message.h"
#include "locate/server_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>((data[0] << 8) | data[1]) : 0;
  std::string qname;
  std::size_t off = 12;
  std::uint16_t qtype = DNS_TYPE_ANY;
  if (size > 12 && dns_read_name(data, size, &off, &qname) == 0 && size - off >= 2)
    qtype = static_cast<std::uint16_t>((data[off] << 8) | data[off + 1]);
  if (qname.empty()) qname = "ldap.tcp.example.com";
  DnsAnswer answer;
  if (dns_parse_answer(data, size, id, qname, qtype, &answer) != 0) return 0;
  std::vector<DnsServer> servers;
  dns_servers_from_answer(data, size, answer, "example.com", &servers);
  ServerInfo* rec = server_info_new();
  if (rec) {
    dns_apply_host_attributes(data, size, answer, rec);
    server_info_free(rec);
  }
  // A query for the name read back must encode or be refused cleanly.
  std::vector<std::uint8_t> q;
  dns_build_query(id, qname, qtype, q);
  return 0;
}
