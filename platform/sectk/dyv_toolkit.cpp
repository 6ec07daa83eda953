// The security toolkit over OpenSSL 3: environments (key database, password
// or stash, FIPS, session cache), secure sockets doing real TLS with the
// peer's certificate checked against the key database's CA certificates and
// the peer's host name, and the client's socket callbacks underneath.
#include "dyvkit.h"


#include <dirent.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define DYV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum Kind { kEnv = 0x454e5631, kSoc = 0x534f4331 };

// Largest key database file and stash file read: far above any real one.
constexpr std::size_t kKeyFileMax = 1u << 20;
constexpr std::size_t kStashMax = 4096;

// True when another user could have put in place what `st` describes: it is
// neither this user's nor root's, or anyone may write it. A key database
// holds the CAs every peer is checked against, so whoever can write it can
// add a CA of their own and pass for any server.
bool others_could_write(const struct stat& st) {
  return (st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) != 0;
}

// Reads a key database or stash file whole into *out: 0, or an errno value.
// The file is opened without blocking and must be a regular file no larger
// than max_bytes, so a FIFO or device in its place fails at once, and one
// another user could have written is refused (EPERM). A private file (the
// stash) is opened without following a final link and must be the user's
// own, with no access for group or others (EPERM otherwise).
int read_key_file(const char* path, std::size_t max_bytes, bool private_file, std::string* out) {
  out->clear();
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (private_file ? O_NOFOLLOW : 0);
  int fd;
  do fd = ::open(path, flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = fstat(fd, &st) != 0 ? errno : 0;
  if (rc == 0 && !S_ISREG(st.st_mode)) rc = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (rc == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) rc = EFBIG;
  if (rc == 0 && others_could_write(st)) rc = EPERM;
  if (rc == 0 && private_file && (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)) rc = EPERM;
  char buf[4096];
  while (rc == 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) rc = errno;
      break;
    }
    // The file may have grown since it was checked.
    if (out->size() + static_cast<std::size_t>(n) > max_bytes) rc = EFBIG;
    else out->append(buf, static_cast<std::size_t>(n));
  }
  OPENSSL_cleanse(buf, sizeof buf);
  ::close(fd);
  if (rc != 0) {
    OPENSSL_cleanse(out->data(), out->size());
    out->clear();
  }
  return rc;
}

// Codes of this toolkit.
enum {
  kInvalidHandle = 1,
  kInternal = 3,
  kNoMemory = 4,
  kInvalidState = 5,
  kLabelNotFound = 6,
  kCertValidation = 8,
  kKeyfileIo = 102,
  kKeyfileFormat = 103,
  kNoPasswordNorStash = 201,
  kKeyringOpen = 202,
  kNoCiphers = 402,
  kBadKeyfilePassword = 408,
  kSocketClosed = 420,
  kPkcs11NotLoaded = 429,
  kInvalidAttribute = 701,
  kInvalidEnum = 703,
};

struct KeyPair {
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  EVP_PKEY* key = nullptr;
};

struct Obj {
  int kind;
  std::map<int, std::string> bufs;
  std::map<int, int> enums;
  std::map<int, int> nums;
};

struct Env : Obj {
  DyvIoCallback io{};
  bool io_set = false;
  bool ready = false;
  SSL_CTX* ctx = nullptr;
  OSSL_LIB_CTX* libctx = nullptr;
  OSSL_PROVIDER* fips = nullptr;
  OSSL_PROVIDER* base = nullptr;
  std::map<std::string, KeyPair> pairs;  // by label
  // The ciphers read as 207 on the environment, made once at init: the
  // environment is shared by every handle, and handles on other threads
  // read it at any time, so nothing after init may rewrite it.
  std::string cipher_text;
  std::mutex sess_lock;
  // Resumable sessions by peer, each with the serial of its arrival.
  struct KeptSession {
    SSL_SESSION* session = nullptr;
    std::uint64_t serial = 0;
  };
  std::map<std::string, KeptSession> sessions;
  std::uint64_t session_serial = 0;
};

struct Soc : Obj {
  Env* env = nullptr;
  SSL* ssl = nullptr;
  int fd = -1;
  char mode[4] = {0, 0, 0, 0};
  std::string peer_key;
  std::string cipher;
  std::vector<std::string> cert_values;
  std::vector<DyvCertDataElem> cert_elems;
};

Obj* as_obj(dyv_handle h) {
  auto* o = static_cast<Obj*>(h);
  if (!o || (o->kind != kEnv && o->kind != kSoc)) return nullptr;
  return o;
}
Env* as_env(dyv_handle h) {
  Obj* o = as_obj(h);
  return o && o->kind == kEnv ? static_cast<Env*>(o) : nullptr;
}
Soc* as_soc(dyv_handle h) {
  Obj* o = as_obj(h);
  return o && o->kind == kSoc ? static_cast<Soc*>(o) : nullptr;
}

const char* find_buf(const Obj* o, int id) {
  auto it = o->bufs.find(id);
  return it == o->bufs.end() ? nullptr : it->second.c_str();
}
int find_enum(const Obj* o, int id, int dflt) {
  auto it = o->enums.find(id);
  return it == o->enums.end() ? dflt : it->second;
}

void free_pair(KeyPair& p) {
  X509_free(p.cert);
  if (p.chain) sk_X509_pop_free(p.chain, X509_free);
  EVP_PKEY_free(p.key);
  p = KeyPair{};
}

