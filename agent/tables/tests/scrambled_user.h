// The user id of a request as the framework hands it over: scrambled.
#pragma once

#include <string>

#include "juv/egg1.h"

inline std::string Scrambled(const std::string& user) {
  std::string s = user;
  EGG1_Scramble(s.data(), static_cast<int>(s.size()), EGG1_MODE_TEXT);
  return s;
}
