/*
 * Builds a put-options record from zeroed memory, so that whatever the constructor does not set
 * stays zero.
 */
#include "zbaccess/ZBPutMessageOptions.h"

#include <cstring>

ZBPutMessageOptions::ZBPutMessageOptions(std::int32_t options, std::int32_t context) {
  std::memset(&pmo_, 0, sizeof pmo_);
  std::memcpy(pmo_.StrucId, "PMO ", 4);
  pmo_.Version = 1;
  pmo_.Options = options;
  pmo_.Timeout = -1;
  pmo_.Context = context;
  pmo_.LaterLevel = 9;
}