void free_env_state(Env* e) {
  for (auto& [label, p] : e->pairs) free_pair(p);
  e->pairs.clear();
  for (auto& [k, s] : e->sessions) SSL_SESSION_free(s.session);
  e->sessions.clear();
  SSL_CTX_free(e->ctx);
  e->ctx = nullptr;
  if (e->fips) OSSL_PROVIDER_unload(e->fips);
  if (e->base) OSSL_PROVIDER_unload(e->base);
  e->fips = e->base = nullptr;
  OSSL_LIB_CTX_free(e->libctx);
  e->libctx = nullptr;
  e->ready = false;
}

// ---- key database -----------------------------------------------------------

struct Password {
  std::string text;
  bool have = false;
};

int pem_password(char* buf, int size, int, void* u) {
  auto* pw = static_cast<Password*>(u);
  if (!pw->have) return -1;
  int n = static_cast<int>(pw->text.size());
  if (n > size) n = size;
  std::memcpy(buf, pw->text.data(), static_cast<std::size_t>(n));
  return n;
}

bool ends_with(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string subject_cn(X509* cert) {
  char cn[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof(cn));
  return cn;
}

// True when the text holds a password-protected private key (PKCS#8 or the
// older PEM encryption header).
bool holds_encrypted_key(const std::string& text) {
  return text.find("BEGIN ENCRYPTED PRIVATE KEY") != std::string::npos ||
         text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

// True when the text holds a private key block of any kind.
bool holds_private_key(const std::string& text) { return text.find("PRIVATE KEY-----") != std::string::npos; }

// Reads every certificate and at most one private key of a PEM file. A key
// that needs a password it does not have, or whose password is wrong, is a
// key-database failure, and so is a key block that cannot be read: the
// client would go on without the certificate it was given. The file is
// read as any file named from outside: a FIFO or device in its place is
// refused, and so is one past the size of any real key database.
int read_pem(Env* e, const std::string& path, Password* pw, std::vector<X509*>* certs, EVP_PKEY** key) {
  std::string text;
  if (read_key_file(path.c_str(), kKeyFileMax, false, &text) != 0) return kKeyringOpen;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!bio) return kKeyringOpen;
  while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs->push_back(c);
  ERR_clear_error();
  int rc = certs->empty() && !key ? kKeyfileFormat : 0;
  if (key) {
    BIO_reset(bio);
    *key = PEM_read_bio_PrivateKey_ex(bio, nullptr, pem_password, pw, e->libctx, nullptr);
    if (!*key && holds_encrypted_key(text)) rc = pw->have ? kBadKeyfilePassword : kNoPasswordNorStash;
    else if (!*key && holds_private_key(text)) rc = kKeyfileFormat;
    ERR_clear_error();
  }
  BIO_free(bio);
  return rc;
}

// Makes a key pair of a key and the certificates read with it: the one that
// matches the key first, the rest as its chain. Takes the key and the
// certificates, also on failure.
int add_pair(Env* e, const std::string& label, std::vector<X509*>& certs, EVP_PKEY* key) {
  KeyPair p;
  p.key = key;
  p.chain = sk_X509_new_null();
  for (X509* c : certs) {
    if (!p.cert && X509_check_private_key(c, key)) p.cert = c;
    else sk_X509_push(p.chain, c);
  }
  certs.clear();
  if (!p.cert) {
    free_pair(p);
    return kKeyfileFormat;
  }
  free_pair(e->pairs[label]);
  e->pairs[label] = p;
  return 0;
}

// The key database: a directory, where every "*.crt" file holds trusted CA
// certificates and every "<label>.pem" a key pair (certificate, chain and
// private key), or one PEM file whose certificates are trusted and whose
// private key, when it has one, makes the pair labelled by its certificate's
// common name. A key database with no certificate to trust is refused: every
// peer is checked, so no handshake could ever succeed with it, and taking it
// would report a set-up that cannot work (empty, or not PEM at all) as done.
int load_keyring(Env* e, X509_STORE* store, Password* pw) {
  const char* kdb = find_buf(e, DYV_KEYRING_FILE);
  if (!kdb || !*kdb) return kKeyringOpen;
  struct stat st {};
  if (stat(kdb, &st) != 0) return kKeyringOpen;
  if (S_ISDIR(st.st_mode)) {
    // Anyone who may add a name here may add a CA.
    if (others_could_write(st)) return kKeyringOpen;
    DIR* d = opendir(kdb);
    if (!d) return kKeyringOpen;
    std::vector<std::string> names;
    while (dirent* ent = readdir(d)) names.emplace_back(ent->d_name);
    closedir(d);
    std::size_t trusted = 0;
    for (const std::string& name : names) {
      std::string path = std::string(kdb) + "/" + name;
      if (ends_with(name, ".crt")) {
        std::vector<X509*> certs;
        int rc = read_pem(e, path, pw, &certs, nullptr);
        trusted += certs.size();
        for (X509* c : certs) {
          X509_STORE_add_cert(store, c);
          X509_free(c);
        }
        if (rc) return rc;
      } else if (ends_with(name, ".pem")) {
        std::vector<X509*> certs;
        EVP_PKEY* key = nullptr;
        int rc = read_pem(e, path, pw, &certs, &key);
        if (rc == 0 && !key) rc = kKeyfileFormat;
        if (rc == 0) rc = add_pair(e, name.substr(0, name.size() - 4), certs, key);  // takes the key
        else EVP_PKEY_free(key);
        for (X509* c : certs) X509_free(c);
        if (rc) return rc;
      }
    }
    return trusted ? 0 : kKeyfileFormat;
  }
  std::vector<X509*> certs;
  EVP_PKEY* key = nullptr;
  int rc = read_pem(e, kdb, pw, &certs, &key);
  if (rc == 0 && certs.empty()) rc = kKeyfileFormat;
  if (rc) {
    for (X509* c : certs) X509_free(c);
    EVP_PKEY_free(key);
    return rc;
  }
  for (X509* c : certs) X509_STORE_add_cert(store, c);
  if (key) {
    std::string label;
    for (X509* c : certs)
      if (X509_check_private_key(c, key)) label = subject_cn(c);
    rc = add_pair(e, label, certs, key);  // takes the key
  }
  for (X509* c : certs) X509_free(c);
  return rc;
}

// The password: attribute 202, else the first line of the stash file. A
// stash that others may read is refused, as the password in it would be.
int get_password(Env* e, Password* pw) {
  if (const char* p = find_buf(e, DYV_KEYRING_PW)) {
    pw->text = p;
    pw->have = true;
    return 0;
  }
  const char* stash = find_buf(e, DYV_KEYRING_STASH_FILE);
  if (!stash) return 0;
  // The stash itself must be the user's own and private: no link to
  // someone else's file, no file another user could have put there.
  std::string text;
  int rc = read_key_file(stash, kStashMax, true, &text);
  if (rc == ENOENT) return 0;  // no stash: only encrypted keys need one
  if (rc != 0) return kKeyringOpen;
  if (!text.empty()) {
    pw->text.assign(text, 0, text.find_first_of("\r\n"));
    pw->have = true;
  }
  OPENSSL_cleanse(text.data(), text.size());
  return 0;
}

// ---- socket I/O through the client's callbacks ---------------------------------

BIO_METHOD* g_bio_method = nullptr;
std::once_flag g_bio_once;

int bio_write(BIO* b, const char* data, int len) {
  auto* s = static_cast<Soc*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  int n;
  if (s->env->io_set && s->env->io.io_write) {
    n = s->env->io.io_write(s->fd, data, len, s->mode);
  } else {
    do n = static_cast<int>(send(s->fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL));
    while (n < 0 && errno == EINTR);
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(b);
  return n;
}

int bio_read(BIO* b, char* data, int len) {
  auto* s = static_cast<Soc*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  int n;
  if (s->env->io_set && s->env->io.io_read) {
    n = s->env->io.io_read(s->fd, data, len, s->mode);
  } else {
    do n = static_cast<int>(recv(s->fd, data, static_cast<std::size_t>(len), 0));
    while (n < 0 && errno == EINTR);
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  return n;
}

long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO* new_socket_bio(Soc* s) {
  std::call_once(g_bio_once, [] {
    g_bio_method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dyv socket");
    BIO_meth_set_write(g_bio_method, bio_write);
    BIO_meth_set_read(g_bio_method, bio_read);
    BIO_meth_set_ctrl(g_bio_method, bio_ctrl);
  });
  BIO* b = BIO_new(g_bio_method);
  if (!b) return nullptr;
  BIO_set_data(b, s);
  BIO_set_init(b, 1);
  return b;
}

void set_mode(Soc* s, int mode) {
  if (s->env->io_set && s->env->io.io_sockopt) s->env->io.io_sockopt(s->fd, mode, s->mode);
}

// Peers whose sessions are kept at most. The peer's name is part of the
// key and may come from outside (a referral names any host), so without a
// bound every name a server sends us to would hold a session for good.
constexpr std::size_t kMaxKeptSessions = 256;

// Makes room for a session of one more peer: those past their time-out go
// first, then the longest kept.
void make_session_room(Env* e) {
  if (e->sessions.size() < kMaxKeptSessions) return;
  const long now = static_cast<long>(std::time(nullptr));
  for (auto it = e->sessions.begin(); it != e->sessions.end();) {
    SSL_SESSION* kept = it->second.session;
    if (SSL_SESSION_get_time(kept) + SSL_SESSION_get_timeout(kept) < now) {
      SSL_SESSION_free(kept);
      it = e->sessions.erase(it);
    } else {
      ++it;
    }
  }
  while (e->sessions.size() >= kMaxKeptSessions) {
    auto oldest = e->sessions.begin();
    for (auto it = e->sessions.begin(); it != e->sessions.end(); ++it)
      if (it->second.serial < oldest->second.serial) oldest = it;
    SSL_SESSION_free(oldest->second.session);
    e->sessions.erase(oldest);
  }
}

// A new session ticket for a secure socket's peer replaces the one kept. A
// session with no peer certificate is never kept: nothing vouched for it.
int new_session(SSL* ssl, SSL_SESSION* sess) {
  auto* s = static_cast<Soc*>(SSL_get_app_data(ssl));
  if (!s || s->peer_key.empty() || !SSL_SESSION_get0_peer(sess)) return 0;
  std::lock_guard<std::mutex> g(s->env->sess_lock);
  if (s->env->sessions.find(s->peer_key) == s->env->sessions.end()) make_session_room(s->env);
  Env::KeptSession& slot = s->env->sessions[s->peer_key];
  if (slot.session) SSL_SESSION_free(slot.session);
  slot.session = sess;
  slot.serial = ++s->env->session_serial;
  return 1;
}

// The key of the sessions a secure socket may resume: the peer's name and
// address, and the client key pair it presents, since a resumed session
// carries the client's identity of the handshake that made it.
std::string peer_key_of(int fd, const char* host, const std::string& client) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char addr[INET6_ADDRSTRLEN + 8] = "";
  int port = 0;
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, addr, sizeof(addr));
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, addr, sizeof(addr));
    port = ntohs(a->sin6_port);
  }
  return std::string(host ? host : "") + "|" + addr + ":" + std::to_string(port) + "|" + client;
}

