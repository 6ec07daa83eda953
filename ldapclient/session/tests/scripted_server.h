// A scripted LDAP peer on loopback for the tests: it reads request PDUs and
// answers each with the PDUs its script gives for that request.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ber/BerElement.h"
#include "ber/fber_encode.h"
#include "loopback_listener.h"

namespace testpeer {

// PDU builders.
inline std::string take(BerElement* ber) {
  // Copies the encoded bytes, from the start of the buffer to the write position, before the
  // element is freed, so the string outlives it.
  std::string s(ber->ber_buf, ber->ber_ptr);
  fber_free(ber);
  return s;
}
inline std::string entry(int id, const std::string& dn) {
  BerElement* ber = fber_alloc();
  // After the id, `t` gives the tag for the next brace, so 0x64 replaces the plain sequence tag.
  // Inside are the name and a list of one attribute, cn, whose value set holds the single string
  // "value".
  fber_printf_raw(ber, "{it{s{{s[s]}}}}", static_cast<long>(id), 0x64ul, dn.c_str(), "cn", "value");
  return take(ber);
}
inline std::string reference(int id, const std::string& url) {
  BerElement* ber = fber_alloc();
  fber_printf_raw(ber, "{it{s}}", static_cast<long>(id), 0x73ul, url.c_str());
  return take(ber);
}
inline std::string done(int id, int code, const std::string& matched = "", const std::string& text = "",
                        int tag = 0x65) {
  BerElement* ber = fber_alloc();
  // The code goes out as an enumerated value, followed by the matched name and the text, both
  // present even when empty. The default tag 0x65 ends a search; a script answering a bind passes
  // 0x61.
  fber_printf_raw(ber, "{it{ess}}", static_cast<long>(id), static_cast<unsigned long>(tag), static_cast<long>(code),
                  matched.c_str(), text.c_str());
  return take(ber);
}

struct Request {
  int id;
  int op;            // protocol-operation tag
  std::string body;  // the PDU's contents, after its outer tag and length
};

class ScriptedServer {
 public:
  using Script = std::function<void(const Request&, ScriptedServer&)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    // Listening starts before the thread does, so port() is valid and a client can connect as soon
    // as the constructor returns.
    listen_fd_ = testpeer::listen_on_loopback(4, &port_);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  int port() const { return port_; }
  void send(const std::string& bytes) {
    // Held for the whole loop, because one send may take several partial writes and PDUs from two
    // threads must not mix.
    std::lock_guard<std::mutex> g(write_mutex_);
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(conn_fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  void hang_up() {
    // Shuts the connection down but leaves the descriptor open: run() still reads from it, sees
    // the end of the stream, and closes it there.
    shutdown(conn_fd_, SHUT_RDWR);
  }
  int requests() const { return requests_.load(); }

 private:
  bool read_exact(char* p, std::size_t n) {
    while (n) {
      pollfd pf{conn_fd_, POLLIN, 0};
      if (poll(&pf, 1, 50) <= 0) {
        // The 50 ms poll timeout is what lets the destructor's join finish while the client is
        // idle.
        if (stop_) return false;
        continue;
      }
      ssize_t r = read(conn_fd_, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  void run() {
    pollfd pf{listen_fd_, POLLIN, 0};
    while (!stop_ && poll(&pf, 1, 50) <= 0) {
    }
    if (stop_) return;
    conn_fd_ = accept(listen_fd_, nullptr, nullptr);
    for (;;) {
      unsigned char head[2];
      if (!read_exact(reinterpret_cast<char*>(head), 2)) break;
      std::size_t len = head[1];
      if (len & 0x80) {
        unsigned char l[4];
        std::size_t k = len & 0x7F;
        if (!read_exact(reinterpret_cast<char*>(l), k)) break;
        len = 0;
        // Long form, most significant byte first: length bytes 01 2C give 1, then 1 * 256 + 44 =
        // 300.
        for (std::size_t i = 0; i < k; ++i) len = (len << 8) | l[i];
      }
      std::string body(len, '\0');
      if (!read_exact(body.data(), len)) break;
      // INTEGER message id, then the operation's tag.
      std::size_t p = 1;
      // Index 0 is the INTEGER tag. For a body starting 02 01 05 63, ilen is 1, id becomes 5, and
      // p ends at 3, on the operation tag 0x63.
      std::size_t ilen = static_cast<unsigned char>(body[p++]);
      int id = 0;
      for (std::size_t i = 0; i < ilen; ++i) id = (id << 8) | static_cast<unsigned char>(body[p + i]);
      p += ilen;
      ++requests_;
      // Runs on the server thread, so no further request is read until the script returns. The
      // count is raised first, so requests() already includes this one.
      script_(Request{id, static_cast<unsigned char>(body[p]), body}, *this);
    }
    close(conn_fd_);
  }

  Script script_;
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex write_mutex_;
  std::thread thread_;
};

}  // namespace testpeer
