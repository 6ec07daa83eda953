/*
 * Finds LDAP servers in a local server-information file and in DNS and returns them as one linked
 * list. ldap_server_locate copies the request into a ServerLocator, whose run() loads the file,
 * settles the name servers and domains, and lets search() form the keys to look for. For each key,
 * passes() goes through the name servers and domains, preferring a file match over a DNS question;
 * query_domain() turns DNS answers into records. Passes collect into results_, which run() gives
 * to the caller at the end. auto_server_locate reduces such a list to a string of hosts.
 */
#include "locate/ldap_server_locate.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "locate/dns_client.h"
#include "locate/server_info_file.h"
#include "locate/server_list.h"
#include "locate/user_info_store.h"
#include "runtime/ldap_debug.h"
#include "runtime/ldap_nothrow.h"
#include "win/registry.h"
#include "win/sysinfo.h"

namespace {

// Checked before each message, so that its arguments are not worked out when tracing is off.
bool trace_on() { return ldap_debug_get_mask() != 0; }

// A null pointer must not reach a %s of the trace format.
const char* or_null(const char* s) { return s ? s : "NULL"; }

// Trace form of a null-terminated list: the entries a and b give "{a, b}", an empty list gives
// "{}".
std::string list_text(const char* const* list) {
  if (!list) return "NULL";
  std::string t = "{";
  for (const char* const* p = list; *p; ++p) {
    if (p != list) t += ", ";
    t += *p;
  }
  return t + "}";
}

// Splits a registry list at single blanks or commas; false for an empty entry.
bool split_registry_list(const std::string& text, std::vector<std::string>* out) {
  out->clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = text.find_first_of(" ,", start);
    std::string item = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    // Exactly one separator may stand between entries. "a.com,b.com" gives two entries, but
    // "a.com, b.com" fails on the empty piece between comma and blank, as do a trailing separator
    // and an empty text. Entries found before the failure stay in *out.
    if (item.empty()) return false;
    out->push_back(item);
    if (sep == std::string::npos) return true;
    start = sep + 1;
  }
}

// One text value of the TCP/IP parameters: 0 or 136. *missing tells a value
// that does not exist from one that could not be read.
int read_tcpip_value(HKEY key, const char* name, std::string* out, bool* missing) {
  // Cleared first, so a value that cannot be read leaves an empty text; the fallback from
  // SearchList to Domain relies on this.
  out->clear();
  *missing = false;
  void* data = nullptr;
  if (ldap_reg_query(key, name, -1, &data, nullptr, nullptr, missing) != 0) {
    if (!*missing && trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: error reading %s from registry\n", name);
    return LDAP_DNS_CONF_FILE_ERROR_REG;
  }
  // The text is copied up to its first NUL; the buffer is then released here, so callers hold only
  // the string.
  out->assign(static_cast<const char*>(data));
  std::free(data);
  return 0;
}

// The machine's DNS domains and name servers, for what is asked.
int read_registry_lists(std::vector<std::string>* domains, std::vector<std::string>* servers) {
  OSVERSIONINFOA ver{};
  // GetVersionExA needs the structure size filled in before the call and fails without it.
  ver.dwOSVersionInfoSize = sizeof ver;
  if (!GetVersionExA(&ver)) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: can't retrieve O/S version: rc = %d\n", 0);
    return LDAP_LOCATE_LOCAL_ERROR;
  }
  // The TCP/IP parameters have a different key on the NT platform than on the others.
  const char* path = ver.dwPlatformId == VER_PLATFORM_WIN32_NT ? "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters"
                                                               : "SYSTEM\\CurrentControlSet\\Services\\VXD\\MSTCP";
  HKEY key = nullptr;
  LONG orc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (orc != ERROR_SUCCESS) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: can't open registry key: rc = %d\n", static_cast<int>(orc));
    return LDAP_DNS_CONF_FILE_ERROR_REG;
  }
  int rc = 0;
  std::string text;
  bool missing = false;
  if (domains) {
    // An absent search list counts as an empty one.
    rc = read_tcpip_value(key, "SearchList", &text, &missing);
    // Only absence is forgiven. A SearchList that exists but cannot be read keeps its error and
    // skips the fallback to Domain.
    if (rc && missing) rc = 0;
    if (rc == 0 && text.empty()) {
      // Unlike SearchList, Domain is the last source, so an absent or empty value here is an
      // error.
      rc = read_tcpip_value(key, "Domain", &text, &missing);
      if (rc && missing && trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: error locating %s from registry\n", "Domain");
      if (rc == 0 && text.empty()) {
        if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: domain information missing from registry\n");
        rc = LDAP_DNS_CONF_FILE_ERROR_REG;
      }
    }
    if (rc == 0 && !split_registry_list(text, domains)) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: invalid %s format in registry\n", "domain");
      rc = LDAP_DNS_CONF_FILE_ERROR_REG;
    }
  }
  // Name servers are read only when the domains succeeded or were not asked for; otherwise the
  // first error is kept.
  if (rc == 0 && servers) {
    rc = read_tcpip_value(key, "NameServer", &text, &missing);
    if (rc && missing && trace_on())
      ldap_debug_printf(TRC_ERROR, "ldapdns: error locating %s from registry\n", "NameServer");
    if (rc == 0 && text.empty()) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: NameServer information missing from registry\n");
      rc = LDAP_DNS_CONF_FILE_ERROR_REG;
    }
    if (rc == 0 && !split_registry_list(text, servers)) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: invalid %s format in registry\n", "nameserver");
      rc = LDAP_DNS_CONF_FILE_ERROR_REG;
    }
  }
  // Error codes after the open are carried in rc instead of being returned at once, so that the
  // key is closed here.
  RegCloseKey(key);
  return rc;
}

