#pragma once
// Storage of the embedded backend: the connection, the schema, the realtime
// tree, documents and the change log, and the facts the access rules ask for.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/common/access_rules.h"
#include "platform/cloud/common/tree_codec.h"
#include "platform/cloud/json_value.h"
#include "platform/cloud/local/sqlite_db.h"

namespace lx::cloud::local {

struct TreeWrite {
  Keys keys;
  std::optional<Json> value;  // canonical; nullopt deletes
};

struct TreeChange {
  int64_t commit = 0;
  Keys keys;
  std::optional<Json> value;
};

struct StoredDoc {
  Json data;
  int64_t version = 0;
};

struct StoreSettings {
  std::filesystem::path db_path;
  bool read_only = false;
  std::function<int64_t()> clock_ms;  // Unix ms; empty: the system clock
  int64_t server_time_offset_ms = 0;
  int change_log_keep = 20000;        // realtime commits kept for other clients to catch up
};

// How opening went.
struct StoreOpenReport {
  bool created = false;                            // no account was stored yet
  std::optional<std::filesystem::path> kept_aside;  // where a damaged file went
  std::string error;                               // why it could not be opened
  int error_code = 0;                              // SQLite's
};

class LocalCore {
 public:
  // Opens the store. A file that is not a usable store (garbage, truncated, a folder
  // in its place) is kept aside and a new one made, unless read-only. Null (with the
  // reason in the report) when even that fails: a read-only folder, a full disk.
  static std::unique_ptr<LocalCore> Open(StoreSettings settings, StoreOpenReport* report);

  explicit LocalCore(StoreSettings settings);  // throws SqlError

  SqliteDb& db() { return db_; }
  const StoreSettings& settings() const { return settings_; }
  int64_t NowMs() const;
  int64_t ServerNowMs() const { return NowMs() + settings_.server_time_offset_ms; }
  bool HasAccounts();

  // Realtime tree (canonical values).
  std::optional<Json> ReadTree(const Keys& keys);
  // Must run inside a WriteTx; all writes share one commit in the change log.
  int64_t ApplyTreeWrites(const std::vector<TreeWrite>& writes);
  int64_t MaxCommit();
  int64_t PrunedBelow();
  std::vector<TreeChange> ChangesAfter(int64_t commit);

  // Documents.
  std::optional<StoredDoc> ReadDoc(const std::string& path);
  void WriteDoc(const std::string& path, const std::optional<Json>& data);  // inside a WriteTx

  // Counters kept in the meta table.
  int64_t NextCounter(const char* name);

  // What the access rules need to know about the account uid.
  std::vector<std::string> ClaimedIds(const std::string& uid);
  WriterFacts Facts(const std::string& uid);

 private:
  void CreateSchema();
  StoreSettings settings_;
  SqliteDb db_;
};

}  // namespace lx::cloud::local
