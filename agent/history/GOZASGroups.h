// The group parameters of queue and channel records: each becomes a group
// record of its own, numbered by its place in the message.
#ifndef HISTORY_GOZASGROUPS_H
#define HISTORY_GOZASGROUPS_H

#include <cstdint>
#include <vector>

#include "zbaccess/PCFMessageIterator.h"

// Appends a record parsed from the group under `it` to `groups`, which owns
// it. A parameter that is not a group adds nothing. False only when the
// record could not be allocated.
template <class Group>
bool GOZASAppendGroup(const PCFMessageIterator& it, std::vector<Group*>& groups) {
  constexpr std::int32_t kGroupType = 20;
  if (it.Type() != kGroupType) return true;
  auto* group = new Group(static_cast<std::int32_t>(groups.size()));
  if (group == nullptr) return false;
  group->parseGroupPCF(it);
  groups.push_back(group);
  return true;
}

#endif  // HISTORY_GOZASGROUPS_H
