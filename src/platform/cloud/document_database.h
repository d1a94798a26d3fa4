#pragma once
// Collections of JSON documents ("users/uid", "leaderboards/x/entries/uid").
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/json_value.h"
#include "platform/cloud/result.h"

namespace lx::cloud {

struct WriteOp {
  enum class Kind : int32_t { Set = 0, Merge = 1, Delete = 2 };
  Kind kind = Kind::Set;
  std::string path;
  Json data;
};

// Writes applied atomically, in order.
class WriteBatch {
 public:
  WriteBatch& Set(std::string path, Json data) { return Add(WriteOp::Kind::Set, std::move(path), std::move(data)); }
  // The given fields are merged in; nested maps merge too, fields not given stay.
  WriteBatch& Merge(std::string path, Json data) { return Add(WriteOp::Kind::Merge, std::move(path), std::move(data)); }
  WriteBatch& Delete(std::string path) { return Add(WriteOp::Kind::Delete, std::move(path), Json()); }
  const std::vector<WriteOp>& ops() const { return ops_; }
  bool empty() const { return ops_.empty(); }

 private:
  WriteBatch& Add(WriteOp::Kind k, std::string p, Json d) {
    ops_.push_back({k, std::move(p), std::move(d)});
    return *this;
  }
  std::vector<WriteOp> ops_;
};

// Reads and writes inside a document transaction. Reads come first; the
// writes are buffered and applied only if nothing read changed meanwhile.
class DocumentTransaction {
 public:
  virtual ~DocumentTransaction() = default;
  // The document, NoValue when it does not exist.
  virtual Result<Json> Get(const std::string& path) = 0;
  virtual void Set(const std::string& path, Json data) = 0;
  virtual void Merge(const std::string& path, Json data) = 0;
  virtual void Delete(const std::string& path) = 0;
};

class DocumentDatabase {
 public:
  virtual ~DocumentDatabase() = default;
  // Always read from the store itself, never from a cache.
  virtual void Get(const std::string& path, std::function<void(Result<Json>)> done) = 0;
  virtual void Set(const std::string& path, const Json& data, std::function<void(Done)> done) = 0;
  virtual void Merge(const std::string& path, const Json& data, std::function<void(Done)> done) = 0;
  virtual void Delete(const std::string& path, std::function<void(Done)> done) = 0;
  virtual void Commit(const WriteBatch& batch, std::function<void(Done)> done) = 0;
  // fn returns true to commit its writes, false to abort. The result tells
  // whether the writes were committed. fn may run more than once.
  virtual void RunTransaction(std::function<bool(DocumentTransaction&)> fn,
                              std::function<void(Result<bool>)> done) = 0;
};

// Deep merge used by set-with-merge: nested objects merge, anything else replaces.
void MergeInto(Json& target, const Json& patch);

}  // namespace lx::cloud
