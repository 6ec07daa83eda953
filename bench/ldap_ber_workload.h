// The workload both BER benchmarks run, written once for both codecs: the
// macros PRINTF / SCANF / ALLOC / FREE / INIT / INT_T name each side's calls.
#pragma once

#include <string>
#include <vector>

namespace ldap_ber_bench {

inline constexpr int kAttributes = 20;

inline const char* const kAttrNames[kAttributes] = {
    "cn", "sn", "givenName", "mail", "telephoneNumber", "uid", "objectClass", "ou", "title", "description",
    "street", "l", "st", "postalCode", "employeeNumber", "manager", "departmentNumber", "displayName",
    "mobile", "initials"};

// Two values per attribute, of moderate length.
inline std::vector<std::string> values_of(int attr) {
  return {std::string(kAttrNames[attr]) + "-value-one-for-the-entry",
          std::string(kAttrNames[attr]) + "-second-value-" + std::to_string(attr * 7919)};
}

}  // namespace ldap_ber_bench
