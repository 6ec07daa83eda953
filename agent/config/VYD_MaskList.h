// A list of name masks built from one comma-separated text, such as a
// manager's ACTIONAUTHUSERS or a queue-access rule's MSGAUTHUSERS.
#pragma once

#include <cstddef>
#include <vector>

#include "config/VYD_Mask.h"
#include "foundation/PZMemoryManager.h"

class VYD_MaskList : public PZMemoryManager {
 public:
  // Longest user id of the platform; longer ids are never authorised.
  static constexpr std::size_t kMaxUserId = 12;

  VYD_MaskList() = default;
  VYD_MaskList(const VYD_MaskList&) = delete;
  VYD_MaskList& operator=(const VYD_MaskList&) = delete;
  // Deletes every mask.
  virtual ~VYD_MaskList();

  // Replaces the masks by those of `listText`. Each comma that is not the
  // first character of the remaining text ends one mask; the last mask takes
  // the rest, commas included. Blanks are kept. Null or empty text leaves
  // the list empty. Returns 1, or 0 (list emptied) when a mask cannot be
  // allocated.
  int setup(const char* listText);

  bool isEmpty() const { return masks_.empty(); }
  std::size_t size() const { return masks_.size(); }
  const VYD_Mask& at(std::size_t i) const { return *masks_[i]; }

  // True when at least one mask matches `name` (ignoring case); false for
  // an empty list.
  bool isAuthorized(const char* name);

  // Deletes every mask.
  void clearAndDestroy();

  // Take-action authorisation, as VYD_CommandGate decides it (COMMAND aside).
  // Sets this list up from `actionAuthUsers`; the user `clientId` may act
  // when the list is empty or one of its masks accepts the id.
  // `actionAccount` chooses the id to act under: "UIUSER" or empty the
  // client id, "ZBAGENT" the agent's own user (empty id), "USER=<id>" that
  // id; compared exactly. Returns 1 with the id in `userId` (size bytes,
  // terminated); 0 (buffer unchanged) when refused. Ids that cannot be used
  // (longer than kMaxUserId characters or than size - 1, a leading blank)
  // and requesters without a name (unless ZBAGENT) are refused, never cut.
  int GetTakeActionUserID(const char* actionAuthUsers, const char* actionAccount,
                          const char* clientId, char* userId, std::size_t size);

 private:
  std::vector<VYD_Mask*> masks_;  // owned, in the order of the list text
};
