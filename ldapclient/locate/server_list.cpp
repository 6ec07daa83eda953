/*
 * Builds, orders and filters the doubly linked lists of malloc'd records that the locator hands
 * out. Records are filled through the text setters and linked at the tail. A sort by priority must
 * then come before load balancing, because balancing only treats neighbours of equal priority as
 * one group. Both reorderings collect the record pointers in a vector and rewrite the links, so no
 * record is copied or freed by them. The DN filter stands apart and works on plain strings.
 */
#include "locate/server_list.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "runtime/ldap_debug.h"

// Zeroed memory makes every text and link null, so a record that is only partly filled can be
// passed to server_info_free at any point.
ServerInfo* server_info_new() { return static_cast<ServerInfo*>(std::calloc(1, sizeof(ServerInfo))); }

// The copy is made before the old text is freed, so a failed allocation leaves *slot intact and
// text may even point into the old value. len excludes the terminator, which is added here.
bool server_info_set_text_n(char** slot, const char* text, std::size_t len) {
  if (!text) {
    std::free(*slot);
    *slot = nullptr;
    return true;
  }
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) return false;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  std::free(*slot);
  *slot = copy;
  return true;
}

bool server_info_set_text(char** slot, const char* text) {
  return server_info_set_text_n(slot, text, text ? std::strlen(text) : 0);
}

void server_info_free(ServerInfo* rec) {
  if (!rec) return;
  std::free(rec->host);
  std::free(rec->suffix);
  std::free(rec->service);
  std::free(rec->domain);
  std::free(rec->vendor);
  std::free(rec->info);
  std::free(rec);
}

void server_list_free(ServerInfo* head) {
  while (head) {
    ServerInfo* next = head->next;
    server_info_free(head);
    head = next;
  }
}

// The links stay null from the zeroed allocation, so the copy belongs to no list until it is
// pushed onto one.
ServerInfo* server_info_copy(const ServerInfo* rec) {
  ServerInfo* c = server_info_new();
  if (!c) return nullptr;
  c->port = rec->port;
  c->replica = rec->replica;
  c->sec_flag = rec->sec_flag;
  c->priority = rec->priority;
  c->weight = rec->weight;
  if (!server_info_set_text(&c->host, rec->host) || !server_info_set_text(&c->suffix, rec->suffix) ||
      !server_info_set_text(&c->service, rec->service) || !server_info_set_text(&c->domain, rec->domain) ||
      !server_info_set_text(&c->vendor, rec->vendor) || !server_info_set_text(&c->info, rec->info)) {
    server_info_free(c);
    return nullptr;
  }
  return c;
}

namespace {

// Links the records in the order of the vector; the first becomes the head.
void relink(std::vector<ServerInfo*>& v, ServerInfo** head) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i]->prev = i ? v[i - 1] : nullptr;
    v[i]->next = i + 1 < v.size() ? v[i + 1] : nullptr;
  }
  *head = v.empty() ? nullptr : v.front();
}

}  // namespace

void server_list_sort_by_priority(ServerInfo** head) {
  std::vector<ServerInfo*> all;
  for (ServerInfo* r = *head; r; r = r->next) all.push_back(r);
  // Stability matters beyond this call: records of weight 0 later keep the order they have here.
  std::stable_sort(all.begin(), all.end(),
                   [](const ServerInfo* a, const ServerInfo* b) { return a->priority < b->priority; });
  relink(all, head);
}

// *tail must really be the last record, since nothing is walked to check it; start an empty list
// with both *head and *tail null.
void server_list_push_back(ServerInfo** head, ServerInfo** tail, ServerInfo* rec) {
  rec->prev = *tail;
  rec->next = nullptr;
  if (*tail)
    (*tail)->next = rec;
  else
    *head = rec;
  *tail = rec;
}

void server_list_append(ServerInfo** head, ServerInfo* tail) {
  if (!tail) return;
  if (!*head) {
    *head = tail;
    tail->prev = nullptr;
    return;
  }
  ServerInfo* last = *head;
  while (last->next) last = last->next;
  last->next = tail;
  tail->prev = last;
}

// rec must be a member of this list, as a null prev is taken to mean that it is the head. It is
// freed here, so a loop has to fetch rec->next before calling.
void server_list_remove(ServerInfo** head, ServerInfo* rec) {
  if (rec->prev)
    rec->prev->next = rec->next;
  else
    *head = rec->next;
  if (rec->next) rec->next->prev = rec->prev;
  server_info_free(rec);
}

