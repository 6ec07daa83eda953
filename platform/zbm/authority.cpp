// Alternate-user authority checks of the in-process queue managers.
#include "zbm/authority.h"

#include <cctype>
#include <mutex>

#include "zbm/internal.h"

namespace zbm {
namespace detail {
namespace {

// Keeps a queue manager's list of user grants and answers whether a user may open an object with
// given options. SetAuthorityText splits its text and hands over to SetAuthority, which turns
// words into open-option bits and appends one entry. AuthorityAllows later compares those bits
// with the options asked for, and MayChange builds on it.
constexpr int32_t kInputBits = ZBOO_INPUT_AS_Q_DEF | ZBOO_INPUT_SHARED | ZBOO_INPUT_EXCLUSIVE;
// Passing or setting a message's context puts another user's name on it,
// and whoever reads the message (the command server above all) acts on that
// name: each is a right of its own.
constexpr int32_t kContextBits =
    ZBOO_PASS_IDENTITY_CONTEXT | ZBOO_PASS_ALL_CONTEXT | ZBOO_SET_IDENTITY_CONTEXT | ZBOO_SET_ALL_CONTEXT;

// The access bits one word grants; -1 for an unknown word.
int32_t AccessBits(std::string word) {
  // The cast matters because tolower is undefined for a negative char.
  for (auto& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (word == "get") return kInputBits;
  if (word == "browse") return ZBOO_BROWSE;
  if (word == "put") return ZBOO_OUTPUT;
  if (word == "inq") return ZBOO_INQUIRE;
  if (word == "set") return ZBOO_SET;
  if (word == "passid") return ZBOO_PASS_IDENTITY_CONTEXT;
  if (word == "passall") return ZBOO_PASS_ALL_CONTEXT;
  if (word == "setid") return ZBOO_SET_IDENTITY_CONTEXT;
  if (word == "setall") return ZBOO_SET_ALL_CONTEXT;
  if (word == "all") return kInputBits | ZBOO_BROWSE | ZBOO_OUTPUT | ZBOO_INQUIRE | ZBOO_SET | kContextBits;
  return -1;
}


}  // namespace

// Takes no lock itself, although the list is changed under qm.mu. Options outside the mask below
// are not checked.
bool AuthorityAllows(const QueueManager& qm, const std::string& user, const std::string& object, int32_t options) {
  if (qm.authority.empty()) return true;
  int32_t wanted = options & (ZBOO_BROWSE | ZBOO_OUTPUT | ZBOO_INQUIRE | ZBOO_SET | kContextBits);
  // Any one input option asks for the whole get right, just as the word "get" grants all three
  // bits.
  if (options & kInputBits) wanted |= kInputBits;
  int32_t granted = 0;
  for (const AuthorityEntry& e : qm.authority) {
    if (e.user != user) continue;
    // Grants add up across entries: get on APP.* and put on APP.IN together allow opening APP.IN
    // for both.
    for (const std::string& generic : e.objects)
      if (Matches(generic, object)) granted |= e.access;
  }
  return (granted & wanted) == wanted;
}

// An empty actor passes unchecked; a named one needs the set right on the object.
bool MayChange(const QueueManager& qm, const std::string& actor, const std::string& object) {
  return actor.empty() || AuthorityAllows(qm, actor, object, ZBOO_SET);
}

}  // namespace detail

int32_t SetAuthority(const std::string& qmgr, const std::string& user, const std::vector<std::string>& objects,
                     const std::vector<std::string>& access) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  if (user.empty() || user.size() > 12) return ZBRC_OPTIONS_ERROR;
  // Built completely before the lock is taken, so an unknown word leaves the list as it was.
  detail::AuthorityEntry entry;
  entry.user = user;
  entry.objects = objects;
  for (const std::string& word : access) {
    const int32_t bits = detail::AccessBits(word);
    if (bits < 0) return ZBRC_OPTIONS_ERROR;
    entry.access |= bits;
  }
  std::lock_guard lk(qm->mu);
  // Even an entry without objects ends the unchecked state for all users.
  qm->authority.push_back(std::move(entry));
  return 0;
}

int32_t SetAuthorityText(const std::string& qmgr, const std::string& user, const std::string& objects,
                         const std::string& access) {
  auto split = [](const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    auto flush = [&] {
      std::size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
      // Blank items are dropped: "get, ,put" yields two words.
      if (a != std::string::npos) items.push_back(item.substr(a, b - a + 1));
      item.clear();
    };
    for (char c : text) {
      if (c == ',') flush();
      else item += c;
    }
    // The last item has no comma after it to flush it.
    flush();
    return items;
  };
  return SetAuthority(qmgr, user, split(objects), split(access));
}

int32_t ClearAuthority(const std::string& qmgr) {
  auto qm = detail::FindQm(qmgr);
  if (!qm) return ZBRC_Q_MGR_NAME_ERROR;
  // The same lock guards the append in SetAuthority.
  std::lock_guard lk(qm->mu);
  qm->authority.clear();
  return 0;
}

}  // namespace zbm
