// The group parameters of queue and channel records: each becomes a group
// record of its own, numbered by its place in the message.
#ifndef HISTORY_GOZASGROUPS_H
#define HISTORY_GOZASGROUPS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zbaccess/PCFMessageIterator.h"

// Groups one record takes at most. A queue manager writes one group per
// queue or channel, several hundred bytes each on the queue, but a group
// may be empty: 16 bytes there and a few hundred in its record here, so a
// message of nothing but groups would cost twenty times its size. The
// groups past this many are passed over (the record counts them).
inline constexpr std::size_t kASMaximumGroups = 100000;

enum class GOZASGroupTaken { kTaken, kNotGroup, kNoStorage, kPastLimit };

// Appends a record parsed from the group under `it` to `groups`, which owns
// it. A parameter that is not a group adds nothing, nor does a group past
// kASMaximumGroups.
template <class Group>
GOZASGroupTaken GOZASAppendGroup(const PCFMessageIterator& it, std::vector<Group*>& groups) {
  constexpr std::int32_t kGroupType = 20;
  if (it.Type() != kGroupType) return GOZASGroupTaken::kNotGroup;
  if (groups.size() >= kASMaximumGroups) return GOZASGroupTaken::kPastLimit;
  auto* group = new Group(static_cast<std::int32_t>(groups.size()));
  if (group == nullptr) return GOZASGroupTaken::kNoStorage;
  group->parseGroupPCF(it);
  groups.push_back(group);
  return GOZASGroupTaken::kTaken;
}

// The memory the groups of a record hold.
template <class Group>
std::size_t GOZASGroupBytes(const std::vector<Group*>& groups) {
  return groups.capacity() * sizeof(Group*) + groups.size() * sizeof(Group);
}

#endif  // HISTORY_GOZASGROUPS_H
