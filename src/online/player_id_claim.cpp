/*
 * Gives a new account an ID by drawing random codes and claiming each with a transaction on its
 * own path, until one is free. ClaimNew hands over to Attempt, which calls Claim and calls itself
 * again when the ID belongs to another account. A failed call ends the run at once, and the caller
 * then gets 0, as it does for an empty uid or when the tries run out.
 */
#include "online/player_id_claim.h"

#include <cstdio>

#include "platform/cloud/common/credentials.h"
#include "platform/log.h"

namespace lx::online {

namespace {
constexpr int kPlayerIdAttempts = 20;
using cloud::Result;
namespace ErrorCode = cloud::ErrorCode;
}  // namespace

int64_t PlayerIdClaim::RandomPlayerId() { return cloud::RandomInRange(100000000000LL, 999999999999LL); }

std::string PlayerIdClaim::PlayerIdText(int64_t code) {
  char buf[32];
  // Pads short codes with zeros, so a configured candidate of 42 becomes "000000000042".
  std::snprintf(buf, sizeof buf, "%012lld", static_cast<long long>(code));
  return buf;
}

void PlayerIdClaim::ClaimNew(const std::string& uid, std::function<void(int64_t)> done) {
  if (uid.empty()) {
    LogFailed(kSyncTag, "SaveNewPlayerIdToServer", "UID is null");
    done(0);
    return;
  }
  Attempt(uid, 0, std::move(done));
}

void PlayerIdClaim::Claim(const std::string& uid, const std::string& id, std::function<void(Result<bool>)> done) {
  if (!c_.backend() || c_.SendingStopped()) {
    done(Result<bool>::Fail(ErrorCode::kUnavailable, "the cloud is not reachable"));
    return;
  }
  c_.backend()->Realtime().RunTransaction(
      "AccountCodes/" + id,
      [uid](const std::optional<cloud::Json>& cur) {
        if (!cur) return cloud::TransactionDecision::Set(cloud::Json(uid));
        // Writing the same value back lets a repeated claim by the same account succeed instead of
        // aborting.
        if (cur->is_string() && cur->get<std::string>() == uid) return cloud::TransactionDecision::Set(*cur);
        return cloud::TransactionDecision::Abort();
      },
      c_.Deadline<cloud::TransactionOutcome>([uid, done](Result<cloud::TransactionOutcome> r) {
        // Another account's claim is not shown: the ID is taken.
        if (r.failed() && r.code() == ErrorCode::kPermissionDenied) {
          // A taken ID is an answer, not a failure: Attempt draws another ID on Ok(false) but
          // gives up on Fail.
          done(Result<bool>::Ok(false));
          return;
        }
        if (r.failed()) {
          done(r.Forward<bool>());
          return;
        }
        // Ownership is judged by the value the outcome carries; no value counts as not held.
        done(Result<bool>::Ok(r.value().value && *r.value().value == cloud::Json(uid)));
      }));
}

void PlayerIdClaim::Attempt(const std::string& uid, int attempt, std::function<void(int64_t)> done) {
  if (attempt >= kPlayerIdAttempts) {
    LogFailed(kSyncTag, "SaveNewPlayerIdToServer", "Could not claim playerId");
    done(0);
    return;
  }
  // Drawn at random: IDs from the clock can be walked, and one account claiming a run of
  // them would make every new player's tries fail.
  const int64_t code = c_.config.player_id_candidate ? c_.config.player_id_candidate() : RandomPlayerId();
  const std::string id = PlayerIdText(code);
  Claim(uid, id, [=, this](Result<bool> r) {
    if (r.failed()) {
      LogFailed(kSyncTag, "SaveNewPlayerIdToServer", r.message());
      done(0);
      return;
    }
    if (r.value()) {
      LogInfo(kSyncTag, "SaveNewPlayerIdToServer - Completed: " + id);
      done(code);
      return;
    }
    // Tries are numbered from 0, so numbers 0 to 19 draw an ID and number 20 stops above.
    Attempt(uid, attempt + 1, done);
  });
}

}  // namespace lx::online