// The user's default domain, else the logon domain of the user; empty when
// neither is known.
std::string lookup_sarvik_domain() {
  char* domain = nullptr;
  if (ldap_get_default_domain(&domain) == 0 && domain) {
    std::string d(domain);
    std::free(domain);
    if (!d.empty()) return d;
  }
  // This platform has no network-management library for a logon domain.
  if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: error loading netapi32.dll\n");
  return std::string();
}

// Results that end the whole call. After other failures the callers still try the next key, domain
// or name server.
bool fatal(int rc) { return rc == LDAP_LOCATE_NO_MEMORY || rc == LDAP_LOCATE_LOCAL_ERROR; }

// The state of one location call.
class ServerLocator {
 public:
  // The request is copied as a structure, but its strings and lists still belong to the caller and
  // must live until run() returns.
  explicit ServerLocator(const LocateRequest& req) : req_(req), client_(req.timeout) {}
  ~ServerLocator() {
    server_list_free(file_);
    server_list_free(results_);
  }
  // The object owns two lists; a copy would free them a second time.
  ServerLocator(const ServerLocator&) = delete;
  ServerLocator& operator=(const ServerLocator&) = delete;

  int run(ServerInfo** out);

 private:
  int search(const char* service, const char* protocol);
  int passes(const std::string& key, const char* protocol);
  int query_domain(const std::string& ns, const std::string& name, const std::string& key, const std::string& domain);
  int exchange(const std::string& ns, const std::string& name, std::uint16_t type, std::vector<std::uint8_t>* packet,
               DnsAnswer* answer);

  const LocateRequest req_;
  DnsClient client_;
  ServerInfo* file_ = nullptr;     // records of the server-information file
  ServerInfo* results_ = nullptr;  // servers found by the current pass
  std::vector<std::string> nameservers_;
  std::vector<std::string> domains_;
  std::string sarvik_;             // looked-up sarvik domain, or empty
  int truncated_ = 0;              // answers used although truncated
};

