// What an inquiry asks of each reply: its filters (integer, string and
// byte-string filter parameters), every one of which must hold for an
// object's reply to be sent, and its attribute list.
#include <algorithm>
#include <set>
#include <string>

#include "zbm/internal.h"

namespace zbm::detail {
namespace {

using pcf::Param;

// An attribute list holding this asks for every attribute.
constexpr int32_t kAllAttributes = 1009;
// A topic-string filter is made on the topic string itself.
constexpr int32_t kTopicString = 2094;
constexpr int32_t kTopicStringFilter = 2108;

// The pattern without its trailing '*' occurs anywhere in the text.
bool ContainsGeneric(const std::string& pattern, const std::string& text) {
  std::string stem = !pattern.empty() && pattern.back() == '*' ? pattern.substr(0, pattern.size() - 1) : pattern;
  return text.find(stem) != std::string::npos;
}

// Operators 1..6: less, equal, not greater, greater, not equal, not less.
template <typename T>
bool Compare(int32_t op, const T& a, const T& b) {
  switch (op) {
    case 1: return a < b;
    case 2: return a == b;
    case 3: return !(b < a);
    case 4: return b < a;
    case 5: return !(a == b);
    case 6: return !(a < b);
    default: return false;
  }
}

// One filter against a reply's parameters; a reply without the filtered
// parameter does not pass.
bool Passes(const Param& f, const std::vector<Param>& reply) {
  const int32_t id = f.id == kTopicStringFilter ? kTopicString : f.id;
  const Param* p = pcf::FindParam(reply, id);
  if (p == nullptr) return false;
  if (f.type == pcf::kIntegerFilter) {
    if (p->type == pcf::kIntegerList) {
      const bool has = std::find(p->ints.begin(), p->ints.end(), f.filterValue) != p->ints.end();
      return f.value == 10 ? has : f.value == 13 ? !has : false;
    }
    return p->type == pcf::kInteger && Compare(f.value, p->value, f.filterValue);
  }
  if (f.type == pcf::kByteStringFilter) return p->type == pcf::kByteString && Compare(f.value, p->text, f.text);
  if (f.type != pcf::kStringFilter) return true;
  const std::string have = TrimRight(p->text), want = TrimRight(f.text);
  switch (f.value) {
    case 18: return Matches(want, have);
    case 21: return !Matches(want, have);
    case 10: return have.find(want) != std::string::npos;
    case 13: return have.find(want) == std::string::npos;
    case 26: return ContainsGeneric(want, have);
    case 29: return !ContainsGeneric(want, have);
    default: return Compare(f.value, have, want);
  }
}

}  // namespace

std::set<int32_t> Selection(const pcf::Message& cmd, int32_t listId) {
  for (const auto& p : cmd.params) {
    if (p.id != listId || p.type != pcf::kIntegerList) continue;
    if (std::find(p.ints.begin(), p.ints.end(), kAllAttributes) != p.ints.end()) return {};
    return std::set<int32_t>(p.ints.begin(), p.ints.end());
  }
  return {};
}

bool NarrowReply(const pcf::Message& cmd, const std::set<int32_t>& selection, int32_t nameId,
                 std::vector<pcf::Param>& params) {
  if (!PassesFilters(cmd, params)) return false;
  if (selection.empty()) return true;
  std::vector<pcf::Param> kept;
  for (pcf::Param& p : params)
    if (p.id == nameId || selection.count(p.id)) kept.push_back(std::move(p));
  params = std::move(kept);
  return true;
}

bool PassesFilters(const pcf::Message& cmd, const std::vector<pcf::Param>& reply) {
  for (const auto& f : cmd.params)
    if ((f.type == pcf::kIntegerFilter || f.type == pcf::kStringFilter || f.type == pcf::kByteStringFilter) &&
        !Passes(f, reply))
      return false;
  return true;
}

}  // namespace zbm::detail
