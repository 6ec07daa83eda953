// Outside input of the session layer: the first byte picks the reader, the
// rest is its input. URLs and filters come from callers and servers
// (referrals); DNs come from callers; configuration lines from a file; control values and response controls come from servers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ber/ber_classic.h"
#include "ber/fber_decode.h"
#include "session/LDAPControl.h"
#include "session/LDAPURLDesc.h"
#include "session/ldap_conf.h"
#include "session/ldap_dn.h"
#include "session/ldap_filter.h"
#include "session/ldap_result.h"
#include "session/ldap_vendor_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  berval bv{in.size(), in.data()};
  switch (data[0] % 7) {
    case 0: {
      LDAPURLDesc* d = nullptr;
      if (ldap_url_parse(in.c_str(), &d) == 0) ldap_free_urldesc(d);
      break;
    }
    case 1: {
      BerElement* ber = fber_alloc();
      put_filter(ber, in.c_str(), 0);
      fber_free(ber);
      break;
    }
    case 2: {
      if (BerElement* ber = fber_init2(&bv)) {
        LDAPControl** list = nullptr;
        if (get_ctrls_from_ber(ber, &list) == 0) ldap_controls_free(list);
        fber_free(ber);
      }
      break;
    }
    case 3: {
      const char* oids[] = {LDAP_CONTROL_PAGEDRESULTS, LDAP_CONTROL_SORTRESPONSE, LDAP_CONTROL_VLVRESPONSE,
                            LDAP_CONTROL_ENTRYCHANGE, LDAP_CONTROL_PWDPOLICY};
      for (const char* oid : oids) {
        LDAPControl c{const_cast<char*>(oid), bv, 0};
        LDAPControl* list[] = {&c, nullptr};
        unsigned long a = 0, b = 0;
        berval* cookie = nullptr;
        char* text = nullptr;
        int x = 0, y = 0;
        long z = 0;
        if (ldap_parse_page_control(nullptr, list, &a, &cookie) == 0) ber_bvfree(cookie);
        ldap_parse_sort_control(nullptr, list, &a, &text);
        std::free(text);
        cookie = nullptr;
        ldap_parse_vlv_control(nullptr, list, &a, &b, &cookie, &x);
        ber_bvfree(cookie);
        text = nullptr;
        ldap_parse_entrychange_control(nullptr, list, &x, &text, &y, &z);
        std::free(text);
        ldap_parse_pwdpolicy_response(list, &x, &y, &z);
      }
      break;
    }
    case 4: {
      LDAPEffectivePolicy* p = nullptr;
      if (ldap_parse_effective_pwdpolicy_response(LDAP_EXOP_EFFECTIVE_PWDPOLICY_RESPONSE, &bv, &p) == 0)
        ldap_free_effective_pwdpolicy(p);
      LDAPControl c{const_cast<char*>(LDAP_CONTROL_LIMIT_NUM_VALUES_RESPONSE), bv, 0};
      LDAPControl* list[] = {&c, nullptr};
      LDAPLimitResponse* r = nullptr;
      if (ldap_parse_limit_num_values_response(nullptr, list, &r) == 0) ldap_free_limit_num_values_response(r);
      break;
    }
    case 5: {
      int err = 0;
      ldap_free_parsed_dn(ldap_parse_dn(in.c_str(), DN_ORDER_SORTED, &err));
      char** parts = ldap_explode_dn(in.c_str(), 0);
      if (parts) {
        for (char** p = parts; *p; ++p) std::free(*p);
        std::free(parts);
      }
      std::free(ldap_dn2ufn(in.c_str()));
      break;
    }
    case 6: {
      LDAPConfEntry e{};
      ldap_parse_conf_line(&e, in.c_str());
      break;
    }
  }
  return 0;
}
