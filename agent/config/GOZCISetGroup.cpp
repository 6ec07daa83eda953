/*
 * Starts a group under the name DEFAULT, with iDefault still 0.
 */
#include "config/GOZCISetGroup.h"

#include <cstring>

GOZCISetGroup::GOZCISetGroup() : szName{}, iDefault(0) {
  std::strcpy(szName, "DEFAULT");
}
