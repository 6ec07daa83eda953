/*
 * Runs ldap_server_locate and auto_server_locate against a scripted name server on loopback, and
 * against server files and registry text. A case adds records under its own domain, builds a
 * LocateRequest, makes the call and compares the hosts, the fields or the error code; several also
 * compare the names the server logged. The name server and its records live for the whole suite,
 * while the log, the hooks and the registry are reset before each case. Lists that come back are
 * held by a List, so that a failing assertion still frees them.
 */
#include "locate/ldap_server_locate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dns_responder.h"
#include "locate/user_info_store.h"
#include "runtime/ldap_debug.h"
#include "win/registry.h"

namespace {

using dnstest::Bytes;
using dnstest::Extra;
using dnstest::Query;

// Frees the whole chain from its head, so only the first entry of a list may be given to a List.
struct ListFree {
  void operator()(ServerInfo* l) const { ldap_server_free_list(l); }
};
using List = std::unique_ptr<ServerInfo, ListFree>;

// Hosts in list order; a null list gives an empty vector, so failed calls can be compared too.
std::vector<std::string> hosts(const ServerInfo* l) {
  std::vector<std::string> out;
  for (; l; l = l->next) out.emplace_back(l->host);
  return out;
}

// One name server on 127.0.0.1 shared by every case; each case fills its own
// domain so the cases do not see each other's records.
class Locate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ldap_debug_init();  // LDAP_DEBUG and LDAP_DEBUG_FILE trace a run
    // No port is given, so the responder picks a free one and the locator is told of it next. That
    // one port serves for every name server of the suite, which is why further servers in these
    // cases listen on other loopback addresses with ns_->port().
    ns_ = new dnstest::Responder({"127.0.0.1"});
    ldap_dns_set_server_port(ns_->port());
  }
  static void TearDownTestSuite() {
    delete ns_;
    ns_ = nullptr;
  }
  void SetUp() override {
    // Zone records and the truncate and drop settings are not reset here; they last until the
    // suite ends.
    ns_->clear_log();
    ns_->set_before(nullptr);
    ns_->set_override(nullptr);
    ns_->close_tcp_after_answer(false);
    win::registry_reset();
  }
  // A request that asks our name server for the given domains, with no
  // file and no sarvik domain.
  LocateRequest request(std::vector<const char*>* domains, int transport = LDAP_LOCATE_UDP) {
    // Ends the list for the locator. The vector itself is changed and the request points into it,
    // so it must outlive the request, and each new request gets a fresh vector.
    domains->push_back(nullptr);
    LocateRequest r{};
    r.mode = LDAP_LOCATE_DNS_ONLY;
    r.sarvik_domain = "";
    r.nameserver_list = servers_;
    r.domain_list = domains->data();
    r.transport = transport;
    r.timeout = 2;
    return r;
  }
  std::vector<std::string> names_asked() {
    std::vector<std::string> out;
    // A TXT question is marked "/txt" and a TCP one "/tcp", as in "h.test/txt/tcp"; a question of
    // another type over UDP is the bare name.
    for (const Query& q : ns_->log()) out.push_back(q.name + (q.type == 16 ? "/txt" : "") + (q.tcp ? "/tcp" : ""));
    return out;
  }
  static dnstest::Responder* ns_;
  const char* servers_[2] = {"127.0.0.1", nullptr};
};
dnstest::Responder* Locate::ns_ = nullptr;