int ServerLocator::run(ServerInfo** out) {
  const int mode = req_.mode;
  // The file comes first unless the call is limited to DNS.
  if (mode != LDAP_LOCATE_DNS_ONLY) {
    int rc = server_file_read(req_.config_file, &file_);
    // Other failures to read the file are not final here: unless the call is limited to the file,
    // DNS may still supply servers.
    if (rc == LDAP_LOCATE_NO_MEMORY) return rc;
    if (mode == LDAP_LOCATE_FILE_ONLY && !file_) {
      if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: no LDAP servers found in configuration file\n");
      return rc ? rc : LDAP_DNS_NO_SERVERS;
    }
  }

  // Name servers and domains: the request's, the rest from the registry.
  // A call limited to the file asks no name server.
  if (req_.domain_list)
    for (const char* const* d = req_.domain_list; *d; ++d) domains_.emplace_back(*d);
  // passes() loops over name servers, so a file-only call needs one entry to make its single pass.
  // The name is never contacted, because that mode skips query_domain().
  if (mode == LDAP_LOCATE_FILE_ONLY)
    nameservers_.emplace_back("dummyServer");
  else if (req_.nameserver_list)
    for (const char* const* n = req_.nameserver_list; *n; ++n) nameservers_.emplace_back(*n);
  // Only a null list is filled from the registry. A list that is given but empty stays empty, and
  // the search then finds nothing. A file-only call may still need the registry for its domains.
  const bool need_domains = !req_.domain_list;
  const bool need_servers = mode != LDAP_LOCATE_FILE_ONLY && !req_.nameserver_list;
  if (need_domains || need_servers) {
    int rc = read_registry_lists(need_domains ? &domains_ : nullptr, need_servers ? &nameservers_ : nullptr);
    if (rc) {
      if (trace_on())
        ldap_debug_printf(TRC_ERROR, "ldapdns: could not resolve system domain name(s) or name server list\n");
      return rc;
    }
  }
  // Null asks for a lookup, while an empty string means that no such domain is wanted; search()
  // treats the two differently.
  if (!req_.sarvik_domain) sarvik_ = lookup_sarvik_domain();

  const char* svc = req_.service_key;
  const char* proto = req_.protocol;
  int rc;
  if (!svc && !proto) {
    // With the domain example.com and no sarvik domain this looks for ldap.tcp.example.com, and
    // only if that fails for _ldap._tcp.example.com.
    rc = search("ldap", "tcp");
    if (rc != 0 && !fatal(rc)) rc = search("_ldap", "_tcp");
  } else if (svc && proto) {
    rc = search(svc, proto);
  } else if (svc) {
    // A given service name is used as it stands; only the defaulted protocol is tried in both
    // spellings.
    rc = search(svc, "tcp");
    if (rc != 0 && !fatal(rc)) rc = search(svc, "_tcp");
  } else {
    rc = search("ldap", proto);
    if (rc != 0 && !fatal(rc)) rc = search("_ldap", proto);
  }
  client_.close();
  if (fatal(rc)) return rc;
  if (results_) {
    *out = results_;
    // Ownership passes to the caller, so the destructor must no longer see the list.
    results_ = nullptr;
    // LDAP_DNS_TRUNCATED comes with a filled list, so a caller must not take every non-zero result
    // for a failure.
    return truncated_ ? LDAP_DNS_TRUNCATED : 0;
  }
  // rc is that of the last search tried. These two codes reach the caller; other failures, such as
  // an error response code, are reported as no servers found.
  if (rc == LDAP_LOCATE_CONNECT_ERROR || rc == LDAP_DNS_INVALID_DATA) return rc;
  return LDAP_DNS_NO_SERVERS;
}

// A non-empty sarvik domain from the request is the only one tried. A looked-up one is tried first
// and then dropped: for "corp" the keys are ldap.corp and then ldap, giving names such as
// ldap.corp.tcp.example.com.
int ServerLocator::search(const char* service, const char* protocol) {
  const char* given = req_.sarvik_domain;
  if (given && *given) return passes(std::string(service) + "." + given, protocol);
  if (given || sarvik_.empty()) return passes(service, protocol);
  int rc = passes(std::string(service) + "." + sarvik_, protocol);
  if (rc != 0 && !fatal(rc)) rc = passes(service, protocol);
  return rc;
}