std::size_t server_list_length(const ServerInfo* head) {
  std::size_t n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

namespace {

// Sums of weights over a run, for picking the record at a cumulative weight
// and taking its weight out in log n steps each.
class WeightTree {
 public:
  explicit WeightTree(const std::vector<ServerInfo*>& run) : tree_(run.size() + 1, 0) {
    for (std::size_t i = 0; i < run.size(); ++i) add(i, run[i]->weight);
  }
  void add(std::size_t i, long delta) {
    // k & (~k + 1) is the lowest set bit of k; adding it leads to the next node whose sum covers
    // record i. With three records, i = 0 updates node 1, then node 2.
    for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += delta;
  }
  // Index of the first record whose running sum reaches target (1..total).
  std::size_t find(unsigned long target) const {
    // Descends by halving powers of two, skipping each block whose sum is below target. Weights
    // 10, 0, 30 give nodes 10, 10, 30: target 10 yields index 0, while target 11 skips the block
    // of two and yields index 2. A record of weight 0 never raises the running sum, so no target
    // from 1 up selects it.
    std::size_t pos = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step; step /= 2) {
      if (pos + step < tree_.size() && static_cast<unsigned long>(tree_[pos + step]) < target) {
        pos += step;
        target -= static_cast<unsigned long>(tree_[pos]);
      }
    }
    return pos;  // zero-based index of the record
  }

 private:
  std::vector<long> tree_;  // Fenwick sums, 1-based
};

// One run of equal priority, reordered in place in `run`: a record of
// weight w among records of remaining weight W comes next with probability
// w / W. The generator is the caller's own: reseeding a process-wide one
// from the clock would give every client started in the same second the
// same order.
void balance_run(std::vector<ServerInfo*>& run, std::mt19937_64& gen) {
  unsigned long total = 0;
  for (ServerInfo* r : run) total += r->weight;
  if (run.size() < 2 || total == 0) return;
  std::vector<ServerInfo*> out;
  out.reserve(run.size());
  WeightTree tree(run);
  std::vector<bool> taken(run.size(), false);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  unsigned long remaining = total;
  while (remaining > 0) {
    double r = unit(gen);
    // The first weighted record whose running share of the remaining weight
    // reaches r; rounding never leaves the range 1..remaining.
    auto target = static_cast<unsigned long>(std::ceil(r * static_cast<double>(remaining)));
    // The generator can return exactly 0, which makes target 0. That could pick a leading record
    // of weight 0, and remaining would then not shrink.
    if (target < 1) target = 1;
    if (target > remaining) target = remaining;
    const std::size_t pick = tree.find(target);
    ServerInfo* chosen = run[pick];
    if (ldap_debug_get_mask())
      ldap_debug_printf(TRC_API, "ldapdns: loadBalance select: %d %f %d/%d %s\n", chosen->priority, r,
                        chosen->weight, static_cast<int>(remaining), chosen->host ? chosen->host : "");
    out.push_back(chosen);
    taken[pick] = true;
    remaining -= chosen->weight;
    // Setting the weight to zero in the tree keeps the indexes of run valid and rules out a second
    // pick, so the loop ends once all weighted records are out.
    tree.add(pick, -static_cast<long>(chosen->weight));
  }
  for (std::size_t i = 0; i < run.size(); ++i)
    if (!taken[i]) out.push_back(run[i]);  // weight 0, in their order
  run.swap(out);
}

}  // namespace

void server_list_load_balance(ServerInfo** head) {
  if (!*head || !(*head)->next) return;
  std::vector<ServerInfo*> all;
  for (ServerInfo* r = *head; r; r = r->next) all.push_back(r);
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  std::vector<ServerInfo*> ordered;
  ordered.reserve(all.size());
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    while (j < all.size() && all[j]->priority == all[i]->priority) ++j;
    // Records i up to but not including j share one priority; priorities 1, 1, 5 give the runs [0,
    // 2) and [2, 3).
    std::vector<ServerInfo*> run(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(j));
    balance_run(run, gen);
    ordered.insert(ordered.end(), run.begin(), run.end());
    i = j;
  }
  relink(ordered, head);
}

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The views point into the caller's string, which must outlive them. An empty string gives one
// empty element, so the result is never an empty vector.
std::vector<std::string_view> split_rdns(std::string_view dn) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t comma = dn.find(',');
    out.push_back(trim_blanks(dn.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    dn.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

bool dn_filter_matches(const char* filter, const char* suffix) {
  if (!filter) return true;
  if (!suffix) return false;
  std::vector<std::string_view> f = split_rdns(filter);
  std::vector<std::string_view> s = split_rdns(suffix);
  if (f.size() > s.size()) return false;
  // Compares from the last RDN backwards: filter "o=x, c=us" accepts suffix "ou=a,o=x,c=US", since
  // c and o agree and the extra ou on the left is not looked at.
  for (std::size_t i = 1; i <= f.size(); ++i) {
    std::string_view a = f[f.size() - i];
    std::string_view b = s[s.size() - i];
    // The views are not null-terminated, so the lengths are compared first and then bound the
    // comparison.
    if (a.size() != b.size() || strncasecmp(a.data(), b.data(), a.size()) != 0) return false;
  }
  return true;
}