// The record of priority 1 is added first and must come last. The two of priority 0 both have
// weight 0 and are expected in the order they were added.
TEST_F(Locate, srv_records_by_priority_with_host_attributes) {
  ns_->add("ldap.tcp.srv.test", dnstest::srv(1, 0, 0, "backup.srv.test"));
  ns_->add("ldap.tcp.srv.test", dnstest::srv(0, 0, 1389, "main.srv.test"));
  ns_->add("ldap.tcp.srv.test", dnstest::srv(0, 0, 0, "second.srv.test"));
  ns_->add("ldap.tcp.srv.test", dnstest::a_record());  // other types are not looked at
  // This URL names another host, which replaces the record's target in the result. The blank after
  // "service:" and the "?x" behind the DN must not end up in the suffix, the empty "ldapinfo:"
  // must leave info null, and the string without a colon must do no harm.
  ns_->add("main.srv.test", dnstest::txt({"service: ldaps://other.srv.test:1636/o=Acme,c=US?x", "ldaptype:Master",
                                          "ldapvendor:Ours", "ldapinfo:", "no colon here"}));
  // The scheme is in capitals and still has to be read as a service URL.
  ns_->add("second.srv.test", dnstest::txt({"service:LDAPS://second.srv.test:1636/o=Acme", "ldaptype:replica"}));
  std::vector<const char*> d{"srv.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List list(raw);
  ASSERT_EQ(hosts(raw), (std::vector<std::string>{"other.srv.test", "second.srv.test", "backup.srv.test"}));
  const ServerInfo* m = raw;
  EXPECT_EQ(m->port, 1389);  // the record's own port wins over the URL's
  EXPECT_STREQ(m->suffix, "o=Acme,c=US");
  // Comes from the ldaps scheme of the service URL.
  EXPECT_EQ(m->sec_flag, 2);
  // Master gives 1 and, on the next entry, replica gives 2; the mixed case of "Master" does not
  // matter.
  EXPECT_EQ(m->replica, 1);
  EXPECT_STREQ(m->vendor, "Ours");
  EXPECT_EQ(m->info, nullptr);
  EXPECT_STREQ(m->service, "ldap");
  EXPECT_STREQ(m->domain, "srv.test");
  const ServerInfo* s = m->next;
  EXPECT_EQ(s->port, 1636);  // no port of its own: the URL's
  EXPECT_EQ(s->replica, 2);
  const ServerInfo* b = s->next;
  EXPECT_EQ(b->port, 389);  // neither: the default
  EXPECT_EQ(b->suffix, nullptr);
  EXPECT_EQ(b->prev, s);
  // The attributes are asked for under the SRV target, so main.srv.test is in the log and not
  // other.srv.test, which its URL brought in.
  EXPECT_EQ(names_asked(), (std::vector<std::string>{"ldap.tcp.srv.test", "main.srv.test/txt",
                                                     "second.srv.test/txt", "backup.srv.test/txt"}));
}

// Where a domain has no SRV records, a TXT record can give a server as priority, weight, port and
// host, and a CNAME can name one directly.
TEST_F(Locate, txt_server_form_then_cname_across_domains) {
  // One string holding all the words; those after the fourth are ignored. A host without a final
  // dot gets the domain added, so "hosta" becomes "hosta.a.test".
  ns_->add("ldap.tcp.a.test", dnstest::txt({"0 0 1389 hosta extra words"}));
  // The same four words as separate strings. The final dot marks a complete name, so it loses the
  // dot and gets no domain.
  ns_->add("ldap.tcp.b.test", dnstest::txt({"2", "0", "389", "hostb.elsewhere."}));
  ns_->add("ldap.tcp.c.test", dnstest::cname("alias.c.test"));
  ns_->add("ldap.tcp.c.test", dnstest::cname("real.c.test"));
  ns_->add("ldap.tcp.d.test", dnstest::txt({"0 0 389"}));  // fewer than four words
  // d.test has no usable server and is passed over without failing the call. The results follow
  // the order of this list and not the priorities: hostb with priority 2 still comes before the
  // hosts of c.test.
  std::vector<const char*> d{"a.test", "d.test", "b.test", "c.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List list(raw);
  EXPECT_EQ(hosts(raw),
            (std::vector<std::string>{"hosta.a.test", "hostb.elsewhere", "alias.c.test", "real.c.test"}));
  EXPECT_EQ(raw->port, 1389);
  EXPECT_EQ(raw->next->priority, 2);
  // A CNAME carries no port, so the default is used.
  EXPECT_EQ(raw->next->next->port, 389);
}

// The choice between the two servers of priority 0 is random, so one call proves nothing; the case
// counts who comes first over many.
TEST_F(Locate, equal_priority_is_ordered_by_weight_over_many_calls) {
  // Its weight is the largest of the three but must not lift it above a lower priority number.
  ns_->add("ldap.tcp.w.test", dnstest::srv(1, 100, 389, "backup.w.test"));
  ns_->add("ldap.tcp.w.test", dnstest::srv(0, 40, 389, "light.w.test"));
  ns_->add("ldap.tcp.w.test", dnstest::srv(0, 60, 389, "heavy.w.test"));
  std::vector<const char*> d{"w.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  int heavy_first = 0, light_first = 0;
  for (int i = 0; i < 200; ++i) {
    ServerInfo* raw = nullptr;
    ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
    List list(raw);
    std::vector<std::string> h = hosts(raw);
    // An assertion, not an expectation, because h[2] is read next.
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[2], "backup.w.test");
    (h[0] == "heavy.w.test" ? heavy_first : light_first)++;
  }
  // Picked in proportion to the weights, light comes first about 40 times in 100, so near 80 of
  // the 200 calls. The bounds are loose to leave room for chance.
  EXPECT_GT(light_first, 20);
  EXPECT_GT(heavy_first, light_first);
}

TEST_F(Locate, truncated_answer_is_used_over_udp_or_asked_again_over_tcp) {
  // Rising priorities fix the order, so the two records that survive the cut are known to be h0
  // and h1.
  for (int i = 0; i < 3; ++i) ns_->add("ldap.tcp.t.test", dnstest::srv(static_cast<unsigned>(i), 0, 389, std::string("h").append(std::to_string(i)).append(".t.test")));
  ns_->truncate_udp("ldap.tcp.t.test", 2);
  std::vector<const char*> d1{"t.test"};
  LocateRequest req = request(&d1, LDAP_LOCATE_UDP);
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  // This code comes with a list: the records that did arrive are returned and must be freed as
  // after a success.
  ASSERT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_TRUNCATED);
  List udp(raw);
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"h0.t.test", "h1.t.test"}));

  // Forgets the questions of the first call, so that asked[0] below is the first one of the second
  // call.
  ns_->clear_log();
  std::vector<const char*> d2{"t.test"};
  req = request(&d2, LDAP_LOCATE_UDP_THEN_TCP);
  req.service_key = "ldap";
  req.protocol = "tcp";
  // raw is overwritten here; the first list stays owned by `udp`.
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List tcp(raw);
  EXPECT_EQ(hosts(raw).size(), 3u);
  std::vector<std::string> asked = names_asked();
  // Guards the three indexes that follow.
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], "ldap.tcp.t.test");
  EXPECT_EQ(asked[1], "ldap.tcp.t.test/tcp");
  EXPECT_EQ(asked[2], "h0.t.test/txt/tcp");  // the rest of the pass stays on TCP
}