// Makes one complete pass over the domains for each name server until a pass is good enough.
// Returns 0 when servers were found, else the last failure of the last pass.
int ServerLocator::passes(const std::string& key, const char* protocol) {
  int outcome = LDAP_DNS_NO_SERVERS;
  for (std::size_t n = 0; n < nameservers_.size(); ++n) {
    const std::string& ns = nameservers_[n];
    client_.use_name_server(n);
    // Each pass starts afresh. The file is searched again for every name server, so keeping the
    // earlier results would list its servers twice.
    server_list_free(results_);
    results_ = nullptr;
    bool yielded = false, asked_dns = false, dns_ok = false;
    int last = LDAP_DNS_NO_SERVERS;
    for (const std::string& domain : domains_) {
      const std::string name = key + "." + protocol + "." + domain;
      if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: Querying for %s\n", name.c_str());
      if (req_.mode != LDAP_LOCATE_DNS_ONLY) {
        int rc = server_file_select(file_, key.c_str(), domain.c_str(), req_.dn_filter, &results_);
        if (rc == 0) {
          yielded = true;
          // A file match settles this domain; DNS is not asked about it.
          continue;
        }
        if (fatal(rc)) return rc;
        if (req_.mode == LDAP_LOCATE_FILE_ONLY) continue;
      }
      asked_dns = true;
      int rc = query_domain(ns, name, key, domain);
      if (rc == 0) {
        yielded = dns_ok = true;
        continue;
      }
      if (fatal(rc)) {
        client_.close();
        return rc;
      }
      last = rc;
      // Without a connection the remaining domains would fare no better, so the next name server
      // gets its turn.
      if (rc == LDAP_LOCATE_CONNECT_ERROR) break;
    }
    // exchange() opens the client only when it is not open, so it is closed before the next name
    // server's pass.
    client_.close();
    // File matches alone do not end the search if DNS was asked and never succeeded. If the file
    // knows domain A and the question for B fails, the next name server is tried; after the last
    // one the file's servers still count as success.
    if (yielded && (!asked_dns || dns_ok)) return 0;
    outcome = yielded ? 0 : last;
  }
  return outcome;
}

int ServerLocator::exchange(const std::string& ns, const std::string& name, std::uint16_t type,
                            std::vector<std::uint8_t>* packet, DnsAnswer* answer) {
  if (!client_.is_open()) {
    if (int rc = client_.open(ns.c_str(), req_.transport == LDAP_LOCATE_TCP)) return rc;
  }
  // UDP first: a connection error or a truncated answer moves the rest of
  // the pass to TCP. A name server has one deadline, so a UDP answer is awaited
  // for half of what is left and the TCP question keeps the rest.
  const bool may_retry = req_.transport == LDAP_LOCATE_UDP_THEN_TCP && !client_.is_tcp();
  const long left = client_.time_left_ms();
  // With 8000 ms left, a UDP answer is awaited for 4000 ms when a TCP retry is possible.
  int rc = client_.exchange(name, type, packet, answer, may_retry && left > 0 ? left / 2 : -1);
  if (req_.transport == LDAP_LOCATE_UDP_THEN_TCP && !client_.is_tcp() &&
      (rc == LDAP_LOCATE_CONNECT_ERROR || (rc == 0 && answer->truncated))) {
    if (int orc = client_.open(ns.c_str(), true)) return orc;
    rc = client_.exchange(name, type, packet, answer);
  }
  // Reached by answers still truncated over TCP, or over UDP when no retry is allowed. Their whole
  // records are used, and run() reports the count as LDAP_DNS_TRUNCATED.
  if (rc == 0 && answer->truncated) ++truncated_;
  return rc;
}

