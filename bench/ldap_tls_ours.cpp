// LDAPS with hmvyxu1 and the security toolkit against a private slapd: a new
// TLS connection, bind and base search per iteration. bench_ldap_tls_libldap
// runs the same on the same slapd in turns with it; the ratio is of the
// medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ldap_client_workload.h"
#include "ratio_reporter.h"
#include "session/LDAP.h"
#include "session/LDAPMessage.h"
#include "session/ldap_bind.h"
#include "session/ldap_search.h"
#include "session/ldap_ssl.h"
#include "slapd_fixture.h"
#include "tls_certs.h"
#include "win/registry.h"

namespace {

using namespace ldap_client_bench;
// Times whole LDAPS sessions against a slapd that main starts for the run, next to the same work
// done by the libldap binary. main makes the certificates, picks the port, starts the server and
// sets up the SSL client, in that order, before benchratio::Main runs either side. g_port carries
// the port to the benchmark function, while the reference gets it on its command line.
int g_port = 0;

void ldaps_new_connection_bind_search(benchmark::State& state) {
  for (auto _ : state) {
    LDAP* ld = ldap_ssl_init("localhost", g_port, nullptr);
    LDAPMessage* res = nullptr;
    // A null ld ends the chain before bind or search can use it. SkipWithError does not leave the
    // loop body, so the clean-up below still runs.
    if (!ld || ldap_simple_bind_s(ld, kBindDn, kPassword) != 0 ||
        ldap_search_s(ld, kBase, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, &res) != 0)
      state.SkipWithError("bind or search failed");
    ldap_msgfree(res);
    if (ld) ldap_unbind(ld);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ldaps_new_connection_bind_search)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/hmvtlsbenchXXXXXX";
  std::string dir = mkdtemp(tmpl);
  if (!testtls::make_all(dir) || !testtls::run("mkdir -p " + dir + "/kdb && cp " + dir + "/ca.crt " + dir + "/kdb/")) {
    std::fprintf(stderr, "openssl could not make the certificates\n");
    return 1;
  }
  g_port = testslapd::free_port();
  {
    // On the normal path the block ends slapd's lifetime before its directory is removed.
    testslapd::Slapd slapd(100, testtls::slapd_conf(dir), g_port);
    if (!slapd.ok()) {
      std::fprintf(stderr, "slapd did not start\n");
      return 1;
    }
    win::registry_load_text("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\DYV7\\CurrentVersion]\n\"LibPath\"=\"" +
                            std::string(SECTK_LIBRARY_DIR) + "\"\n");
    int reason = 0;
    if (ldap_ssl_client_init((dir + "/kdb").c_str(), nullptr, 0, &reason) != 0) {
      std::fprintf(stderr, "toolkit set-up failed (%d)\n", reason);
      return 1;
    }
    // Port, then CA file: the reference's main returns 2 unless exactly these two remain after the
    // benchmark flags.
    std::string ref_args = std::to_string(g_port) + " " + dir + "/ca.crt";
    int rc = benchratio::Main(
        argc, argv,
        [](const benchratio::RatioReporter& r) {
          r.PrintRatio("ldaps_new_connection_bind_search", "libldap:ldaps_new_connection_bind_search");
        },
        {{"libldap", LIBLDAP_TLS_BENCH_PATH, ref_args}});
    if (rc != 0) {
      testtls::run("rm -rf " + dir);
      return rc;
    }
  }
  testtls::run("rm -rf " + dir);
  return 0;
}
