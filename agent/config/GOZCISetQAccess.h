// One queue-access rule of a SET QACCESS statement: which users
// (MSGAUTHUSERS) may manipulate messages on the queues of a mask, under
// which user id (MSGACCOUNT) and up to which access level (MSGACCESS).
#pragma once

#include "foundation/PZMemoryManager.h"

// Message-manipulation access levels, least to most.
enum GOZMsgAccess {
  kMsgAccessNone = 1,       // nothing allowed
  kMsgAccessDesc = 3,       // list, descriptors, browse
  kMsgAccessRetry = 5,      // also retry from the dead-letter queue
  kMsgAccessData = 7,       // also read contents
  kMsgAccessDelete = 9,     // also delete and purge
  kMsgAccessUseQAccess = 11 // manager/group only: decide by the rules
};

class GOZCISetQAccess : public PZMemoryManager {
 public:
  static constexpr int kOwnerManager = 1;
  static constexpr int kOwnerGroup = 2;

  GOZCISetQAccess();
  GOZCISetQAccess(const GOZCISetQAccess& other) = default;
  GOZCISetQAccess& operator=(const GOZCISetQAccess& other) = default;

  // Same rule: equal queue mask and equal user list, byte for byte.
  bool equalFunction(const GOZCISetQAccess& other) const;

  // Two detail trace lines with every field.
  void dumpData() const;

  char strQName[49];          // queue-name mask (NAME)
  char strMsgAuthUsers[256];  // comma-separated user masks (MSGAUTHUSERS)
  char strMsgAccount[21];     // UIUSER, ZBAGENT or USER=<id> (MSGACCOUNT)
  int iMsgAccess;             // 1, 3, 5, 7 or 9 (MSGACCESS)
  char strOwner[49];          // owning manager or group name
  int iOwnerType;             // 1 manager, 2 group, 0 none yet
  int iStatus;                // 1 when the statement carried STATUS
};
