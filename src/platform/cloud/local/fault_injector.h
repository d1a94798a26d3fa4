#pragma once
// Test hook: makes chosen operations fail, never answer, or apply and then
// report failure, so the clients' failure paths can be exercised.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/result.h"

namespace lx::cloud::local {

enum class FaultKind : int32_t {
  Fail = 0,              // not applied, reports failure
  Timeout = 1,           // not applied, never answers
  ApplyThenFail = 2,     // applied, reports failure
  ApplyThenTimeout = 3,  // applied, never answers
};

struct FaultRule {
  // Operation names: "rt.get", "rt.set", "rt.remove", "rt.update", "rt.transaction",
  // "rt.subscribe", "doc.get", "doc.set", "doc.merge", "doc.delete", "doc.batch",
  // "doc.transaction", "auth.<call>" (for example "auth.signInWithEmail"),
  // "game.<call>". "*" matches every operation.
  std::string op;
  std::string path_prefix;  // empty: any path
  FaultKind kind = FaultKind::Fail;
  int times = 1;            // negative: every time
  int32_t code = ErrorCode::kUnavailable;
  std::string message = "injected fault";
};

class FaultInjector {
 public:
  void Add(FaultRule rule);
  void Clear();
  // The first matching rule, used up by one.
  std::optional<FaultRule> Take(const std::string& op, const std::string& path);
  int hits() const { return hits_; }

 private:
  std::mutex mu_;
  std::vector<FaultRule> rules_;
  int hits_ = 0;
};

inline bool FaultApplies(FaultKind k) { return k == FaultKind::ApplyThenFail || k == FaultKind::ApplyThenTimeout; }
inline bool FaultAnswers(FaultKind k) { return k == FaultKind::Fail || k == FaultKind::ApplyThenFail; }

}  // namespace lx::cloud::local