// A name server that sends an answer larger than a datagram may carry
// without setting the truncation bit: what arrives is cut, and is taken as
// a truncated answer (asked again over TCP, or its whole records used), not
// as damaged data that loses every server of the domain.
TEST_F(Locate, an_answer_longer_than_a_datagram_counts_as_truncated) {
  // The responder sends all of them in one datagram without the truncation bit, as truncate_udp is
  // not set for this name.
  constexpr unsigned kServers = 40;  // about 1,300 bytes of records
  for (unsigned i = 0; i < kServers; ++i)
    ns_->add("ldap.tcp.big.test", dnstest::srv(0, 0, 389, "host" + std::to_string(i) + ".big.test"));
  std::vector<const char*> d1{"big.test"};
  LocateRequest req = request(&d1, LDAP_LOCATE_UDP_THEN_TCP);
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List tcp(raw);
  EXPECT_EQ(hosts(raw).size(), kServers);
  std::vector<std::string> asked = names_asked();
  // The first question went out over UDP, and the cut answer led to the second over TCP.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], "ldap.tcp.big.test");
  EXPECT_EQ(asked[1], "ldap.tcp.big.test/tcp");

  std::vector<const char*> d2{"big.test"};
  req = request(&d2, LDAP_LOCATE_UDP);
  req.service_key = "ldap";
  req.protocol = "tcp";
  ASSERT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_TRUNCATED);
  List udp(raw);
  // How many whole records arrive depends on where the datagram is cut. With 512 bytes, for
  // example, header and question take 35 and each record 34 or 35, which leaves room for 13.
  EXPECT_GT(hosts(raw).size(), 0u);
  EXPECT_LT(hosts(raw).size(), kServers);
}

TEST_F(Locate, udp_time_out_moves_to_tcp) {
  ns_->add("ldap.tcp.slow.test", dnstest::srv(0, 0, 389, "h.slow.test"));
  // Only UDP is silent for this name; the same question over TCP is answered.
  ns_->drop_udp("ldap.tcp.slow.test");
  std::vector<const char*> d{"slow.test"};
  LocateRequest req = request(&d, LDAP_LOCATE_UDP_THEN_TCP);
  // The UDP wait has to run out before TCP is tried, so a short time-out keeps the case quick.
  req.timeout = 1;
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List list(raw);
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"h.slow.test"}));
}

TEST_F(Locate, a_slow_name_server_gets_one_deadline_for_the_whole_call) {
  // Every answer comes late but within the time of one question: asked one
  // after the other, nine questions would take far longer than the call's
  // time-out.
  for (int i = 0; i < 8; ++i) {
    // One SRV question and eight TXT questions: at 0.7 seconds each, about 6.3 seconds against a
    // time-out of 2.
    const std::string host = std::string("h").append(std::to_string(i)).append(".late.test");
    ns_->add("ldap.tcp.late.test", dnstest::srv(0, 0, 389, host));
    ns_->add(host, dnstest::txt({"ldaptype:master"}));
  }
  // The sleep holds up the responder's only thread, so even questions sent together are answered
  // one after the other.
  ns_->set_before([](const Query&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return std::vector<Extra>{};
  });
  struct Case {
    int transport;
  } cases[] = {{LDAP_LOCATE_UDP}, {LDAP_LOCATE_TCP}, {LDAP_LOCATE_UDP_THEN_TCP}};
  for (const Case& c : cases) {
    std::vector<const char*> d{"late.test"};
    LocateRequest req = request(&d, c.transport);
    req.service_key = "ldap";
    req.protocol = "tcp";
    ServerInfo* raw = nullptr;
    auto start = std::chrono::steady_clock::now();
    // The SRV answer arrives in time, yet no partial list is handed out when the deadline passes
    // among the host questions.
    EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_LOCATE_CONNECT_ERROR) << c.transport;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time-out of 2 seconds plus one second of slack for a busy machine.
    EXPECT_LT(took, req.timeout + 1.0) << c.transport;
    EXPECT_EQ(raw, nullptr);
    // Let the name server finish the answers still queued before the next case.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }
}

