// The alternate-user authority list of a queue manager (control API).
//
// A program that opens a queue, or puts one message, under alternate-user
// authority acts with the rights of that user. While a queue manager's list
// is empty nobody is checked; once it holds an entry, an alternate user may
// only do what an entry grants it, and anything else is refused with 2035.
// The definitions file fills the list with lines
//   authority <user> objects="APP.*,SYSTEM.ADMIN.COMMAND.QUEUE" access="get,browse,put,inq"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbm {

// Grants `user` the access words ("get", "browse", "put", "inq", "set",
// "passid", "passall", "setid", "setall" for opening to pass or set a
// message's context, "all") on the objects the names match (a trailing '*'
// is generic). 0, or
// 2058 for an unknown queue manager, 2046 for an unknown word or no user.
int32_t SetAuthority(const std::string& qmgr, const std::string& user, const std::vector<std::string>& objects,
                     const std::vector<std::string>& access);
// The same with both lists as comma-separated text (the definitions file's
// form); blanks around the items are ignored.
int32_t SetAuthorityText(const std::string& qmgr, const std::string& user, const std::string& objects,
                         const std::string& access);
// Empties the list: nobody is checked any more.
int32_t ClearAuthority(const std::string& qmgr);

}  // namespace zbm
