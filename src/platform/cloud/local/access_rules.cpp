/*
 * Decides from the path, the uid and, for claims, the values before and after whether a read or
 * write is allowed; a path no rule matches is refused.
 */
#include "platform/cloud/local/access_rules.h"

namespace lx::cloud::local {

bool AccessRules::CanReadTree(const Keys& p, const std::string& uid) {
  // Readable before anyone signs in, so this test has to come ahead of the uid check.
  if (!p.empty() && p[0] == "ServerInfo") return true;
  if (uid.empty() || p.size() < 2) return false;
  if (p[0] == "Lx_Users" || p[0] == "Users_lumavex") return p[1] == uid;
  // Claims are read by the transaction that makes one.
  if (p[0] == "AccountCodes") return p.size() == 2;
  return false;
}

bool AccessRules::CanWriteTree(const Keys& p, const std::string& uid, const std::optional<Json>& old_value,
                               const std::optional<Json>& new_value) {
  if (uid.empty() || p.size() < 2) return false;
  if (p[0] == "Lx_Users") return p[1] == uid;
  if (p[0] == "AccountCodes") {
    // Create only, and only naming oneself.
    return p.size() == 2 && !old_value && new_value && new_value->is_string() &&
           new_value->get<std::string>() == uid;
  }
  return false;
}

// Documents have no read-only audience: whoever may write one may read it, and nobody else.
bool AccessRules::CanReadDoc(const Keys& p, const std::string& uid) { return CanWriteDoc(p, uid); }

bool AccessRules::CanWriteDoc(const Keys& p, const std::string& uid) {
  if (uid.empty()) return false;
  if (p.size() >= 2 && p[0] == "users") return p[1] == uid;
  if (p.size() == 4 && p[0] == "leaderboards" && p[2] == "entries") return p[3] == uid;
  return false;
}

}  // namespace lx::cloud::local