// All the extra packets arrive before the true one, so a locator that took the first packet to
// come would return evil.h.test or fail. The request uses UDP, where from_other really changes the
// source port.
TEST_F(Locate, foreign_and_broken_packets_before_the_answer_are_skipped) {
  ns_->add("ldap.tcp.h.test", dnstest::srv(0, 0, 389, "good.h.test"));
  ns_->set_before([](const Query& q) {
    std::vector<Extra> e;
    // The later TXT question about good.h.test gets no extras.
    if (q.name != "ldap.tcp.h.test") return e;
    // A perfect answer but for its content; the variants below each break one thing the locator
    // has to check.
    Bytes forged = dnstest::make_answer(q, {dnstest::srv(0, 0, 389, "evil.h.test")});
    Bytes wrong_id = forged;
    // Byte 1 is the low half of the id; flipping some of its bits always gives another id.
    wrong_id[1] ^= 0x5a;
    e.push_back({wrong_id, false});
    e.push_back({forged, true});  // right id, wrong source port
    // Seven bytes do not even fill the 12-byte header.
    e.push_back({Bytes(forged.begin(), forged.begin() + 7), false});  // short
    Query other = q;
    // Byte 12 is the length of the first label and byte 13 its first letter, so "ldap" turns into
    // "xdap".
    other.raw[13] = 'x';  // another question under the right id
    e.push_back({dnstest::make_answer(other, {dnstest::srv(0, 0, 389, "evil.h.test")}), false});
    Bytes query_echo = q.raw;  // a query, not an answer
    e.push_back({query_echo, false});
    return e;
  });
  std::vector<const char*> d{"h.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List list(raw);
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"good.h.test"}));
}

TEST_F(Locate, malformed_answers_give_invalid_data) {
  // Each replaces the answer for its domain; the packet is ours (id and
  // question) but its answer section cannot be read.
  ns_->set_override([](const Query& q) {
    Bytes b = dnstest::make_answer(q, {dnstest::srv(0, 0, 389, "x.bad.test")});
    // The SRV data is 18 bytes long and ends the packet: six of numbers and twelve for
    // "x.bad.test" in wire form (2 + 4 + 5 + 1).
    const std::size_t rd = b.size() - 18;  // start of the SRV data
    if (q.name == "ldap.tcp.loop.test") {  // target: a pointer to itself
      // The two top bits mark a pointer and the rest is the offset, here that of the pointer
      // itself. A reader that follows it without a limit never ends.
      b[rd + 6] = static_cast<std::uint8_t>(0xC0 | ((rd + 6) >> 8));
      b[rd + 7] = static_cast<std::uint8_t>(rd + 6);
    } else if (q.name == "ldap.tcp.long.test") {  // rdlength past the end
      // This is the high byte of the length field: 18 becomes 0x4012, or 16,402 bytes, far more
      // than the packet holds.
      b[rd - 2] = 0x40;
    } else if (q.name == "ldap.tcp.label.test") {  // label past the end
      // The first label now claims 60 bytes where only 11 are left.
      b[rd + 6] = 60;
    } else if (q.name == "ldap.tcp.count.test") {  // more records announced
      // The low byte of the answer count: five records announced and one present.
      b[7] = 5;
    } else {
      // Lets the zone answer for any other name.
      return Bytes{};
    }
    return b;
  });
  for (const char* dom : {"loop.test", "long.test", "label.test", "count.test"}) {
    SCOPED_TRACE(dom);
    std::vector<const char*> d{dom};
    LocateRequest req = request(&d);
    req.service_key = "ldap";
    req.protocol = "tcp";
    // A value that is not null, so that the check below proves the call itself clears the result
    // when it fails. It must never be followed or freed.
    ServerInfo* raw = reinterpret_cast<ServerInfo*>(1);
    EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_INVALID_DATA);
    EXPECT_EQ(raw, nullptr);
  }
}

TEST_F(Locate, a_name_server_that_closes_tcp_after_each_answer_is_asked_again) {
  for (int i = 0; i < 3; ++i) {
    const std::string host = std::string("h").append(std::to_string(i)).append(".close.test");
    ns_->add("ldap.tcp.close.test", dnstest::srv(0, 0, 389, host));
    ns_->add(host, dnstest::txt({"ldaptype:master"}));
  }
  // One record of three over UDP, so the second transport of the loop has a reason to move to TCP.
  ns_->truncate_udp("ldap.tcp.close.test", 1);
  // Each answer ends its connection, so the SRV question and the three TXT questions cannot share
  // one.
  ns_->close_tcp_after_answer(true);
  for (int transport : {LDAP_LOCATE_TCP, LDAP_LOCATE_UDP_THEN_TCP}) {
    SCOPED_TRACE(transport);
    std::vector<const char*> d{"close.test"};
    LocateRequest req = request(&d, transport);
    req.service_key = "ldap";
    req.protocol = "tcp";
    ServerInfo* raw = nullptr;
    ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
    List list(raw);
    EXPECT_EQ(hosts(raw).size(), 3u);
    // The 1 comes from "ldaptype:master", which shows that the TXT question of each host was
    // answered as well and not just the first question.
    for (const ServerInfo* r = raw; r; r = r->next) EXPECT_EQ(r->replica, 1) << r->host;
  }
}

