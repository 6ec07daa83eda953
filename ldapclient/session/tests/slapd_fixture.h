// A private OpenLDAP slapd on loopback for one test program: its own
// configuration and database under a temporary directory, a free port, a
// small directory loaded with slapadd, and the stats log kept in a file so
// tests can see what the server received. Stopped when the object goes.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace testslapd {

// Binds to port 0 so that the kernel picks a free port, then reads the choice back with
// getsockname. The socket is closed again so that slapd can bind the port itself.
inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Encodes a value for LDIF, which cannot carry arbitrary bytes as plain text.
inline std::string b64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes. Bytes 00 01 02 make v = 0x000102, which splits into 0, 0, 4, 2 and gives "AAEC".
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left over fill three characters and one pad. The 512 bytes of binary_value() end
    // this way: FE FF becomes "/v8=".
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Bytes 0..255 twice: zero bytes and every other byte value.
inline std::string binary_value() {
  std::string s;
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// The default number of people, and also the block size within which person() shuffles uidNumber.
inline constexpr int kPeople = 300;

// The constructor writes the files, loads the database, starts the server and waits for it. It
// reports failure only through ok(), which a test has to check before it connects. The destructor
// cleans up after a failed start as well.
class Slapd {
 public:
  // people: number of person entries under ou=people. global_conf: lines
  // put before the database section (TLS settings); ldaps_port: a second
  // listener for LDAP over TLS on "localhost" when not 0. extra: more LDIF
  // for the directory, made from the server's port (for entries such as
  // referrals that name the server itself).
  Slapd(int people, std::function<std::string(int)> extra) : Slapd(people, "", 0, std::move(extra)) {}
  explicit Slapd(int people = kPeople, std::string global_conf = "", int ldaps_port = 0,
                 std::function<std::string(int)> extra = nullptr)
      : people_(people), global_conf_(std::move(global_conf)), extra_(std::move(extra)) {
    // An array and not a string literal, because mkdtemp writes the chosen name into it.
    char tmpl[] = "/tmp/hmvslapdXXXXXX";
    dir_ = mkdtemp(tmpl);
    // Must be chosen before ldif() runs, which hands the port to extra_.
    port_ = free_port();
    std::string db = dir_ + "/db";
    mkdir_p(db);
    write_file(dir_ + "/slapd.conf", config());
    write_file(dir_ + "/data.ldif", ldif());
    std::string add = "slapadd -q -f " + dir_ + "/slapd.conf -l " + dir_ + "/data.ldif > " + dir_ + "/slapadd.log 2>&1";
    // slapadd writes the database files directly, so it has to finish before the server opens
    // them. On failure pid_ stays -1 and the destructor only removes the directory.
    ok_ = std::system(add.c_str()) == 0;
    if (!ok_) return;
    // Taken before the fork, so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // A test program that crashes must not leave its server running.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers only a parent that dies after the prctl call. If it died earlier,
      // the child already has another parent and leaves here. The kernel ties the signal to the
      // thread that forked, so create the object on a thread that lives as long as the server is
      // needed.
      if (getppid() != parent) _exit(127);
      std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
      if (ldaps_port) url += " ldaps://localhost:" + std::to_string(ldaps_port) + "/";
      std::string conf = dir_ + "/slapd.conf";
      std::string log = dir_ + "/slapd.log";
      // With -d slapd logs to stderr, which the new program inherits, so log() finds the output in
      // this file.
      FILE* f = freopen(log.c_str(), "w", stderr);
      (void)f;
      // The -d option also keeps slapd in the foreground. Without it the server would detach, and
      // pid_ would no longer name the process to stop.
      execlp("slapd", "slapd", "-d", "256", "-f", conf.c_str(), "-h", url.c_str(), static_cast<char*>(nullptr));
      // Reached only when slapd could not be started. _exit skips the exit handlers and buffered
      // output copied from the test program.
      _exit(127);
    }
    // Ready once the port accepts.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Tries a fresh socket every 50 ms for up to 20 seconds. Only the plain port is probed, not
    // the ldaps one. A server that exits early is noticed only when the time is up.
    while (std::chrono::steady_clock::now() < until) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<unsigned short>(port_));
      bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
      close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ok_ = false;
  }
  ~Slapd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waits until the server is gone, so that it no longer writes to the directory when it is
      // removed, and no zombie process is left.
      waitpid(pid_, &status, 0);
    }
    std::string rm = "rm -rf " + dir_;
    if (std::system(rm.c_str()) != 0) {
    }
  }
  // A copy would stop the same process and remove the same directory a second time.
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // What slapd logged so far.
  std::string log() const {
    // Opens the file anew on each call, so later calls see more text. If the server was never
    // started there is no file and the result is empty.
    std::ifstream f(dir_ + "/slapd.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

 private:
  static void mkdir_p(const std::string& path) {
    std::string cmd = "mkdir -p " + path;
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  static void write_file(const std::string& path, const std::string& text) {
    // The stream closes and flushes on return, so the file is complete before slapadd reads it.
    std::ofstream f(path);
    f << text;
  }
  std::string config() const {
    std::string c;
    c += "include /etc/ldap/schema/core.schema\n";
    c += "include /etc/ldap/schema/cosine.schema\n";
    c += "include /etc/ldap/schema/inetorgperson.schema\n";
    c += "include /etc/ldap/schema/nis.schema\n";
    c += "modulepath /usr/lib/ldap\nmoduleload back_mdb\nmoduleload sssvlv\nmoduleload ppolicy\n";
    c += "pidfile " + dir_ + "/slapd.pid\nargsfile " + dir_ + "/slapd.args\n";
    c += "loglevel stats\nsizelimit 500\n";
    // Must precede the database line, since slapd applies what follows that line to the database
    // alone.
    c += global_conf_;
    c += "database mdb\nmaxsize 104857600\nsuffix \"o=test\"\nrootdn \"cn=admin,o=test\"\nrootpw secret\n";
    c += "directory " + dir_ + "/db\n";
    // Maps a SASL identity to an entry: uid=user3,cn=digest-md5,cn=auth becomes
    // uid=user3,ou=people,o=test.
    c += "authz-regexp \"uid=(.*),cn=.*,cn=auth\" \"uid=$1,ou=people,o=test\"\n";
    c += "authz-policy to\n";
    // For this user a search matching five or more entries stops with a size limit error after
    // four. Others have the general limit of 500, which the default 300 people stay under.
    c += "limits dn.exact=\"uid=limited,ou=people,o=test\" size=4\n";
    c += "overlay sssvlv\n";
    c += "overlay ppolicy\nppolicy_default \"cn=default,ou=policies,o=test\"\n";
    // slapd uses the first access rule that matches, so this one must stand before the general
    // read rule, or passwords would be readable. The auth right lets a client that is not yet
    // bound check a password by binding.
    c += "access to attrs=userPassword by self write by anonymous auth by * none\n";
    c += "access to * by * read\n";
    return c;
  }
  // uidNumber is unique but not in entry order, so sorting by it changes the order. 37 and 300
  // share no factor, so each block of 300 is a permutation: i = 1 gives 1037, i = 9 gives 1033,
  // and i = 300 starts the next block at 1300. Surnames repeat every seven people.
  static std::string person(int i, const std::string& extra = "") {
    std::string uid = "user" + std::to_string(i);
    std::ostringstream e;
    e << "dn: uid=" << uid << ",ou=people,o=test\n"
      << "objectClass: inetOrgPerson\nobjectClass: posixAccount\n"
      << "uid: " << uid << "\ncn: User " << i << "\nsn: Surname" << (i % 7) << "\n"
      << "uidNumber: " << (1000 + (i * 37) % kPeople + (i / kPeople) * kPeople) << "\ngidNumber: 100\nhomeDirectory: /home/" << uid << "\n"
      << "userPassword: pw" << i << "\n"
      << extra << "\n";
    return e.str();
  }
  std::string ldif() const {
    std::string l;
    l += "dn: o=test\nobjectClass: organization\no: test\n\n";
    l += "dn: ou=people,o=test\nobjectClass: organizationalUnit\nou: people\n\n";
    l += "dn: ou=policies,o=test\nobjectClass: organizationalUnit\nou: policies\n\n";
    l += "dn: cn=default,ou=policies,o=test\nobjectClass: pwdPolicy\nobjectClass: device\ncn: default\n"
         "pwdAttribute: userPassword\npwdMustChange: TRUE\npwdAllowUserChange: TRUE\n\n";
    for (int i = 0; i < people_; ++i) {
      // Each added line must end in a newline, because person() appends just one more to make the
      // blank line that closes the record.
      std::string extra;
      // The double colon tells LDIF that the value is base64.
      if (i == 1) extra = "jpegPhoto:: " + b64(binary_value()) + "\n";
      // Together with pwdMustChange in the default policy, this makes user2 change the password
      // after binding before doing anything else.
      if (i == 2) extra = "pwdReset: TRUE\n";
      if (i == 3) {
        const char* attrs[] = {"title: Engineer", "l: Town", "st: State", "street: Main 1", "postalCode: 12345",
                               "telephoneNumber: 555 1234", "mail: u3@test", "description: many attributes",
                               "employeeNumber: 3", "departmentNumber: 7", "displayName: User Three",
                               "givenName: User", "initials: UT", "mobile: 555 9876", "pager: 555 0000",
                               "roomNumber: 101", "businessCategory: Testing", "carLicense: T-3",
                               "facsimileTelephoneNumber: 555 1111", "homePhone: 555 2222", "o: test",
                               "ou: people", "physicalDeliveryOfficeName: Here", "postOfficeBox: 3",
                               "preferredLanguage: en", "secretary: cn=admin,o=test", "labeledURI: http://x",
                               "employeeType: staff", "loginShell: /bin/sh", "gecos: User Three"};
        for (const char* a : attrs) extra += std::string(a) + "\n";
      }
      // Under the "to" policy above, this lets user4 act as any other identity through proxy
      // authorization.
      if (i == 4) extra = "authzTo: dn.regex:.*\n";
      l += person(i, extra);
    }
    l += "dn: uid=limited,ou=people,o=test\nobjectClass: inetOrgPerson\nuid: limited\ncn: Limited\nsn: L\n"
         "userPassword: limitedpw\n\n";
    // Added last, so the extra entries can sit below any of the ones above. A null function adds
    // nothing.
    if (extra_) l += extra_(port_);
    return l;
  }

  int people_ = kPeople;
  std::string global_conf_;
  std::function<std::string(int)> extra_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace testslapd
