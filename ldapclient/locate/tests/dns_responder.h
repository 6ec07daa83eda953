// A small DNS name server for the tests: answers on loopback over UDP and
// TCP from a zone the test fills, logs every query, and lets a test send
// extra (hostile) packets before an answer or replace an answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dnstest {

using Bytes = std::vector<std::uint8_t>;

// Writes network byte order, high byte first, as DNS wants: put16(b, 0x1234) appends 0x12 and then
// 0x34. Bits above the low sixteen are dropped.
inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// Cuts the name at its dots, puts a length byte before each label and ends with a zero byte:
// "h.test" becomes 1 h 4 t e s t 0. A final dot adds nothing, as the loop ends once start reaches
// the size, and an empty name gives the zero byte alone. Names are never compressed.
inline Bytes encode_name(const std::string& name) {
  Bytes b;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    b.push_back(static_cast<std::uint8_t>(dot - start));
    b.insert(b.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  b.push_back(0);
  return b;
}

// The rdata is already in wire form; make_answer adds the owner, class, time to live and length
// around it.
struct Rec {
  std::uint16_t type;
  Bytes rdata;
};

// Six bytes of numbers, then the target name. The malformed-answer test counts on the target
// starting at byte 6 of the data.
inline Rec srv(unsigned prio, unsigned weight, unsigned port, const std::string& target) {
  Rec r{33, {}};
  put16(r.rdata, prio);
  put16(r.rdata, weight);
  put16(r.rdata, port);
  Bytes n = encode_name(target);
  r.rdata.insert(r.rdata.end(), n.begin(), n.end());
  return r;
}
// Each string goes behind a single length byte, so it must not be longer than 255 bytes.
inline Rec txt(const std::vector<std::string>& strings) {
  Rec r{16, {}};
  for (const std::string& s : strings) {
    r.rdata.push_back(static_cast<std::uint8_t>(s.size()));
    r.rdata.insert(r.rdata.end(), s.begin(), s.end());
  }
  return r;
}
inline Rec cname(const std::string& target) { return Rec{5, encode_name(target)}; }
inline Rec a_record() { return Rec{1, {127, 0, 0, 1}}; }

struct Query {
  std::string name;  // lower case, no final dot
  std::uint16_t type = 0;
  std::uint16_t id = 0;
  bool tcp = false;
  // The whole message as received, header included; make_answer copies the question out of it.
  Bytes raw;
};

// A whole answer to a query: header and question copied from the query.
inline Bytes make_answer(const Query& q, const std::vector<Rec>& recs, unsigned rcode = 0, bool tc = false) {
  Bytes b;
  put16(b, q.id);
  // 0x8180 marks a response with recursion desired and available; the low four bits carry rcode,
  // and 0x0200 is the truncation bit. An rcode of 3 without tc gives 0x8183.
  put16(b, 0x8180 | rcode | (tc ? 0x0200 : 0));
  put16(b, 1);
  put16(b, static_cast<unsigned>(recs.size()));
  put16(b, 0);
  put16(b, 0);
  // Takes all that follows the 12-byte header, so the query must hold at least that much and
  // should end with its question: the counts above announce no further sections of the query.
  b.insert(b.end(), q.raw.begin() + 12, q.raw.end());  // the question as asked
  for (const Rec& r : recs) {
    // 0xC00C is a compression pointer to offset 12, where the question's name begins right after
    // the header.
    put16(b, 0xC00C);  // owner: the question's name
    put16(b, r.type);
    put16(b, 1);
    // The time to live has 32 bits, written here as two halves: 0 and 60 make 60 seconds.
    put16(b, 0);
    put16(b, 60);
    put16(b, static_cast<unsigned>(r.rdata.size()));
    b.insert(b.end(), r.rdata.begin(), r.rdata.end());
  }
  return b;
}

// An extra packet sent before the answer; from_other sends it from another
// socket (another source port).
struct Extra {
  Bytes bytes;
  bool from_other = false;
};

// One thread runs serve() for all the sockets, while the test changes the zone and the hooks from
// its own thread; mu_ keeps the two apart. The sockets are bound before the constructor returns,
// so a query sent right after it waits in the kernel and is not lost.
class Responder {
 public:
  // Listens on each address (UDP and TCP) on one port; port 0 picks one.
  explicit Responder(const std::vector<std::string>& addresses, std::uint16_t port = 0) {
    // With port 0 the first bind picks a number which every other address and type must then get
    // too. One of them may find it taken, so all are closed and a new number is tried, up to 20
    // times. A port the caller chose is tried once.
    for (int attempt = 0; attempt < 20 && fds_.empty(); ++attempt) {
      std::uint16_t p = port;
      std::vector<int> opened;
      bool ok = true;
      for (const std::string& a : addresses) {
        for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
          int fd = bind_socket(a, type, &p);
          if (fd < 0) {
            ok = false;
            break;
          }
          opened.push_back(fd);
        }
        if (!ok) break;
      }
      if (!ok) {
        for (int fd : opened) ::close(fd);
        if (port) break;
        continue;
      }
      fds_ = opened;
      port_ = p;
    }
    if (fds_.empty()) throw std::runtime_error("no port for the test name server");
    // Not bound here, so the first send gives it a port of its own, different from the one the
    // client asked.
    other_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { serve(); });
  }
  ~Responder() {
    // The thread sits in a poll without time-out; this byte wakes it. The sockets are closed only
    // after the join, so the thread never polls a descriptor that is already closed.
    char c = 0;
    (void)!::write(stop_[1], &c, 1);
    thread_.join();
    for (int fd : fds_) ::close(fd);
    ::close(other_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::uint16_t port() const { return port_; }

  void add(const std::string& name, const Rec& r) {
    std::lock_guard<std::mutex> l(mu_);
    // Records under one name add up, and an answer gives them in the order they were added.
    zone_[lower(name)].push_back(r);
  }
  // Over UDP, answers for `name` keep only the first `keep` records and set
  // the truncation bit.
  void truncate_udp(const std::string& name, std::size_t keep) {
    std::lock_guard<std::mutex> l(mu_);
    // Takes effect only when more than `keep` records match the type asked for.
    truncate_[lower(name)] = keep;
  }
  // Over UDP, queries for `name` get no answer at all.
  void drop_udp(const std::string& name) {
    std::lock_guard<std::mutex> l(mu_);
    drop_.push_back(lower(name));
  }
  // Over TCP, close the connection after each answer (as a name server may).
  void close_tcp_after_answer(bool on) { close_tcp_ = on; }
  // Packets sent before each answer.
  void set_before(std::function<std::vector<Extra>(const Query&)> f) {
    std::lock_guard<std::mutex> l(mu_);
    // The function runs on the serving thread with mu_ held, so it must not call add, log or
    // another method that locks. If it sleeps, all other queries wait. A null function removes the
    // hook.
    before_ = std::move(f);
  }
  // Replaces the answer when it returns a non-empty packet.
  void set_override(std::function<Bytes(const Query&)> f) {
    std::lock_guard<std::mutex> l(mu_);
    override_ = std::move(f);
  }
  std::vector<Query> log() {
    std::lock_guard<std::mutex> l(mu_);
    return log_;
  }
  void clear_log() {
    std::lock_guard<std::mutex> l(mu_);
    log_.clear();
  }

 private:
  // Applied to names stored and names asked alike, so look-ups ignore case and one final dot.
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }

  // *port is read and written: 0 asks the kernel for a port, and the number really bound is stored
  // back, so that the next call binds the same one.
  static int bind_socket(const std::string& addr, int type, std::uint16_t* port) {
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets the listener bind although old connections on that port are still in TIME_WAIT.
    if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(*port);
    inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
      ::close(fd);
      return -1;
    }
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
  }

  static bool parse_query(const Bytes& raw, Query* q) {
    // The shortest query: 12 bytes of header, the zero byte of an empty name, two of type and two
    // of class.
    if (raw.size() < 17) return false;
    q->raw = raw;
    q->id = static_cast<std::uint16_t>((raw[0] << 8) | raw[1]);
    std::size_t off = 12;
    std::string name;
    // Reads plain labels only; a compression pointer is not followed.
    while (off < raw.size() && raw[off]) {
      std::size_t n = raw[off++];
      if (off + n > raw.size()) return false;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(&raw[off]), n);
      off += n;
    }
    // off stands on the name's zero byte; type and class need four more bytes.
    if (off + 5 > raw.size()) return false;
    q->name = lower(name);
    q->type = static_cast<std::uint16_t>((raw[off + 1] << 8) | raw[off + 2]);
    return true;
  }

  // The packets to send for one query: extras, then the answer (if any).
  std::vector<Extra> respond(const Query& q) {
    std::lock_guard<std::mutex> l(mu_);
    // Logged before the drop check, so a test also sees the queries that got no answer.
    log_.push_back(q);
    std::vector<Extra> out;
    if (before_) out = before_(q);
    if (!q.tcp && std::find(drop_.begin(), drop_.end(), q.name) != drop_.end()) return out;
    Bytes answer;
    if (override_) answer = override_(q);
    // An empty packet from the override means the zone answers as usual.
    if (answer.empty()) {
      auto it = zone_.find(q.name);
      if (it == zone_.end()) {
        // Code 3 says that the name does not exist. A name that has only records of other types
        // gets code 0 and an empty answer instead.
        answer = make_answer(q, {}, 3);
      } else {
        std::vector<Rec> recs;
        // Type 255 asks for records of every type.
        for (const Rec& r : it->second)
          if (q.type == 255 || r.type == q.type) recs.push_back(r);
        bool tc = false;
        auto t = truncate_.find(q.name);
        if (!q.tcp && t != truncate_.end() && recs.size() > t->second) {
          recs.resize(t->second);
          tc = true;
        }
        answer = make_answer(q, recs, 0, tc);
      }
    }
    out.push_back(Extra{answer, false});
    return out;
  }

  void serve() {
    std::vector<int> clients;
    // The poll set is built anew each round, as clients come and go. Its order is fixed: the stop
    // pipe, then the listening sockets, then the clients; is_client below is worked out from the
    // index alone.
    for (;;) {
      std::vector<pollfd> pfds;
      pfds.push_back({stop_[0], POLLIN, 0});
      for (int fd : fds_) pfds.push_back({fd, POLLIN, 0});
      for (int fd : clients) pfds.push_back({fd, POLLIN, 0});
      if (::poll(pfds.data(), pfds.size(), -1) < 0) continue;
      if (pfds[0].revents) break;
      for (std::size_t i = 1; i < pfds.size(); ++i) {
        if (!pfds[i].revents) continue;
        int fd = pfds[i].fd;
        bool is_client = i > fds_.size();
        int type = 0;
        socklen_t tl = sizeof type;
        // fds_ mixes UDP sockets and TCP listeners; the socket type tells whether to receive or to
        // accept.
        getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tl);
        if (!is_client && type == SOCK_STREAM) {
          int c = ::accept(fd, nullptr, nullptr);
          if (c >= 0) clients.push_back(c);
        } else if (!is_client) {
          Bytes buf(4096);
          sockaddr_in from{};
          socklen_t fl = sizeof from;
          ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
          if (n <= 0) continue;
          buf.resize(static_cast<std::size_t>(n));
          Query q;
          if (!parse_query(buf, &q)) continue;
          for (const Extra& e : respond(q))
            ::sendto(e.from_other ? other_ : fd, e.bytes.data(), e.bytes.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), fl);
        } else {
          std::uint8_t lb[2];
          // Over TCP each message follows a two-byte length. A failed read here is also the normal
          // end of a connection the client has closed.
          if (!read_all(fd, lb, 2)) {
            ::close(fd);
            clients.erase(std::find(clients.begin(), clients.end(), fd));
            continue;
          }
          Bytes buf(static_cast<std::size_t>((lb[0] << 8) | lb[1]));
          Query q;
          if (!read_all(fd, buf.data(), buf.size()) || !(q.tcp = true, parse_query(buf, &q))) {
            ::close(fd);
            clients.erase(std::find(clients.begin(), clients.end(), fd));
            continue;
          }
          q.tcp = true;
          for (const Extra& e : respond(q)) {
            Bytes m;
            // Each extra goes out as a message of its own with its own length; from_other plays no
            // part on TCP.
            put16(m, static_cast<unsigned>(e.bytes.size()));
            m.insert(m.end(), e.bytes.begin(), e.bytes.end());
            (void)!::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
          }
          if (close_tcp_) {
            ::close(fd);
            clients.erase(std::find(clients.begin(), clients.end(), fd));
          }
        }
      }
    }
    for (int c : clients) ::close(c);
  }

  // False when the peer closes or the read fails before n bytes have come; n of 0 succeeds without
  // reading.
  static bool read_all(int fd, std::uint8_t* p, std::size_t n) {
    while (n) {
      ssize_t r = ::recv(fd, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  std::vector<int> fds_;
  // Atomic because serve() reads it without holding mu_.
  std::atomic<bool> close_tcp_{false};
  int other_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards the members below it, which the test thread and the serving thread both use.
  std::mutex mu_;
  std::map<std::string, std::vector<Rec>> zone_;
  std::map<std::string, std::size_t> truncate_;
  std::vector<std::string> drop_;
  std::function<std::vector<Extra>(const Query&)> before_;
  std::function<Bytes(const Query&)> override_;
  std::vector<Query> log_;
};

}  // namespace dnstest