// Asks for the servers of one domain, then asks the same name server about each host found, and
// adds those that pass the DN filter to results_. On failure results_ is left as it was.
int ServerLocator::query_domain(const std::string& ns, const std::string& name, const std::string& key,
                                const std::string& domain) {
  std::vector<std::uint8_t> packet;
  DnsAnswer answer;
  // One question for any type lets a single answer carry SRV, TXT or CNAME records, from which
  // dns_servers_from_answer() chooses.
  if (int rc = exchange(ns, name, DNS_TYPE_ANY, &packet, &answer)) return rc;
  std::vector<DnsServer> found;
  if (int rc = dns_servers_from_answer(packet.data(), packet.size(), answer, domain, &found)) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldapdns: invalid DNS data in answer for %s\n", name.c_str());
    return rc;
  }

  ServerInfo* list = nullptr;
  ServerInfo* last = nullptr;
  // Holds the address of the list pointer, not its value, so each return frees the list as it
  // stands at that moment.
  struct ListGuard {
    ServerInfo** l;
    ~ListGuard() { server_list_free(*l); }
  } guard{&list};
  for (const DnsServer& s : found) {
    ServerInfo* rec = server_info_new();
    if (!rec) return LDAP_LOCATE_NO_MEMORY;
    rec->priority = s.priority;
    rec->weight = s.weight;
    rec->port = s.port;
    if (!server_info_set_text(&rec->host, s.host.c_str()) || !server_info_set_text(&rec->service, key.c_str()) ||
        !server_info_set_text(&rec->domain, domain.c_str())) {
      // The record is not in the list yet, so the guard would not free it.
      server_info_free(rec);
      return LDAP_LOCATE_NO_MEMORY;
    }
    if (trace_on()) {
      const char* fmt = s.type == DNS_TYPE_SRV   ? "ldapdns: SRV record found: %d %d %d %s\n"
                        : s.type == DNS_TYPE_TXT ? "ldapdns: TXT record found: %d %d %d %s\n"
                                                 : "ldapdns: CNAME record found: %d %d %d %s\n";
      ldap_debug_printf(TRC_API, fmt, rec->priority, rec->weight, rec->port, rec->host);
    }
    server_list_push_back(&list, &last, rec);
  }
  server_list_sort_by_priority(&list);
  if (!list) {
    if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: no LDAP servers found\n");
    return LDAP_DNS_NO_SERVERS;
  }

  // What each host publishes about itself.
  for (ServerInfo* rec = list; rec;) {
    // Taken now, because rec may leave the list below.
    ServerInfo* next = rec->next;
    if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: requesting host information for %s\n", rec->host);
    std::vector<std::uint8_t> hp;
    DnsAnswer ha;
    int rc = exchange(ns, rec->host, DNS_TYPE_TXT, &hp, &ha);
    if (rc == 0) rc = dns_apply_host_attributes(hp.data(), hp.size(), ha, rec);
    // A host whose question is answered with an error response code stays in the list without
    // attributes. Any other failure gives up the whole domain, including hosts already completed.
    if (rc != 0 && rc != DNS_RESPONSE_CODE) return rc;
    // The default comes after the attributes, since a host's "service" URL may supply the port
    // only while it is still 0.
    if (rec->port == 0) rec->port = 389;
    // The suffix may come from the host's own attributes, so the filter cannot be applied before
    // they are read.
    if (!dn_filter_matches(req_.dn_filter, rec->suffix)) {
      if (trace_on()) ldap_debug_printf(TRC_API, "ldapdns: non-matching suffix, removing %s from list\n", rec->host);
      server_list_remove(&list, rec);
    }
    rec = next;
  }
  // Every server was filtered out: nothing was found for this domain.
  if (!list) return LDAP_DNS_NO_SERVERS;
  // Done after the filter and for each domain by itself, so the results keep the order of the
  // domains.
  server_list_load_balance(&list);
  server_list_append(&results_, list);
  // results_ owns the records now; without this the guard would free them on return.
  list = nullptr;
  return 0;
}

}  // namespace