TEST_F(Locate, server_hosts_with_characters_of_no_host_name_are_invalid_data) {
  // A host that would put another port or address into the host list that
  // ldap_init connects from than the record gives is passed over; an answer
  // left with no other host is invalid data. Internationalised names (UTF-8)
  // and bracketed IPv6 addresses of service URLs are hosts like any other.
  struct Case {
    const char* domain;
    std::vector<std::pair<std::string, dnstest::Rec>> recs;  // names relative to the domain
    // Where a domain has several records, their priorities 0, 1, 2 fix the order of the hosts in
    // this string.
    const char* want;  // the host list, or null for invalid data
  } cases[] = {
      {"srvport.test", {{"ldap.tcp", dnstest::srv(0, 0, 389, "h:25.srvport.test")}}, nullptr},
      {"srvv6.test", {{"ldap.tcp", dnstest::srv(0, 0, 389, "[::1]")}}, nullptr},
      {"cname.test", {{"ldap.tcp", dnstest::cname("a/b%c.cname.test")}}, nullptr},
      {"txt.test", {{"ldap.tcp", dnstest::txt({"0", "0", "389", "127.0.0.1:25."})}}, nullptr},
      {"txtat.test", {{"ldap.tcp", dnstest::txt({"0", "0", "389", "u@h\\x.txtat.test."})}}, nullptr},
      {"utf8.test", {{"ldap.tcp", dnstest::srv(0, 0, 389, "ldap-\xc3\xbc.utf8.test")}}, "ldap-\xc3\xbc.utf8.test:389"},
      {"mixed.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 389, "ldap1.mixed.test")},
        {"ldap.tcp", dnstest::srv(1, 0, 389, "ldap-\xc3\xbc.mixed.test")}},
       "ldap1.mixed.test:389 ldap-\xc3\xbc.mixed.test:389"},
      {"hostile.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 389, "h:25.hostile.test")},
        {"ldap.tcp", dnstest::srv(1, 0, 389, "ldap1.hostile.test")},
        {"ldap.tcp", dnstest::srv(2, 0, 389, "[::1]")}},
       "ldap1.hostile.test:389"},
      // A host's "service" URL may name an IPv6 address; it stays bracketed
      // so that the port after it is not read as part of it.
      {"url6.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 0, "h.url6.test")},
        {"h", dnstest::txt({"service:ldap://[2001:db8::1]:636/o=x"})}},
       "[2001:db8::1]:636"},
      // A URL naming a host that is refused: the record keeps the host its
      // SRV record gave.
      {"url.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 0, "h.url.test")},
        {"h", dnstest::txt({"service:ldap://evil%25@other.url.test/o=x"})}},
       "h.url.test:389"},
      {"urlzone.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 0, "h.urlzone.test")},
        {"h", dnstest::txt({"service:ldap://[fe80::1%25eth0]:25/"})}},
       "h.urlzone.test:389"},
      {"urltail.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 0, "h.urltail.test")},
        {"h", dnstest::txt({"service:ldap://[::1]evil.urltail.test:25/"})}},
       "h.urltail.test:389"},
      {"urlnot6.test",
       {{"ldap.tcp", dnstest::srv(0, 0, 0, "h.urlnot6.test")},
        {"h", dnstest::txt({"service:ldap://[other.test:25]/"})}},
       "h.urlnot6.test:389"},
  };
  // The URL cases give the SRV record port 0, so the port in the result shows whether the URL was
  // used: url6.test gets 636 from it. With a refused URL its port goes as well, so the 25 in
  // urlzone.test's URL is not seen and the list says h.urlzone.test:389.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    // "ldap.tcp" is the name of the server records and "h" that of a host's TXT record, both
    // completed with the domain.
    for (const auto& [name, rec] : c.recs) ns_->add(name + "." + c.domain, rec);
    std::vector<const char*> d{c.domain};
    LocateRequest req = request(&d);
    req.service_key = "ldap";
    req.protocol = "tcp";
    if (!c.want) {
      // Not null on purpose, to see that the failing call clears it.
      ServerInfo* raw = reinterpret_cast<ServerInfo*>(1);
      EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_INVALID_DATA);
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    // Checked through the string and not the list, because the string is where a stray colon,
    // blank or bracket would change the meaning.
    char* list = auto_server_locate(&req, 0);
    EXPECT_STREQ(list, c.want);
    std::free(list);
  }
}

TEST_F(Locate, next_name_server_when_the_first_finds_nothing) {
  // Has no records, so it answers each name with "does not exist". It must use the same port as
  // the shared server, since the locator knows a single port for all of them.
  dnstest::Responder empty({"127.0.0.2"}, ns_->port());
  ns_->add("ldap.tcp.two.test", dnstest::srv(0, 0, 389, "h.two.test"));
  const char* servers[] = {"127.0.0.2", "127.0.0.1", nullptr};
  std::vector<const char*> d{"two.test"};
  LocateRequest req = request(&d);
  req.nameserver_list = servers;
  req.service_key = "ldap";
  req.protocol = "tcp";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List list(raw);
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"h.two.test"}));
  // The first server was really asked, and just once: its plain "no such name" is taken as final
  // for that server.
  EXPECT_EQ(empty.log().size(), 1u);
}

// A name server that takes the questions (a UDP socket that is never read,
// a TCP listener that never accepts) and never answers.
class DeafNameServer {
 public:
  // Does not throw when a socket or bind fails; the case has to check ok() before it relies on the
  // silence.
  DeafNameServer(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    tcp_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes TCP connections for a listening socket by itself, so a client can
    // connect and send its question, and then waits for an answer that never comes.
    ok_ = udp_ >= 0 && tcp_ >= 0 && ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(tcp_, 8) == 0;
  }
  ~DeafNameServer() {
    // A socket that was never opened is still -1 and is left alone.
    if (udp_ >= 0) ::close(udp_);
    if (tcp_ >= 0) ::close(tcp_);
  }
  bool ok() const { return ok_; }

