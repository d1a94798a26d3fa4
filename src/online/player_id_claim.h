#pragma once
// Player IDs: a new player's is drawn at random and claimed under "AccountCodes/" + ID;
// an account holds one (the store gives an earlier claim back).
#include <cstdint>
#include <functional>
#include <string>

#include "online/sync_context.h"

namespace lx::online {

class PlayerIdClaim {
 public:
  explicit PlayerIdClaim(SyncContext& c) : c_(c) {}

  static int64_t RandomPlayerId();             // twelve digits
  static std::string PlayerIdText(int64_t code);  // at least 12 digits
  // Up to 20 random candidates; the claimed code, or 0.
  void ClaimNew(const std::string& uid, std::function<void(int64_t)> done);
  // True when the ID is (now) uid's; false when another account holds it.
  void Claim(const std::string& uid, const std::string& id, std::function<void(cloud::Result<bool>)> done);

 private:
  void Attempt(const std::string& uid, int attempt, std::function<void(int64_t)> done);
  SyncContext& c_;
};

}  // namespace lx::online
