#pragma once
// Operator access to the embedded backend's file: the outbox, mail links,
// "ServerInfo" and the achievement and analytics tables. Access rules do not
// apply here; only the operator's tool and tests use it, never the game.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/common/credentials.h"
#include "platform/cloud/local/mail_outbox.h"
#include "platform/cloud/result.h"

namespace lx::cloud::local {

class LocalCore;

struct AchievementRow {
  std::string player_id;
  std::string achievement_id;
  double percent = 0;
  int64_t updated_ms = 0;
};

struct AnalyticsRow {
  int64_t id = 0;
  int64_t ts_ms = 0;
  std::string client_id;
  std::string user_id;
  std::string kind;  // "event", "user_property", "user_id"
  std::string name;
  std::string value;  // JSON text
};

struct AccountRow {
  std::string uid;
  std::string email;
  bool anonymous = false;
  bool email_verified = false;
  std::vector<std::string> providers;
};

struct AdminOptions {
  std::filesystem::path db_path;
  std::filesystem::path outbox_dir;
  // Commands that only read never change the file (and never make one).
  bool read_only = false;
  std::function<int64_t()> clock_ms;  // Unix ms; empty: the system clock
  PasswordCost password_cost;         // for new passwords set through reset links
};

class LocalAdmin {
 public:
  // A failure (with the reason) when the store cannot be opened. A damaged store is never
  // replaced here: the operator looks at it as it is.
  static Result<std::unique_ptr<LocalAdmin>> Open(AdminOptions options);
  ~LocalAdmin();

  std::vector<OutboxMail> Outbox() const;
  // Follows a mail's link: verifies the address, or sets new_password (reset
  // links only). Each link works once and only until it expires.
  Result<std::string> FollowLink(const std::string& link, const std::string& new_password = {});

  Result<Json> ReadTree(const std::string& path);
  Done WriteTree(const std::string& path, const Json& value);  // null deletes
  Result<Json> ReadDocument(const std::string& path);

  std::vector<AchievementRow> Achievements();
  std::vector<AnalyticsRow> AnalyticsRows(int64_t limit = 1000);
  std::vector<AccountRow> Accounts();

 private:
  LocalAdmin(AdminOptions options, std::unique_ptr<LocalCore> core);
  AdminOptions options_;
  std::unique_ptr<LocalCore> core_;
};

}  // namespace lx::cloud::local
