// The origin's manager name as the inquiry functions take it: the 48
// characters of its column, blanks kept, terminated.
#pragma once

#include <cstring>

#include "engine/VYD_Originnode_Data.h"

class OriginManagerName {
 public:
  explicit OriginManagerName(const VYD_Originnode_Data& origin) {
    std::memcpy(text_, origin.QMgrName(), sizeof text_ - 1);
    text_[sizeof text_ - 1] = '\0';
  }
  const char* Text() const { return text_; }

 private:
  char text_[49];
};
