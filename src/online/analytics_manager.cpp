/*
 * Sends user properties and gameplay events to the analytics service, and does nothing but log
 * until InitializeAsync has succeeded. After that, each sign-in change arrives through the auth
 * listener and RefreshFor rewrites the user id and the login properties. The player id is the one
 * value cached here, because it can be set before initialization and has to be sent again with
 * each refresh. The event methods share one pattern: check CanUseAnalytics, then pass their
 * arguments on as named parameters.
 */
#include "online/analytics_manager.h"

#include <chrono>

#include "platform/log.h"

namespace lx {

namespace {
constexpr const char* kTag = "Analytics";
AnalyticsManager* g_instance = nullptr;
}  // namespace

AnalyticsManager::AnalyticsManager(Config config) : config_(std::move(config)) {}

AnalyticsManager::~AnalyticsManager() {
  // The listener's callback captures this, so it has to be removed before the object is gone. The
  // auth service must therefore still exist when this destructor runs.
  if (listener_ && config_.auth) config_.auth->RemoveStateListener(*listener_);
  // Clears the pointer only if it still refers to this object, so destroying an older manager
  // leaves a newer instance registered.
  if (g_instance == this) g_instance = nullptr;
}

AnalyticsManager* AnalyticsManager::Instance() { return g_instance; }
void AnalyticsManager::SetInstance(AnalyticsManager* m) { g_instance = m; }

// Runs its setup once; later calls return at the first check. Without an analytics service the
// flag stays false, so every reporting method keeps returning early.
void AnalyticsManager::InitializeAsync() {
  if (initialized_) return;
  if (!config_.analytics) {
    LogInfo(kTag, "InitializeAsync failed: the analytics service is not available");
    return;
  }
  // Set before the listener is added and before the refresh below, because RefreshFor returns at
  // once while this flag is false and the first sign-in state would be lost.
  initialized_ = true;
  if (config_.auth) {
    // The listener also answers once with the current state.
    listener_ = config_.auth->AddStateListener([this](const std::optional<cloud::UserInfo>& u) { RefreshFor(u); });
  }
  config_.analytics->SetUserProperty(UserPropertyNames::AppVersion, config_.app_version);
  config_.analytics->SetUserProperty(UserPropertyNames::Platform, config_.platform);
  config_.analytics->SetUserProperty(UserPropertyNames::Locale, config_.locale);
  // Also covers a setup without an auth service: no listener exists then, and this call reports
  // the guest state.
  RefreshAuthStateProperties();
  LogInfo(kTag, "Initialized");
}

bool AnalyticsManager::CanUseAnalytics() const {
  if (!initialized_) {
    LogInfo(kTag, "Not initialized yet.");
    return false;
  }
  return true;
}

// The order of provider_ids decides the result: for a list of an empty id, A and B, it returns A.
std::string AnalyticsManager::LoginProvider(const cloud::UserInfo& user) {
  if (user.is_anonymous) return "anonymous";
  // As the service lists them: its own entry comes first on every account.
  for (const auto& p : user.provider_ids)
    if (!p.empty()) return p;
  return "unknown";
}

void AnalyticsManager::RefreshAuthStateProperties() {
  if (!CanUseAnalytics()) return;
  RefreshFor(config_.auth ? config_.auth->CurrentUser() : std::nullopt);
}

void AnalyticsManager::RefreshFor(const std::optional<cloud::UserInfo>& user) {
  if (!initialized_) return;
  // Safe to dereference because initialized_ becomes true only after the analytics pointer was
  // found to be set.
  auto& a = *config_.analytics;
  if (user) {
    a.SetUserId(user->uid);
    a.SetUserProperty(UserPropertyNames::LoginState, "logged_in");
    a.SetUserProperty(UserPropertyNames::LoginType, LoginProvider(*user));
    a.SetUserProperty(UserPropertyNames::PlayerId, cachedPlayerId_);
    LogInfo(kTag, "Auth state refreshed: logged_in (" + user->uid + ")");
  } else {
    a.SetUserId("");
    a.SetUserProperty(UserPropertyNames::LoginState, "guest");
    a.SetUserProperty(UserPropertyNames::LoginType, "none");
    // The player id is sent for guests too, since it comes from SetPlayerId and not from the
    // signed-in account.
    a.SetUserProperty(UserPropertyNames::PlayerId, cachedPlayerId_);
    LogInfo(kTag, "Auth state refreshed: guest");
  }
}

void AnalyticsManager::SetPlayerId(const std::string& playerId) {
  // Cached before the check, so an id set too early is not lost: the refresh at the end of
  // InitializeAsync sends it.
  cachedPlayerId_ = playerId;
  if (!CanUseAnalytics()) return;
  config_.analytics->SetUserProperty(UserPropertyNames::PlayerId, cachedPlayerId_);
}

// An argument without a value leaves that property as it was, so a caller can update one of the
// two without knowing the other.
void AnalyticsManager::UpdateAdditionalUserProperties(const std::optional<std::string>& preferredDifficulty,
                                                      const std::optional<std::string>& skillTier) {
  if (!CanUseAnalytics()) return;
  if (preferredDifficulty) config_.analytics->SetUserProperty(UserPropertyNames::PreferredDifficulty, *preferredDifficulty);
  if (skillTier) config_.analytics->SetUserProperty(UserPropertyNames::SkillTier, *skillTier);
}

void AnalyticsManager::LogSongSelectScreenOpened() {
  if (!CanUseAnalytics()) return;
  // The injected clock takes precedence when there is one; both branches give whole seconds since
  // the Unix epoch.
  int64_t now = config_.unix_seconds
                    ? config_.unix_seconds()
                    : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  config_.analytics->LogEvent(EventNames::SongSelectOpened, {{"opened_at_unix", now}});
}

void AnalyticsManager::LogSongSelected(const std::string& songId, const std::string& difficulty, const std::string& packId,
                                       bool isLocked) {
  if (!CanUseAnalytics()) return;
  // The flag travels as the integer 1 or 0, as is_new_record does in the play result.
  config_.analytics->LogEvent(EventNames::SongSelected, {{"song_id", songId},
                                                         {"difficulty", difficulty},
                                                         {"pack_id", packId},
                                                         {"is_locked", int64_t{isLocked ? 1 : 0}}});
}

void AnalyticsManager::LogPlayStarted(const std::string& songId, const std::string& difficulty, int64_t gauge,
                                      double noteSpeed) {
  if (!CanUseAnalytics()) return;
  config_.analytics->LogEvent(EventNames::PlayStarted,
                              {{"song_id", songId}, {"difficulty", difficulty}, {"gauge", gauge}, {"note_speed", noteSpeed}});
}

// Counts and score go out as integers and only the duration as a floating-point number. The values
// are passed on unchecked, so their consistency, such as the counts matching the chart, is up to
// the caller.
void AnalyticsManager::LogPlayResult(const std::string& songId, const std::string& difficulty, int64_t score,
                                     int64_t precision, const std::string& clearState, int64_t maxCombo,
                                     int64_t perfectCount, int64_t greatCount, int64_t goodCount, int64_t missCount,
                                     double playDurationSec, bool isNewRecord) {
  if (!CanUseAnalytics()) return;
  config_.analytics->LogEvent(EventNames::PlayResult, {{"song_id", songId},
                                                       {"difficulty", difficulty},
                                                       {"score", score},
                                                       {"precision", precision},
                                                       {"clear_state", clearState},
                                                       {"max_combo", maxCombo},
                                                       {"perfect_count", perfectCount},
                                                       {"great_count", greatCount},
                                                       {"good_count", goodCount},
                                                       {"miss_count", missCount},
                                                       {"play_duration_sec", playDurationSec},
                                                       {"is_new_record", int64_t{isNewRecord ? 1 : 0}}});
}

void AnalyticsManager::LogLeaderboardUploaded(const std::string& songId, const std::string& difficulty, int64_t score,
                                              int64_t precision) {
  if (!CanUseAnalytics()) return;
  config_.analytics->LogEvent(EventNames::LeaderboardUploaded,
                              {{"song_id", songId}, {"difficulty", difficulty}, {"score", score}, {"precision", precision}});
}

void AnalyticsManager::LogRewardClaimed(const std::string& rewardType, const std::string& rewardId, int64_t amount) {
  if (!CanUseAnalytics()) return;
  config_.analytics->LogEvent(EventNames::RewardClaimed,
                              {{"reward_type", rewardType}, {"reward_id", rewardId}, {"amount", amount}});
}

}  // namespace lx