// The address a host text stands for without a lookup, as the resolver
// reads it (freeaddrinfo), or null for a name.
addrinfo* numeric_address(const char* host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  return getaddrinfo(host, nullptr, &hints, &found) == 0 ? found : nullptr;
}

// Binds the peer's certificate to the host the socket was connected to.
// A host the resolver reads as an address ("127.1" and "2130706433" are
// 127.0.0.1 to it) is the address connected to, and only an address entry
// of the certificate names it: a DNS entry that merely holds its text
// proves nothing. A name may end in the root's dot ("host.example." is
// "host.example"); a wildcard stands for one whole left-most label only,
// never part of one. Anything the check cannot be set up for is refused:
// without it, any certificate the CA signed would pass.
bool bind_peer_identity(SSL* ssl, const char* host) {
  if (!host || !*host) return false;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // An address may come bracketed as a URL writes an IPv6 one ("[::1]"):
  // it is the same address. A name in brackets names no host.
  std::string unbracketed;
  if (host[0] == '[') {
    const std::size_t len = std::strlen(host);
    if (len < 3 || host[len - 1] != ']') return false;
    unbracketed.assign(host + 1, len - 2);
    host = unbracketed.c_str();
  }
  if (addrinfo* numeric = numeric_address(host)) {
    bool ok = false;
    if (numeric->ai_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(numeric->ai_addr);
      ok = X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const unsigned char*>(&a->sin_addr), 4) == 1;
    } else if (numeric->ai_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(numeric->ai_addr);
      ok = X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const unsigned char*>(&a->sin6_addr), 16) == 1;
    }
    freeaddrinfo(numeric);
    return ok;
  }
  if (!unbracketed.empty()) return false;
  std::string name(host);
  if (name.back() == '.') name.pop_back();
  // A name with an empty label names no host. One led by a dot would not
  // even be compared as a name: the check takes it as "any name below",
  // which a certificate for any host of that domain passes.
  if (name.empty() || name.back() == '.' || name.front() == '.' || name.find("..") != std::string::npos) return false;
  // "127.0.0.1." was looked up as a name, so it is no address; nor may a
  // DNS entry holding an address's text prove it.
  if (addrinfo* numeric = numeric_address(name.c_str())) {
    freeaddrinfo(numeric);
    return false;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
}

