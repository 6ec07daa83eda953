#include "config/VYD_MaskList.h"

#include <cstring>
#include <string>

#include "juv/ras1.h"

RAS1_UNIT("VYD_MaskList");

VYD_MaskList::~VYD_MaskList() { clearAndDestroy(); }

void VYD_MaskList::clearAndDestroy() {
  for (VYD_Mask* m : masks_) delete m;
  masks_.clear();
}

int VYD_MaskList::setup(const char* listText) {
  clearAndDestroy();
  if (listText == nullptr || *listText == '\0') return 1;
  const char* rest = listText;
  for (;;) {
    const char* comma = std::strchr(rest, ',');
    std::string piece;
    bool lastPiece = (comma == nullptr || comma == rest);
    if (lastPiece)
      piece = rest;
    else
      piece.assign(rest, static_cast<std::size_t>(comma - rest));
    VYD_Mask* mask = new VYD_Mask(piece.c_str(), VYD_Mask::kIgnoreCase);
    if (mask == nullptr) {
      clearAndDestroy();
      return 0;
    }
    masks_.push_back(mask);
    if (lastPiece) break;
    rest = comma + 1;
  }
  return 1;
}

bool VYD_MaskList::isAuthorized(const char* name) {
  for (VYD_Mask* m : masks_)
    if (m->comparison_2(name)) return true;
  return false;
}

int VYD_MaskList::GetTakeActionUserID(const char* actionAuthUsers,
                                      const char* actionAccount,
                                      const char* clientId, char* userId,
                                      std::size_t size) {
  if (clientId == nullptr) clientId = "";
  if (actionAccount == nullptr) actionAccount = "";
  if (userId == nullptr || size == 0) return 0;
  if (!setup(actionAuthUsers)) return 0;
  if (!isEmpty() && !isAuthorized(clientId)) return 0;
  // An id the platform cannot hold must not pass as its prefix.
  if (std::strlen(clientId) > kMaxUserId) return 0;

  std::string account(actionAccount, strnlen(actionAccount, 255));
  std::string chosen;
  if (account == "UIUSER" || account.empty())
    chosen = clientId;
  else if (account == "ZBAGENT")
    chosen.clear();
  else if (account.compare(0, 5, "USER=") == 0)
    chosen = account.substr(5);
  else
    return 0;
  if (chosen.size() > kMaxUserId || chosen.size() > size - 1) return 0;

  std::memcpy(userId, chosen.c_str(), chosen.size() + 1);
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("ACTIONACCOUNT is:[%s], PLV-ClientID is:[%s], outputID is:[%s]",
                account.c_str(), clientId, userId);
  return 1;
}
