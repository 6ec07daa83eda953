// The server's side of TLS for the tests that play a hostile or odd LDAP
// server: certificates made in the process with OpenSSL (any validity, any
// extension, any signing digest), and a TLS LDAP peer on loopback that
// presents the chain it is given with the protocol versions and ciphers it
// is given, answers a bind with success and a search with its script.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scripted_server.h"
#include "loopback_listener.h"

namespace testtlspeer {

// A key and its certificate; owns both.
struct Issued {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  Issued() = default;
  Issued(const Issued&) = delete;
  Issued& operator=(const Issued&) = delete;
  Issued(Issued&& o) noexcept : key(o.key), cert(o.cert) {
    o.key = nullptr;
    o.cert = nullptr;
  }
  Issued& operator=(Issued&& o) noexcept {
    std::swap(key, o.key);
    std::swap(cert, o.cert);
    return *this;
  }
  ~Issued() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

struct CertSpec {
  std::string cn;  // may hold a NUL
  std::vector<std::string> ext;  // "name=value" as in an openssl extension file
  long not_before = -3600;       // seconds from now
  long not_after = 86400;
  const char* digest = "SHA256";
};

// A new EC key and a certificate for it, signed by issuer (self-signed when
// issuer is null).
inline Issued issue(const CertSpec& s, const Issued* issuer) {
  static std::atomic<long> serial{1};
  Issued out;
  out.key = EVP_EC_gen("P-256");
  X509* x = out.cert = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), s.not_before);
  X509_gmtime_adj(X509_getm_notAfter(x), s.not_after);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(s.cn.data()),
                             static_cast<int>(s.cn.size()), -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer->cert : x));
  X509_set_pubkey(x, out.key);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer->cert : x, x, nullptr, nullptr, 0);
  for (const std::string& e : s.ext) {
    std::size_t eq = e.find('=');
    X509_EXTENSION* ext = X509V3_EXT_nconf(nullptr, &ctx, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str());
    if (ext) X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, issuer ? issuer->key : out.key, EVP_get_digestbyname(s.digest));
  return out;
}

inline bool write_pem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = PEM_write_X509(f, cert) == 1;
  return std::fclose(f) == 0 && ok;
}

struct ServerSpec {
  const Issued* leaf = nullptr;
  std::vector<const Issued*> chain;  // sent after the leaf
  int version = 0;                   // TLS version the server speaks only; 0: any
  std::string ciphers;               // TLS 1.2 and older suites; empty: the default
  // Takes over the answers when set, with the connection's TLS at hand;
  // false ends the connection.
  std::function<bool(SSL*, const testpeer::Request&)> on_request = nullptr;
};

// Answers one TLS connection after another until it is destroyed. The
// script gets each request and the connection's writer; without a script a
// bind is answered with success and anything else ends the connection.
class TlsPeerServer {
 public:
  using Script = std::function<void(const testpeer::Request&, const std::function<void(const std::string&)>&)>;

  explicit TlsPeerServer(const ServerSpec& spec, Script script = nullptr)
      : script_(std::move(script)), on_request_(spec.on_request) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    // The server presents whatever it is asked to: the client decides.
    SSL_CTX_set_security_level(ctx_, 0);
    SSL_CTX_use_certificate(ctx_, spec.leaf->cert);
    for (const Issued* c : spec.chain) SSL_CTX_add1_chain_cert(ctx_, c->cert);
    SSL_CTX_use_PrivateKey(ctx_, spec.leaf->key);
    if (spec.version) {
      SSL_CTX_set_min_proto_version(ctx_, spec.version);
      SSL_CTX_set_max_proto_version(ctx_, spec.version);
    }
    if (!spec.ciphers.empty()) SSL_CTX_set_cipher_list(ctx_, spec.ciphers.c_str());
    listen_fd_ = testpeer::listen_on_loopback(8, &port_);
    thread_ = std::thread([this] { run(); });
  }
  ~TlsPeerServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
    SSL_CTX_free(ctx_);
  }
  TlsPeerServer(const TlsPeerServer&) = delete;
  TlsPeerServer& operator=(const TlsPeerServer&) = delete;

  int port() const { return port_; }
  // Handshakes completed and requests read, over all connections.
  int handshakes() const { return handshakes_.load(); }
  int requests() const { return requests_.load(); }

 private:
  static bool read_exact(SSL* ssl, char* p, std::size_t n) {
    while (n) {
      int r = SSL_read(ssl, p, static_cast<int>(n));
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  void serve(SSL* ssl) {
    if (SSL_accept(ssl) != 1) return;
    ++handshakes_;
    auto reply = [ssl](const std::string& pdu) { SSL_write(ssl, pdu.data(), static_cast<int>(pdu.size())); };
    for (;;) {
      unsigned char head[2];
      if (!read_exact(ssl, reinterpret_cast<char*>(head), 2)) return;
      std::size_t len = head[1];
      if (len & 0x80) {
        unsigned char l[4];
        std::size_t k = len & 0x7F;
        if (k > sizeof(l) || !read_exact(ssl, reinterpret_cast<char*>(l), k)) return;
        len = 0;
        for (std::size_t i = 0; i < k; ++i) len = (len << 8) | l[i];
      }
      if (len < 3 || len > (1u << 20)) return;
      std::string body(len, '\0');
      if (!read_exact(ssl, body.data(), len)) return;
      std::size_t p = 1;
      std::size_t ilen = static_cast<unsigned char>(body[p++]);
      int id = 0;
      for (std::size_t i = 0; i < ilen && p + i < len; ++i) id = (id << 8) | static_cast<unsigned char>(body[p + i]);
      p += ilen;
      if (p >= len) return;
      ++requests_;
      testpeer::Request req{id, static_cast<unsigned char>(body[p]), body};
      if (on_request_) {
        if (!on_request_(ssl, req)) return;
      } else if (script_) {
        script_(req, reply);
      } else if (req.op == 0x60) {
        reply(testpeer::done(id, 0, "", "", 0x61));
      } else {
        return;
      }
    }
  }
  void run() {
    while (!stop_) {
      pollfd pf{listen_fd_, POLLIN, 0};
      if (poll(&pf, 1, 50) <= 0) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      // A client that stops halfway must not hold the server for ever.
      timeval tv{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      serve(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
      close(fd);
    }
  }

  Script script_;
  std::function<bool(SSL*, const testpeer::Request&)> on_request_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace testtlspeer
