#pragma once
// Shared internals of the embedded backend: the connection, the schema and the
// storage of the realtime tree, documents and change log.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/local/local_backend.h"
#include "platform/cloud/local/sqlite_db.h"
#include "platform/cloud/local/tree_codec.h"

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

class LocalCore {
 public:
  explicit LocalCore(LocalBackendOptions opts);  // throws SqlError

  SqliteDb& db() { return db_; }
  const LocalBackendOptions& opts() const { return opts_; }
  int64_t NowMs() const;
  int64_t ServerNowMs() const { return NowMs() + opts_.server_time_offset_ms; }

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

 private:
  void CreateSchema();
  LocalBackendOptions opts_;
  SqliteDb db_;
};

// Hex text of n random bytes from the system's secure source.
std::string RandomHex(size_t n);
// A random account id of letters and digits.
std::string RandomUid();
// Hex of a keyed-free BLAKE2b hash: tokens are stored only as hashes.
std::string HashToken(const std::string& token);
// Argon2id through libsodium, at the cost the options ask for. The password
// itself is never stored or logged.
bool HashPassword(const LocalBackendOptions& opts, const std::string& password, std::string* out);
bool VerifyPassword(const std::string& stored_hash, const std::string& password);
// Accepted passwords: 6 to 1024 bytes.
bool PasswordStrongEnough(const std::string& password);
bool LooksLikeEmail(const std::string& email);
std::string LowerAscii(std::string s);
// Replaces server-time placeholders anywhere in a document.
void ResolveServerTime(Json* v, int64_t now);

}  // namespace lx::cloud::local
