/*
 * Turns a comma-separated text into owned masks and answers whether a name fits one of them.
 * Setting up replaces the earlier masks, and matching stops at the first that accepts. The
 * take-action form leaves the verdict to the command gate and only copies the chosen id out.
 */
#include "config/VYD_MaskList.h"

#include <cstring>
#include <string>

#include "config/RequesterGate.h"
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
    // "A,,B" gives the masks "A" and ",B", since the second comma opens the remaining text. "A,"
    // gives "A" and an empty mask, which matches nothing.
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
  if (userId == nullptr || size == 0) return 0;
  if (!setup(actionAuthUsers)) return 0;
  // The decision is the requester gate's; this is its buffer form.
  CommandRules rules;
  // commandAllowed keeps its default of 1, so COMMAND plays no part here.
  rules.authUsers = actionAuthUsers != nullptr ? actionAuthUsers : "";
  rules.account = actionAccount != nullptr ? actionAccount : "";
  ActingUser actAs;
  if (VYD_CommandGate(rules, clientId, &actAs, nullptr) != 0) return 0;
  const std::string& chosen = actAs.Id();
  // A 12-character id needs a size of at least 13 for its terminator.
  if (chosen.size() > size - 1) return 0;
  std::memcpy(userId, chosen.c_str(), chosen.size() + 1);
  return 1;
}