int ldap_server_locate(const LocateRequest* server_request, ServerInfo** server_info_listpp) {
  if (trace_on()) ldap_debug_printf(TRC_API, "ldap_server_locate\n");
  if (!server_info_listpp) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "ldap_server_locate: server_info_listpp is NULL\n");
    return LDAP_LOCATE_PARAM_ERROR;
  }
  *server_info_listpp = nullptr;
  // A null request is allowed and means all fields zero except a timeout of 10. A given request
  // replaces the whole structure, so its own timeout counts, even if it is 0.
  LocateRequest req{};
  req.timeout = 10;
  if (!server_request) {
    if (trace_on()) ldap_debug_printf(TRC_API, "ldap_server_locate: server_request is NULL\n");
  } else {
    req = *server_request;
    if (trace_on()) {
      // Without memory for the lists' texts the line is lost; the call goes on.
      ldap_no_throw(0, [&] {
        std::string ns = list_text(req.nameserver_list), dom = list_text(req.domain_list);
        ldap_debug_printf(TRC_API, "ldap_server_locate({%d, %s, x, %s, %s, %s, %s, %s, %d, %d, %s, x}, x)\n",
                          req.mode, or_null(req.config_file), or_null(req.service_key), or_null(req.protocol),
                          or_null(req.sarvik_domain), ns.c_str(), dom.c_str(), req.transport, req.timeout,
                          or_null(req.dn_filter));
        return 0;
      });
    }
  }
  int rc;
  // The locator's lists are freed when an exception unwinds it. The output is still null then,
  // because run() sets it only as its last step.
  try {
    ServerLocator locator(req);
    rc = locator.run(server_info_listpp);
  } catch (const std::bad_alloc&) {
    rc = LDAP_LOCATE_NO_MEMORY;
  }
  if (trace_on())
    ldap_debug_printf(TRC_API, "ldap_server_locate: *server_info_listpp = %p\n", static_cast<void*>(*server_info_listpp));
  return rc;
}

// Returns the hosts as one string separated by blanks, for example "ldap.example.com:389
// [2001:db8::1]:389", or null when there are none. The string comes from malloc and the caller
// must free it.
char* auto_server_locate(const LocateRequest* server_request, int ssl) {
  ServerInfo* list = nullptr;
  int rc = ldap_server_locate(server_request, &list);
  // A truncated answer still gives usable servers.
  if ((rc != 0 && rc != LDAP_DNS_TRUNCATED) || !list) {
    if (trace_on()) ldap_debug_printf(TRC_ERROR, "Error - auto_server_locate: ldap_server_locate rc=%d\n", rc);
    server_list_free(list);
    return nullptr;
  }
  std::string hosts;
  try {
    for (const ServerInfo* r = list; r; r = r->next) {
      // A non-zero ssl takes only records whose sec_flag is 2; zero takes all the others.
      if ((r->sec_flag == 2) != (ssl != 0)) continue;
      if (!hosts.empty()) hosts += ' ';
      const std::string host = r->host ? r->host : "";
      // An IPv6 address goes in brackets: bare, the port behind it would be
      // read as a part of another address.
      if (host.find(':') != std::string::npos && host.front() != '[')
        hosts += '[' + host + ']';
      else
        hosts += host;
      // Port 0 means that none is known, and the host then stands alone.
      if (r->port) hosts += ':' + std::to_string(r->port);
    }
  } catch (const std::bad_alloc&) {
    // A list cut short by lack of memory is dropped and reported as null, not returned in part;
    // the records are still freed below.
    hosts.clear();
  }
  ldap_server_free_list(list);
  if (hosts.empty()) return nullptr;
  if (trace_on()) ldap_debug_printf(TRC_API, "auto_server_locate: hosts list=%s\n", hosts.c_str());
  char* out = static_cast<char*>(std::malloc(hosts.size() + 1));
  if (out) std::memcpy(out, hosts.c_str(), hosts.size() + 1);
  return out;
}

// Releases a list obtained from ldap_server_locate, whether it came with 0 or with
// LDAP_DNS_TRUNCATED.
void ldap_server_free_list(ServerInfo* list) {
  if (trace_on()) ldap_debug_printf(TRC_API, "ldap_server_free_list(%p)\n", static_cast<void*>(list));
  server_list_free(list);
}
