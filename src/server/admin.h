#pragma once
// Operator access to the server's database: "ServerInfo", the mail outbox,
// accounts, achievements and analytics. Access rules do not apply; writes to
// the realtime tree are announced like any other, so subscribers see them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/result.h"
#include "server/pg.h"

namespace lx::server {

struct OutboxRow {
  int64_t id = 0;
  int64_t ts_ms = 0;
  std::string to, kind, subject, link;
};

struct AccountSummary {
  std::string uid, email;
  bool anonymous = false, email_verified = false;
  std::vector<std::string> providers;
  int sessions = 0;
};

class ServerAdmin {
 public:
  // Connects and brings the schema up to date. A database that cannot be reached or
  // migrated fails with kUnavailable and the reason; no database error escapes as an
  // exception from here or the reads below.
  static cloud::Result<std::unique_ptr<ServerAdmin>> Open(const std::string& conninfo);

  cloud::Result<cloud::Json> ReadTree(const std::string& path);
  cloud::Done WriteTree(const std::string& path, const cloud::Json& value);  // null deletes
  cloud::Result<cloud::Json> ReadDocument(const std::string& path);
  cloud::Result<std::vector<OutboxRow>> Outbox(int64_t limit = 1000);
  cloud::Result<std::vector<AccountSummary>> Accounts(int64_t limit = 1000);
  // (player, achievement, percent, updated_ms)
  cloud::Result<std::vector<std::vector<std::string>>> Achievements();
  cloud::Result<std::vector<std::vector<std::string>>> AnalyticsRows(int64_t limit = 1000);
  // -1 for a table that is not one of the server's.
  cloud::Result<int64_t> CountRows(const std::string& table);

  pg::Conn& conn() { return *conn_; }

 private:
  explicit ServerAdmin(std::unique_ptr<pg::Conn> c) : conn_(std::move(c)) {}
  std::vector<AccountSummary> ReadAccounts(int64_t limit);
  std::unique_ptr<pg::Conn> conn_;
};

}  // namespace lx::server
