// Test certificates made with the openssl command: a CA, a server
// certificate for "localhost", a second unrelated CA and a client
// certificate, in a temporary directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace testtls {

inline bool run(const std::string& cmd) { return std::system(("(" + cmd + ") > /dev/null 2>&1").c_str()) == 0; }

// A key pair and a certificate signed by ca (self-signed when ca is empty).
inline bool make_cert(const std::string& dir, const std::string& name, const std::string& subject,
                      const std::string& ca, const std::string& ext) {
  std::string d = dir + "/";
  std::string key = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name +
                    ".key -subj '" + subject + "'";
  if (ca.empty()) return run(key + " -x509 -days 2 -out " + d + name + ".crt");
  std::ofstream(d + name + ".ext") << ext;
  return run(key + " -out " + d + name + ".csr") &&
         run("openssl x509 -req -in " + d + name + ".csr -CA " + d + ca + ".crt -CAkey " + d + ca +
             ".key -CAcreateserial -days 2 -out " + d + name + ".crt -extfile " + d + name + ".ext");
}

// ca, other (a second CA), server (for "localhost" and this machine, signed by ca) and client
// (subject uid=user5,ou=people,o=test, signed by ca) in dir.
inline bool make_all(const std::string& dir) {
  // OpenLDAP's libldap checks a "localhost" server against the machine's
  // own name, so the server certificate carries that name too.
  char self[256] = "localhost";
  gethostname(self, sizeof(self) - 1);
  return make_cert(dir, "ca", "/CN=Test CA", "", "") && make_cert(dir, "other", "/CN=Other CA", "", "") &&
         make_cert(dir, "server", "/CN=localhost", "ca",
                   "subjectAltName=DNS:localhost,DNS:" + std::string(self) + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") &&
         make_cert(dir, "client", "/O=test/OU=people/UID=user5", "ca",
                   "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n");
}

// slapd settings for a listener with the server certificate.
inline std::string slapd_conf(const std::string& dir) {
  return "TLSCACertificateFile " + dir + "/ca.crt\nTLSCertificateFile " + dir + "/server.crt\nTLSCertificateKeyFile " +
         dir + "/server.key\nTLSVerifyClient allow\n";
}

}  // namespace testtls
