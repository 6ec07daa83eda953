/*
 * Gives a queue-access rule its starting state, its identity test and its trace output.
 */
#include "config/GOZCISetQAccess.h"

#include <cstring>

#include "juv/ras1.h"

RAS1_UNIT("GOZCISetQAccess");

// Starting at NONE means a rule whose level is never set grants nothing.
GOZCISetQAccess::GOZCISetQAccess()
    : strQName{}, strMsgAuthUsers{}, strMsgAccount{}, iMsgAccess(kMsgAccessNone),
      strOwner{}, iOwnerType(0), iStatus(0) {}

// Account, level and owner do not count: two rules with equal mask and users but levels 3 and 9
// are the same rule, so GOZCIQAccessQueue::insert refuses the second and modify overwrites the
// first.
bool GOZCISetQAccess::equalFunction(const GOZCISetQAccess& other) const {
  return std::strcmp(strQName, other.strQName) == 0 &&
         std::strcmp(strMsgAuthUsers, other.strMsgAuthUsers) == 0;
}

void GOZCISetQAccess::dumpData() const {
  if (!(RAS1_FLAGS() & RAS1_DETAIL)) return;
  RAS1_PRINTF("strQName is :[%s]\t strMsgAuthUsers is :[%s]\t strMsgAccount is :[%s]",
              strQName, strMsgAuthUsers, strMsgAccount);
  RAS1_PRINTF("iMsgAccess is :[%d]\t strOwner is :[%s]\t iOwnerType is :[%d]\t iStatus is :[%d]",
              iMsgAccess, strOwner, iOwnerType, iStatus);
}

// A plain record of fixed size, copied whole between lists and the resource.
static_assert(sizeof(GOZCISetQAccess) == 392, "GOZCISetQAccess layout changed");