// Takes a cipher list for a context or a socket, as OpenSSL cipher strings
// or TLS 1.3 suites. The list chooses among suites only: a "@SECLEVEL" in
// it does not lower the security level, which would let in suites that do
// not encrypt and certificates signed with broken digests or short keys.
template <typename T, typename SetList, typename SetSuites, typename GetLevel, typename SetLevel>
bool apply_cipher_list(T* t, const char* list, SetList set_list, SetSuites set_suites, GetLevel get_level,
                       SetLevel set_level) {
  const int floor = get_level(t);
  bool ok = set_list(t, list) == 1 || set_suites(t, list) == 1;
  if (get_level(t) < floor) set_level(t, floor);
  ERR_clear_error();
  return ok;
}
bool set_ciphers(SSL_CTX* ctx, const char* list) {
  return apply_cipher_list(ctx, list, SSL_CTX_set_cipher_list, SSL_CTX_set_ciphersuites, SSL_CTX_get_security_level,
                           SSL_CTX_set_security_level);
}
bool set_ciphers(SSL* ssl, const char* list) {
  return apply_cipher_list(ssl, list, SSL_set_cipher_list, SSL_set_ciphersuites, SSL_get_security_level,
                           SSL_set_security_level);
}

// True for a name made only of the characters of host names (and the
// wildcard). Anything else no host can match, and in the text of names,
// read as a C string and as a comma-separated list, a NUL or a separator
// would make it read as some other name.
bool plain_host_name(const unsigned char* p, int len) {
  if (len <= 0) return false;
  for (int i = 0; i < len; ++i) {
    unsigned char c = p[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '*';
    if (!ok) return false;
  }
  return true;
}

void fill_cert_info(Soc* s) {
  s->cert_values.clear();
  s->cert_elems.clear();
  X509* peer = SSL_get1_peer_certificate(s->ssl);
  if (!peer) return;
  char* dn = X509_NAME_oneline(X509_get_subject_name(peer), nullptr, 0);
  BIO* mem = BIO_new(BIO_s_mem());
  if (mem) {
    X509_NAME_print_ex(mem, X509_get_subject_name(peer), 0, XN_FLAG_RFC2253);
    char* p = nullptr;
    long n = BIO_get_mem_data(mem, &p);
    s->cert_values.emplace_back(p, static_cast<std::size_t>(n));
    BIO_free(mem);
  } else {
    s->cert_values.emplace_back(dn ? dn : "");
  }
  OPENSSL_free(dn);
  std::string alt;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(peer, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    std::string item;
    if (g->type == GEN_DNS) {
      const unsigned char* name = ASN1_STRING_get0_data(g->d.dNSName);
      int len = ASN1_STRING_length(g->d.dNSName);
      if (!plain_host_name(name, len)) continue;
      item = "DNS:" + std::string(reinterpret_cast<const char*>(name), static_cast<std::size_t>(len));
    } else if (g->type == GEN_IPADD) {
      char text[INET6_ADDRSTRLEN] = "";
      int len = ASN1_STRING_length(g->d.iPAddress);
      const unsigned char* data = ASN1_STRING_get0_data(g->d.iPAddress);
      if (len == 4) inet_ntop(AF_INET, data, text, sizeof(text));
      else if (len == 16) inet_ntop(AF_INET6, data, text, sizeof(text));
      item = std::string("IP:") + text;
    }
    if (item.empty()) continue;
    if (!alt.empty()) alt += ", ";
    alt += item;
  }
  GENERAL_NAMES_free(names);
  s->cert_values.push_back(alt);
  X509_free(peer);
  const int ids[2] = {DYV_CERT_SUBJECT_DN, DYV_CERT_ALT_NAMES};
  for (std::size_t i = 0; i < s->cert_values.size(); ++i)
    s->cert_elems.push_back({ids[i], s->cert_values[i].data(), static_cast<int>(s->cert_values[i].size())});
}

struct Text {
  int code;
  const char* text;
};
const Text kTexts[] = {
    {0, "Success"}, {1, "Invalid handle"}, {2, "API not available"}, {3, "Internal error"},
    {4, "Insufficient storage"}, {5, "Invalid state"}, {6, "Key label not found"},
    {7, "Certificate not available"}, {8, "Error validating certificate"}, {9, "Error encrypting/decrypting"},
    {10, "ASN encoding error"}, {11, "LDAP error"}, {12, "Unknown error"}, {101, "Open cipher error"},
    {102, "Keyfile I/O error"}, {103, "Keyfile invalid format"}, {104, "Keyfile duplicate key"},
    {105, "Keyfile duplicate label"}, {106, "Bad format or invalid password"}, {107, "Keyfile certificate expired"},
    {108, "Error loading LDAP library"}, {109, "Pending close error"}, {201, "No password nor stash file"},
    {202, "Keyring file open error"}, {203, "RSA temporary key pair"}, {204, "LDAP no such object"},
    {205, "LDAP invalid credentials"}, {206, "Bad index"}, {207, "FIPS mode processing not available"},
    {301, "Close failed"}, {401, "Bad date"}, {402, "No ciphers"}, {403, "No certificate"},
    {404, "Bad certificate"}, {405, "Unsupported certificate type"}, {406, "I/O error"},
    {407, "Bad keyfile label"}, {408, "Bad keyfile password"}, {409, "Bad key length for export"},
    {410, "Bad message"}, {411, "Bad MAC"}, {412, "Unsupported"}, {413, "Bad certificate signature"},
    {414, "Bad certificate"}, {415, "Bad peer"}, {416, "Permission denied"}, {417, "Self-signed error"},
    {418, "No read function"}, {419, "No write function"}, {420, "Socket closed"}, {421, "Bad V2 cipher"},
    {422, "Bad V3 cipher"}, {423, "Bad security type"}, {424, "Bad security type combination"},
    {425, "Handle creation failed"}, {426, "Initialization failed"}, {427, "LDAP not available"},
    {428, "No private key"}, {429, "PKCS11 library not loaded"}, {430, "PKCS11 token label mismatch"},
    {431, "PKCS11 token not present"}, {432, "PKCS11 token bad password"}, {433, "Invalid V2 header"},
    {501, "Invalid buffer size"}, {502, "Would block"}, {601, "Not SSL V3"}, {602, "Miscellaneous invalid ID"},
    {701, "Invalid attribute"}, {702, "Invalid length"}, {703, "Invalid enumeration"},
    {704, "Invalid session ID (SID) cache"}, {705, "Invalid numeric value"}, {706, "Invalid setting"},
};

}  // namespace