 private:
  int udp_ = -1, tcp_ = -1;
  bool ok_ = false;
};

TEST_F(Locate, a_name_server_that_never_answers_leaves_the_next_its_own_time) {
  // The first name server of the list is down: the call still finds the
  // servers the second one knows, within the time-out of each.
  DeafNameServer deaf("127.0.0.3", ns_->port());
  // Without its sockets bound, a refused connection could end the wait early and the case would no
  // longer test silence.
  ASSERT_TRUE(deaf.ok());
  ns_->add("ldap.tcp.deaf.test", dnstest::srv(0, 0, 389, "h.deaf.test"));
  const char* servers[] = {"127.0.0.3", "127.0.0.1", nullptr};
  // All three transports, since each has its own way of waiting in vain.
  for (int transport : {LDAP_LOCATE_UDP, LDAP_LOCATE_TCP, LDAP_LOCATE_UDP_THEN_TCP}) {
    SCOPED_TRACE(transport);
    std::vector<const char*> d{"deaf.test"};
    LocateRequest req = request(&d, transport);
    req.nameserver_list = servers;
    req.timeout = 1;
    req.service_key = "ldap";
    req.protocol = "tcp";
    ServerInfo* raw = nullptr;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    List list(raw);
    EXPECT_EQ(hosts(raw), (std::vector<std::string>{"h.deaf.test"}));
    // One second for each of the two name servers and one of slack: three in all.
    EXPECT_LT(took, 2 * req.timeout + 1.0);  // each name server's time at most
  }
}

TEST_F(Locate, a_name_that_cannot_be_asked_is_passed_over_at_once) {
  // A blank or a control character in a label: no answer could be taken as
  // the one to that question, so it is not asked, and the next domain is.
  ns_->add("ldap.tcp.fine.test", dnstest::srv(0, 0, 389, "h.fine.test"));
  // With a bad domain only that domain is lost and fine.test is still asked. In the last row the
  // blank is in the service, which is part of the name asked for every domain, so no question is
  // left and the call fails.
  struct Case {
    const char* service;
    const char* bad_domain;
    int rc;
    std::vector<std::string> hosts;
  } cases[] = {
      {"ldap", "sp ace.test", 0, {"h.fine.test"}},
      {"ldap", "tab\t.test", 0, {"h.fine.test"}},
      {"ldap", "line\n.test", 0, {"h.fine.test"}},
      {"ld ap", "other.test", LDAP_DNS_INVALID_DATA, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad_domain);
    std::vector<const char*> d{c.bad_domain, "fine.test"};
    LocateRequest req = request(&d);
    req.timeout = 1;
    req.service_key = c.service;
    req.protocol = "tcp";
    ServerInfo* raw = nullptr;
    EXPECT_EQ(ldap_server_locate(&req, &raw), c.rc);
    // raw is still null in the failing row; an empty List is fine with that and hosts() gives no
    // names.
    List list(raw);
    EXPECT_EQ(hosts(raw), c.hosts);
  }
}

// The null request takes its domain and name server from the registry text loaded here, and its
// service and protocol from the defaults.
TEST_F(Locate, default_request_reads_the_registry_and_asks_each_name_in_order) {
  win::registry_load_text(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]\n"
      "\"SearchList\"=\"\"\n\"Domain\"=\"order.test\"\n\"NameServer\"=\"127.0.0.1\"\n");
  // This name goes between service and protocol: "ldap.sales.tcp.order.test".
  ASSERT_EQ(ldap_set_default_domain("sales"), 0);
  ServerInfo* raw = nullptr;
  // No such name is in the zone yet, so each form is tried in turn and the full order shows up in
  // the log.
  EXPECT_EQ(ldap_server_locate(nullptr, &raw), LDAP_DNS_NO_SERVERS);
  EXPECT_EQ(raw, nullptr);
  // The forms without underscores come first, and within each style the name with "sales" comes
  // before the one without.
  std::vector<std::string> want{"ldap.sales.tcp.order.test", "ldap.tcp.order.test", "_ldap.sales._tcp.order.test",
                                "_ldap._tcp.order.test"};
  EXPECT_EQ(names_asked(), want);

  // Found under the name with the sarvik domain: the service says so.
  ns_->add("_ldap.sales._tcp.order.test", dnstest::srv(0, 0, 389, "h.order.test"));
  ASSERT_EQ(ldap_server_locate(nullptr, &raw), 0);
  List list(raw);
  // The field holds the part of the name before "._tcp", so a caller can tell which of the four
  // forms was found.
  EXPECT_STREQ(raw->service, "_ldap.sales");
}

