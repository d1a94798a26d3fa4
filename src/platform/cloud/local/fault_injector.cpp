/*
 * Keeps a mutex-guarded list of test faults and hands out the first that fits an operation and
 * path.
 */
#include "platform/cloud/local/fault_injector.h"

namespace lx::cloud::local {

void FaultInjector::Add(FaultRule rule) {
  std::lock_guard lock(mu_);
  rules_.push_back(std::move(rule));
}

void FaultInjector::Clear() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

std::optional<FaultRule> FaultInjector::Take(const std::string& op, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op != "*" && it->op != op) continue;
    if (!it->path_prefix.empty() && path.rfind(it->path_prefix, 0) != 0) continue;
    FaultRule r = *it;
    // A count of 2 serves two calls and is then erased; at zero or below the decrement is skipped
    // and the rule stays.
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    ++hits_;
    return r;
  }
  return std::nullopt;
}

}  // namespace lx::cloud::local