// ---- environments ---------------------------------------------------------------

DYV_EXPORT int dyv_environment_open(dyv_handle* cell) {
  if (!cell) return kInvalidHandle;
  auto* e = new (std::nothrow) Env();
  if (!e) return kNoMemory;
  e->kind = kEnv;
  e->nums[DYV_V3_SESSION_TIMEOUT] = 43200;
  *cell = e;
  return 0;
}

DYV_EXPORT int dyv_environment_close(dyv_handle* cell) {
  if (!cell) return kInvalidHandle;
  Env* e = as_env(*cell);
  if (!e) return kInvalidHandle;
  free_env_state(e);
  for (auto& [id, text] : e->bufs) OPENSSL_cleanse(text.data(), text.size());
  e->kind = 0;
  delete e;
  *cell = nullptr;
  return 0;
}

DYV_EXPORT int dyv_environment_init(dyv_handle h) {
  Env* e = as_env(h);
  if (!e) return kInvalidHandle;
  if (e->ready) return kInvalidState;
  bool fips = find_enum(e, DYV_FIPS_MODE_PROCESSING, DYV_FIPS_MODE_PROCESSING_OFF) == DYV_FIPS_MODE_PROCESSING_ON ||
              find_enum(e, DYV_SSL_FIPS_MODE_PROCESSING, 0) == DYV_SSL_FIPS_MODE_PROCESSING_ON;
  if (find_buf(e, DYV_PKCS11_DRIVER_PATH)) return kPkcs11NotLoaded;  // no PKCS#11 device support here
  if (fips) {
    e->libctx = OSSL_LIB_CTX_new();
    if (!e->libctx) return kNoMemory;
    e->fips = OSSL_PROVIDER_load(e->libctx, "fips");
    e->base = e->fips ? OSSL_PROVIDER_load(e->libctx, "base") : nullptr;
    ERR_clear_error();
    if (!e->fips || !e->base) {
      free_env_state(e);
      return DYV_ERR_FIPS_UNAVAILABLE;
    }
  }
  e->ctx = SSL_CTX_new_ex(e->libctx, fips ? "fips=yes" : nullptr, TLS_client_method());
  if (!e->ctx) {
    ERR_clear_error();
    free_env_state(e);
    return fips ? static_cast<int>(DYV_ERR_FIPS_UNAVAILABLE) : static_cast<int>(kInternal);
  }
  SSL_CTX_set_min_proto_version(e->ctx, TLS1_2_VERSION);
  // Keys and digests weaker than 112 bits' strength (RSA keys under 2048
  // bits, SHA-1 signatures) are refused whatever the system's OpenSSL
  // configuration allows: a peer's key an attacker can break proves nothing.
  if (SSL_CTX_get_security_level(e->ctx) < 2) SSL_CTX_set_security_level(e->ctx, 2);
  SSL_CTX_set_verify(e->ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_mode(e->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  // A new handshake the server asks for later is declined. While one waits
  // for the server, no write can go out, yet the socket stays writable, and
  // "would block" cannot tell the caller to wait for the server instead: its
  // writes would spin for as long as the server stays silent. The handshake
  // checked at the start holds for the whole connection.
  SSL_CTX_set_options(e->ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_session_cache_mode(e->ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(e->ctx, new_session);
  SSL_CTX_set_timeout(e->ctx, static_cast<long>(e->nums[DYV_V3_SESSION_TIMEOUT]));
  Password pw;
  int rc = get_password(e, &pw);
  if (rc == 0) rc = load_keyring(e, SSL_CTX_get_cert_store(e->ctx), &pw);
  OPENSSL_cleanse(pw.text.data(), pw.text.size());
  if (rc == 0) {
    if (const char* ciphers = find_buf(e, DYV_V3_CIPHER_SPECS)) {
      if (!set_ciphers(e->ctx, ciphers)) rc = kNoCiphers;
    }
  }
  if (rc) {
    ERR_clear_error();
    free_env_state(e);
    return rc;
  }
  // The environment's ciphers: the list it was given, else what it offers.
  try {
    if (const char* given = find_buf(e, DYV_V3_CIPHER_SPECS)) {
      e->cipher_text = given;
    } else {
      e->cipher_text.clear();
      STACK_OF(SSL_CIPHER)* list = SSL_CTX_get_ciphers(e->ctx);
      for (int i = 0; i < sk_SSL_CIPHER_num(list); ++i) {
        if (i) e->cipher_text += ':';
        e->cipher_text += SSL_CIPHER_get_name(sk_SSL_CIPHER_value(list, i));
      }
    }
  } catch (const std::bad_alloc&) {
    free_env_state(e);
    return kNoMemory;
  }
  e->ready = true;
  return 0;
}

// ---- secure sockets ---------------------------------------------------------------

DYV_EXPORT int dyv_secure_soc_open(dyv_handle env, dyv_handle* cell) {
  Env* e = as_env(env);
  if (!e || !cell) return kInvalidHandle;
  if (!e->ready) return kInvalidState;
  auto* s = new (std::nothrow) Soc();
  if (!s) return kNoMemory;
  s->kind = kSoc;
  s->env = e;
  *cell = s;
  return 0;
}

DYV_EXPORT int dyv_secure_soc_init(dyv_handle h) {
  Soc* s = as_soc(h);
  if (!s) return kInvalidHandle;
  if (s->ssl || s->fd < 0) return kInvalidState;
  Env* e = s->env;
  s->ssl = SSL_new(e->ctx);
  if (!s->ssl) return kNoMemory;
  SSL_set_app_data(s->ssl, s);
  const char* host = find_buf(s, DYV_PEER_HOST_NAME);
  if (!bind_peer_identity(s->ssl, host)) {
    ERR_clear_error();
    return kCertValidation;
  }
  if (const char* ciphers = find_buf(s, DYV_V3_CIPHER_SPECS)) {
    if (!set_ciphers(s->ssl, ciphers)) return kNoCiphers;
  }
  const char* label = find_buf(s, DYV_KEYRING_LABEL);
  if (!label) label = find_buf(e, DYV_KEYRING_LABEL);
  const KeyPair* pair = nullptr;
  std::string client = "-";  // no client certificate
  if (label) {
    auto it = e->pairs.find(label);
    if (it == e->pairs.end()) return kLabelNotFound;
    pair = &it->second;
    client = "+" + it->first;
  } else if (e->pairs.size() == 1) {
    pair = &e->pairs.begin()->second;
    client = "+" + e->pairs.begin()->first;
  } else if (e->pairs.count("default")) {
    pair = &e->pairs["default"];
    client = "+default";
  }
  if (pair) {
    if (SSL_use_certificate(s->ssl, pair->cert) != 1 || SSL_use_PrivateKey(s->ssl, pair->key) != 1) {
      ERR_clear_error();
      return kKeyfileFormat;
    }
    for (int i = 0; i < sk_X509_num(pair->chain); ++i) SSL_add1_chain_cert(s->ssl, sk_X509_value(pair->chain, i));
  }
  BIO* bio = new_socket_bio(s);
  if (!bio) return kNoMemory;
  SSL_set_bio(s->ssl, bio, bio);
  s->peer_key = peer_key_of(s->fd, host, client);
  {
    std::lock_guard<std::mutex> g(e->sess_lock);
    auto it = e->sessions.find(s->peer_key);
    if (it != e->sessions.end()) SSL_set_session(s->ssl, it->second.session);
  }
  // TLS sends a flight of small records and expects the answer at once;
  // waiting for the peer's delayed acknowledgement would stall every turn.
  int one = 1;
  setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  set_mode(s, 900);
  int r = SSL_connect(s->ssl);
  if (r != 1) {
    long verify = SSL_get_verify_result(s->ssl);
    int err = SSL_get_error(s->ssl, r);
    ERR_clear_error();
    if (verify != X509_V_OK) return kCertValidation;
    return err == SSL_ERROR_ZERO_RETURN ? static_cast<int>(kSocketClosed) : static_cast<int>(DYV_ERR_IO);
  }
  // A cipher list may let in suites without server authentication, where
  // the handshake succeeds with no certificate to check at all.
  if (!SSL_get0_peer_certificate(s->ssl) || SSL_get_verify_result(s->ssl) != X509_V_OK) return kCertValidation;
  set_mode(s, 901);
  const char* name = SSL_get_cipher_name(s->ssl);
  s->cipher = name ? name : "";
  fill_cert_info(s);
  return 0;
}

DYV_EXPORT int dyv_secure_soc_close(dyv_handle* cell) {
  if (!cell) return kInvalidHandle;
  Soc* s = as_soc(*cell);
  if (!s) return kInvalidHandle;
  if (s->ssl) {
    SSL_shutdown(s->ssl);
    ERR_clear_error();
    SSL_free(s->ssl);
  }
  s->kind = 0;
  delete s;
  *cell = nullptr;
  return 0;
}

DYV_EXPORT int dyv_secure_soc_read(dyv_handle h, char* buf, int size, int* count) {
  Soc* s = as_soc(h);
  if (!s || !count) return kInvalidHandle;
  if (!s->ssl) return kInvalidState;
  if (!buf) {  // how many decrypted bytes are waiting
    *count = SSL_pending(s->ssl);
    return 0;
  }
  if (size <= 0) return 501;
  std::size_t got = 0;
  int r = SSL_read_ex(s->ssl, buf, static_cast<std::size_t>(size), &got);
  if (r == 1) {
    *count = static_cast<int>(got);
    return 0;
  }
  int err = SSL_get_error(s->ssl, r);
  ERR_clear_error();
  *count = 0;
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return DYV_WOULD_BLOCK;
  if (err == SSL_ERROR_ZERO_RETURN) return 0;  // the peer closed: nothing more comes
  return DYV_ERR_IO;
}

DYV_EXPORT int dyv_secure_soc_write(dyv_handle h, const char* buf, int len, int* count) {
  Soc* s = as_soc(h);
  if (!s || !count) return kInvalidHandle;
  if (!s->ssl) return kInvalidState;
  if (!buf || len <= 0) return 501;
  std::size_t put = 0;
  int r = SSL_write_ex(s->ssl, buf, static_cast<std::size_t>(len), &put);
  if (r == 1) {
    *count = static_cast<int>(put);
    return 0;
  }
  int err = SSL_get_error(s->ssl, r);
  ERR_clear_error();
  *count = 0;
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return DYV_WOULD_BLOCK;
  return DYV_ERR_IO;
}

// ---- attributes ----------------------------------------------------------------------

DYV_EXPORT int dyv_attribute_set_buffer(dyv_handle h, int id, const char* text, int len) {
  Obj* o = as_obj(h);
  if (!o) return kInvalidHandle;
  if (!text) return kInvalidAttribute;
  switch (id) {
    case DYV_KEYRING_FILE:
    case DYV_KEYRING_PW:
    case DYV_KEYRING_STASH_FILE:
    case DYV_PKCS11_DRIVER_PATH:
    case DYV_PKCS11_TOKEN_LABEL:
    case DYV_PKCS11_TOKEN_PWD:
      if (o->kind != kEnv) return kInvalidAttribute;
      break;
    case DYV_PEER_HOST_NAME:
      if (o->kind != kSoc) return kInvalidAttribute;
      break;
    case DYV_KEYRING_LABEL:
    case DYV_V3_CIPHER_SPECS:
      break;
    default:
      return kInvalidAttribute;
  }
  std::string value = len > 0 ? std::string(text, static_cast<std::size_t>(len)) : std::string(text);
  auto it = o->bufs.find(id);
  if (it != o->bufs.end()) OPENSSL_cleanse(it->second.data(), it->second.size());
  o->bufs[id] = std::move(value);
  return 0;
}

DYV_EXPORT int dyv_attribute_get_buffer(dyv_handle h, int id, const char** text, int* len) {
  Obj* o = as_obj(h);
  if (!o) return kInvalidHandle;
  if (!text) return kInvalidAttribute;
  const std::string* value = nullptr;
  if (id == DYV_CONNECT_CIPHER_SPEC) {
    if (o->kind == kSoc) {
      auto* s = static_cast<Soc*>(o);
      if (!s->ssl) return kInvalidState;
      value = &s->cipher;
    } else {
      auto* e = static_cast<Env*>(o);
      if (!e->ready) return kInvalidState;
      value = &e->cipher_text;
    }
  } else if (id == DYV_KEYRING_PW || id == DYV_PKCS11_TOKEN_PWD) {
    return kInvalidAttribute;  // passwords are never handed back
  } else {
    auto it = o->bufs.find(id);
    if (it == o->bufs.end()) return kInvalidAttribute;
    value = &it->second;
  }
  *text = value->c_str();
  if (len) *len = static_cast<int>(value->size());
  return 0;
}

DYV_EXPORT int dyv_attribute_set_callback(dyv_handle h, int id, void* callbacks) {
  Env* e = as_env(h);
  if (!e) return kInvalidHandle;
  if (id != DYV_IO_CALLBACK || !callbacks) return kInvalidAttribute;
  e->io = *static_cast<const DyvIoCallback*>(callbacks);
  e->io_set = true;
  return 0;
}

DYV_EXPORT int dyv_attribute_get_cert_info(dyv_handle h, int id, const DyvCertDataElem** elems, int* count) {
  Soc* s = as_soc(h);
  if (!s) return kInvalidHandle;
  if (id != DYV_PARTNER_CERT_INFO || !elems || !count) return kInvalidAttribute;
  if (!s->ssl) return kInvalidState;
  *elems = s->cert_elems.empty() ? nullptr : s->cert_elems.data();
  *count = static_cast<int>(s->cert_elems.size());
  return s->cert_elems.empty() ? 7 : 0;
}

DYV_EXPORT int dyv_attribute_set_numeric_value(dyv_handle h, int id, int value) {
  Obj* o = as_obj(h);
  if (!o) return kInvalidHandle;
  if (id == DYV_FD && o->kind == kSoc) {
    if (value < 0) return 705;
    static_cast<Soc*>(o)->fd = value;
    return 0;
  }
  if (id == DYV_V3_SESSION_TIMEOUT && o->kind == kEnv) {
    if (value < 0 || value > 86400) return 705;
    o->nums[id] = value;
    return 0;
  }
  return kInvalidAttribute;
}

DYV_EXPORT int dyv_attribute_get_numeric_value(dyv_handle h, int id, int* value) {
  Obj* o = as_obj(h);
  if (!o) return kInvalidHandle;
  if (!value) return kInvalidAttribute;
  if (id == DYV_FD && o->kind == kSoc) {
    *value = static_cast<Soc*>(o)->fd;
    return 0;
  }
  auto it = o->nums.find(id);
  if (it == o->nums.end()) return kInvalidAttribute;
  *value = it->second;
  return 0;
}

DYV_EXPORT int dyv_attribute_set_enum(dyv_handle h, int id, int value) {
  Obj* o = as_obj(h);
  if (!o) return kInvalidHandle;
  bool ok = false;
  switch (id) {
    case DYV_PROTOCOL_SSLV2: ok = value == DYV_PROTOCOL_SSLV2_OFF; break;
    case DYV_CLIENT_OR_SERVER_TYPE: ok = value == DYV_CLIENT_SESSION && o->kind == kEnv; break;
    case DYV_FIPS_MODE_PROCESSING:
      ok = o->kind == kEnv && (value == DYV_FIPS_MODE_PROCESSING_ON || value == DYV_FIPS_MODE_PROCESSING_OFF);
      break;
    case DYV_BASE_CRYPTO_LIBRARY: ok = o->kind == kEnv && value == DYV_BASE_CRYPTO_QOJ; break;
    case DYV_PKCS11_ACCELERATOR_MODE:
      ok = o->kind == kEnv && (value == DYV_PKCS11_ACCEL_SYMMETRIC || value == DYV_PKCS11_ACCEL_DIGEST ||
                               value == DYV_PKCS11_ACCEL_RANDOM);
      break;
    case DYV_SSL_FIPS_MODE_PROCESSING: ok = o->kind == kEnv && value == DYV_SSL_FIPS_MODE_PROCESSING_ON; break;
    default: return kInvalidAttribute;
  }
  if (!ok) return kInvalidEnum;
  o->enums[id] = value;
  return 0;
}

DYV_EXPORT int dyv_attribute_get_enum(dyv_handle h, int id, int* value) {
  Obj* o = as_obj(h);
  if (!o) return kInvalidHandle;
  if (!value) return kInvalidAttribute;
  auto it = o->enums.find(id);
  if (it == o->enums.end()) return kInvalidAttribute;
  *value = it->second;
  return 0;
}

DYV_EXPORT const char* dyv_strerror(int code) {
  for (const Text& t : kTexts)
    if (t.code == code) return t.text;
  return "Unknown SSL error";
}

// Hands back the key pair's certificate of a label (a new reference the
// caller releases with X509_free).
DYV_EXPORT int dyv_get_cert_by_label(dyv_handle env, const char* label, void** cert) {
  Env* e = as_env(env);
  if (!e || !cert) return kInvalidHandle;
  if (!e->ready) return kInvalidState;
  auto it = e->pairs.find(label ? label : "");
  if (it == e->pairs.end()) return kLabelNotFound;
  X509_up_ref(it->second.cert);
  *cert = it->second.cert;
  return 0;
}