// A damaged or incomplete setting fails the call as a whole: an empty entry between two commas is
// not skipped, nor is the blank after an address trimmed away.
TEST_F(Locate, registry_faults_fail_with_136) {
  struct Case {
    const char* text;
  } cases[] = {
      {""},  // no key
      {"\"Domain\"=\"a.test,,b.test\"\n\"NameServer\"=\"127.0.0.1\"\n"},
      {"\"Domain\"=\"a.test\"\n\"NameServer\"=\"127.0.0.1 \"\n"},
      {"\"Domain\"=\"\"\n\"NameServer\"=\"127.0.0.1\"\n"},
      {"\"Domain\"=\"a.test\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // The empty text stays without this heading, so the key itself does not exist in that row.
    if (!text.empty()) text = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]\n" + text;
    win::registry_load_text(text);
    // Neither list is set, so domains and name servers both have to come from the registry.
    LocateRequest req{};
    req.mode = LDAP_LOCATE_DNS_ONLY;
    req.sarvik_domain = "";
    ServerInfo* raw = nullptr;
    EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_CONF_FILE_ERROR_REG);
    EXPECT_EQ(raw, nullptr);
  }
}

// The filter keeps a server whose suffix is the filter DN or lies below it. "c=US" lies above it
// and goes, and so does a server that gives no suffix at all.
TEST_F(Locate, dn_filter_keeps_only_servers_under_it) {
  ns_->add("ldap.tcp.f.test", dnstest::srv(0, 0, 389, "deep.f.test"));
  ns_->add("ldap.tcp.f.test", dnstest::srv(0, 0, 389, "top.f.test"));
  ns_->add("ldap.tcp.f.test", dnstest::srv(0, 0, 389, "none.f.test"));
  // Still matches "o=Acme,c=US": neither letter case nor the blanks around a part count when names
  // are compared.
  ns_->add("deep.f.test", dnstest::txt({"service:ldap://deep.f.test/ou=x, O=ACME ,c=us"}));
  ns_->add("top.f.test", dnstest::txt({"service:ldap://top.f.test/c=US"}));
  std::vector<const char*> d{"f.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  req.dn_filter = "o=Acme,c=US";
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List list(raw);
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"deep.f.test"}));

  req.dn_filter = "o=Other,c=US";  // every server filtered out
  // Servers were found but none is left, which is reported as an error and not as an empty list.
  EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_NO_SERVERS);
}

// The second argument picks the kind of server: 0 lists those without ldaps and 1 those with it.
// The two never share a string.
TEST_F(Locate, auto_locate_lists_hosts_by_security) {
  // Neither this record nor the ldaps one gives a port, so each gets the default of its kind, 389
  // here and 636 there.
  ns_->add("ldap.tcp.auto.test", dnstest::srv(0, 0, 0, "plain.auto.test"));
  ns_->add("ldap.tcp.auto.test", dnstest::srv(1, 0, 1389, "other.auto.test"));
  ns_->add("ldap.tcp.auto.test", dnstest::srv(2, 0, 0, "secure.auto.test"));
  ns_->add("secure.auto.test", dnstest::txt({"service:ldaps://secure.auto.test"}));
  std::vector<const char*> d{"auto.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  char* plain = auto_server_locate(&req, 0);
  ASSERT_NE(plain, nullptr);
  // The ldaps server is left out, and the rest follow by priority with a blank between them.
  EXPECT_STREQ(plain, "plain.auto.test:389 other.auto.test:1389");
  // The string belongs to the caller and is released with free, not delete.
  std::free(plain);
  char* secure = auto_server_locate(&req, 1);
  ASSERT_NE(secure, nullptr);
  EXPECT_STREQ(secure, "secure.auto.test:636");
  std::free(secure);

  ns_->add("ldap.tcp.plainonly.test", dnstest::srv(0, 0, 389, "p.plainonly.test"));
  std::vector<const char*> d2{"plainonly.test"};
  req = request(&d2);
  req.service_key = "ldap";
  req.protocol = "tcp";
  // With no server of the wanted kind the result is null and not an empty string.
  EXPECT_EQ(auto_server_locate(&req, 1), nullptr);
}

TEST_F(Locate, auto_locate_brackets_ipv6_addresses_of_the_server_file) {
  // ldap_init reads a bare IPv6 address with ":port" behind it as another
  // address with the default port.
  const std::string path = ::testing::TempDir() + "locate_v6_" + std::to_string(getpid()) + ".conf";
  {
    std::ofstream f(path);
    // Each server line gives service, domain, host, priority, weight and port. An address may
    // stand with or without brackets and has them once in the result. Port 0 adds no port to the
    // string: fe80::3 comes out as "[fe80::3]".
    f << "0\nldap v6.test 2001:db8::1 0 0 1636\nldap v6.test [2001:db8::2] 1 0 389\n"
         "ldap v6.test fe80::3 2 0 0\nldap v6.test name.v6.test 3 0 389\n";
  }
  // The inner block has closed the stream by now, so the whole text is in the file before it is
  // read.
  std::vector<const char*> d{"v6.test"};
  LocateRequest req = request(&d);
  req.mode = LDAP_LOCATE_FILE_ONLY;
  req.config_file = path.c_str();
  req.service_key = "ldap";
  req.protocol = "tcp";
  char* list = auto_server_locate(&req, 0);
  // Removed before the assertions, so that a failure leaves no file behind.
  std::remove(path.c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list, "[2001:db8::1]:1636 [2001:db8::2]:389 [fe80::3] name.v6.test:389");
  std::free(list);
}

// In the default mode the choice is made for each domain: the file settles file.test, and only
// dnsonly.test, which it lacks, goes to DNS.
TEST_F(Locate, server_file_answers_before_dns) {
  std::string path = ::testing::TempDir() + "locate_file_" + std::to_string(getpid()) + ".conf";
  {
    std::ofstream f(path);
    f << "0\nldap file.test fromfile.file.test 0 0 1389\n";
  }
  // A different host than in the file, so the result shows which source was used.
  ns_->add("ldap.tcp.file.test", dnstest::srv(0, 0, 389, "fromdns.file.test"));
  ns_->add("ldap.tcp.dnsonly.test", dnstest::srv(0, 0, 389, "fromdns.dnsonly.test"));
  std::vector<const char*> d{"file.test", "dnsonly.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  req.config_file = path.c_str();
  req.mode = LDAP_LOCATE_DEFAULT;
  ServerInfo* raw = nullptr;
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List both(raw);
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"fromfile.file.test", "fromdns.dnsonly.test"}));

  ns_->clear_log();
  req.mode = LDAP_LOCATE_FILE_ONLY;
  req.nameserver_list = nullptr;  // never needed in this mode
  ASSERT_EQ(ldap_server_locate(&req, &raw), 0);
  List file_only(raw);
  // dnsonly.test is not in the file and is just missing from the result; one domain found is
  // enough for the call to succeed.
  EXPECT_EQ(hosts(raw), (std::vector<std::string>{"fromfile.file.test"}));
  EXPECT_TRUE(ns_->log().empty());

  // In this mode a file that cannot be opened is an error, as there is no other source to turn to.
  req.config_file = "/nonexistent/dir/none.conf";
  EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_CONF_FILE_ERROR);
  std::remove(path.c_str());
}

