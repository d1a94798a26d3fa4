#pragma once
// A realtime JSON tree addressed by slash paths.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/cloud/json_value.h"
#include "platform/cloud/result.h"

namespace lx::cloud {

// What a transaction function decides for the value it was shown.
struct TransactionDecision {
  bool abort = false;
  std::optional<Json> value;  // nullopt or null: delete the path
  static TransactionDecision Abort() { return {true, std::nullopt}; }
  static TransactionDecision Set(std::optional<Json> v) { return {false, std::move(v)}; }
};

struct TransactionOutcome {
  bool committed = false;
  std::optional<Json> value;  // the value at the path after the transaction
};

using SubscriptionId = uint64_t;

class RealtimeDatabase {
 public:
  virtual ~RealtimeDatabase() = default;

  // Raw JSON text of the value at path; NoValue when nothing is stored there.
  // The path ".info/serverTimeOffset" gives the server clock offset in ms.
  virtual void GetRaw(const std::string& path, std::function<void(Result<std::string>)> done) = 0;
  virtual void Get(const std::string& path, std::function<void(Result<Json>)> done) = 0;
  // Replaces the subtree at path. Null or empty values delete it.
  virtual void SetRaw(const std::string& path, const std::string& json_text,
                      std::function<void(Done)> done) = 0;
  virtual void Set(const std::string& path, const Json& value, std::function<void(Done)> done) = 0;
  virtual void Remove(const std::string& path, std::function<void(Done)> done) = 0;
  // Sets every child path below base in one atomic step: all or none. Keys may
  // hold slashes ("/wallet", "profile/username"); overlapping paths are refused.
  virtual void Update(const std::string& base, const std::map<std::string, Json>& children,
                      std::function<void(Done)> done) = 0;
  // Runs fn against the current value (nullopt when none) and writes its answer
  // unless the value changed meanwhile, in which case fn runs again.
  virtual void RunTransaction(const std::string& path,
                              std::function<TransactionDecision(const std::optional<Json>&)> fn,
                              std::function<void(Result<TransactionOutcome>)> done) = 0;
  // Calls on_value with the current value first and then after every change,
  // in commit order. A failed subscription (access refused) reports once and ends.
  virtual SubscriptionId Subscribe(const std::string& path,
                                   std::function<void(Result<Json>)> on_value) = 0;
  virtual void Unsubscribe(SubscriptionId id) = 0;
};

}  // namespace lx::cloud