TEST_F(Locate, a_server_file_that_is_no_regular_file_is_refused_at_once) {
  // A FIFO nobody writes would hold the call for ever; a directory or a
  // device is no list of servers either.
  const std::string dir = ::testing::TempDir() + "locate_odd_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = dir + "/servers.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<const char*> d{"file.test"};
  LocateRequest req = request(&d);
  req.service_key = "ldap";
  req.protocol = "tcp";
  req.mode = LDAP_LOCATE_FILE_ONLY;
  req.nameserver_list = nullptr;
  // Opening the FIFO for reading would block until a writer came, and reading /dev/zero would
  // never reach an end, so each has to be turned down by its kind before its content is read.
  for (const std::string& path : {fifo, dir, std::string("/dev/zero")}) {
    req.config_file = path.c_str();
    ServerInfo* raw = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_DNS_CONF_FILE_ERROR) << path;
    // Shows that the refusal comes at once and not after some wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    EXPECT_EQ(raw, nullptr);
  }
  // rmdir takes only an empty directory, so the FIFO has to go first.
  unlink(fifo.c_str());
  rmdir(dir.c_str());
}

// Four threads look up four domains at the same time; a question, answer or list shared between
// calls would show up as the wrong host or as a second entry.
TEST_F(Locate, calls_on_several_threads_keep_their_own_state) {
  const char* doms[] = {"t1.test", "t2.test", "t3.test", "t4.test"};
  for (const char* d : doms) ns_->add(std::string("ldap.tcp.") + d, dnstest::srv(0, 0, 389, std::string("h.") + d));
  std::vector<std::thread> threads;
  // One counter for each thread, so no lock is needed; they are compared only after all the
  // threads have ended.
  std::vector<int> bad(4, 0);
  // The lambda takes i by value, because the loop changes it while the thread runs.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        const char* dl[] = {doms[i], nullptr};
        const char* sl[] = {"127.0.0.1", nullptr};
        LocateRequest req{};
        req.mode = LDAP_LOCATE_DNS_ONLY;
        req.sarvik_domain = "";
        req.service_key = "ldap";
        req.protocol = "tcp";
        req.nameserver_list = sl;
        req.domain_list = dl;
        // Threads 1 and 3 use TCP and 0 and 2 use UDP, so both ways run side by side.
        req.transport = i % 2 ? LDAP_LOCATE_TCP : LDAP_LOCATE_UDP;
        // Longer than elsewhere, as one responder thread answers all 80 calls in turn.
        req.timeout = 5;
        ServerInfo* raw = nullptr;
        // The order of the tests matters: raw is checked for null before its host is read.
        if (ldap_server_locate(&req, &raw) != 0 || !raw || std::string(raw->host) != std::string("h.") + doms[i] ||
            raw->next)
          ++bad[i];
        // Called after a wrong result too, so a failing round does not leak its list.
        ldap_server_free_list(raw);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

TEST_F(Locate, missing_result_pointer_and_unreachable_name_server) {
  // Nowhere to put the result: this is refused whatever the request says.
  EXPECT_EQ(ldap_server_locate(nullptr, nullptr), LDAP_LOCATE_PARAM_ERROR);
  // The .invalid domain is reserved and never resolves, so no address for the name server can be
  // found and no question is sent.
  const char* servers[] = {"no-such-host.invalid", nullptr};
  std::vector<const char*> d{"x.test"};
  LocateRequest req = request(&d);
  req.nameserver_list = servers;
  ServerInfo* raw = nullptr;
  EXPECT_EQ(ldap_server_locate(&req, &raw), LDAP_LOCATE_LOCAL_ERROR);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
