#pragma once
// Reports to the cloud analytics service: user properties kept in step with
// the sign-in state, and a small catalogue of gameplay events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/cloud/analytics_service.h"
#include "platform/cloud/auth_service.h"

namespace lx {

class AnalyticsManager {
 public:
  struct EventNames {
    static constexpr const char* SongSelectOpened = "song_select_opened";
    static constexpr const char* SongSelected = "song_selected";
    static constexpr const char* PlayStarted = "play_started";
    static constexpr const char* PlayResult = "play_result";
    static constexpr const char* LeaderboardUploaded = "leaderboard_uploaded";
    static constexpr const char* RewardClaimed = "reward_claimed";
  };
  struct UserPropertyNames {
    static constexpr const char* AppVersion = "app_version";
    static constexpr const char* Platform = "platform";
    static constexpr const char* Locale = "locale";
    static constexpr const char* LoginState = "login_state";
    static constexpr const char* LoginType = "login_type";
    static constexpr const char* PlayerId = "player_id";
    static constexpr const char* PreferredDifficulty = "preferred_difficulty";
    static constexpr const char* SkillTier = "skill_tier";
  };

  struct Config {
    cloud::AnalyticsService* analytics = nullptr;  // null: the service is not available
    cloud::AuthService* auth = nullptr;
    std::string app_version;
    std::string platform;  // the runtime platform's name
    std::string locale;    // the system language's name ("English", "Korean")
    std::function<int64_t()> unix_seconds;  // empty: the system clock
  };

  explicit AnalyticsManager(Config config);
  ~AnalyticsManager();
  AnalyticsManager(const AnalyticsManager&) = delete;
  AnalyticsManager& operator=(const AnalyticsManager&) = delete;

  static AnalyticsManager* Instance();
  static void SetInstance(AnalyticsManager* m);

  void InitializeAsync();
  bool IsInitialized() const { return initialized_; }
  void SetPlayerId(const std::string& playerId);
  void RefreshAuthStateProperties();
  void UpdateAdditionalUserProperties(const std::optional<std::string>& preferredDifficulty,
                                      const std::optional<std::string>& skillTier);

  void LogSongSelectScreenOpened();
  void LogSongSelected(const std::string& songId, const std::string& difficulty, const std::string& packId, bool isLocked);
  void LogPlayStarted(const std::string& songId, const std::string& difficulty, int64_t gauge, double noteSpeed);
  void LogPlayResult(const std::string& songId, const std::string& difficulty, int64_t score, int64_t precision,
                     const std::string& clearState, int64_t maxCombo, int64_t perfectCount, int64_t greatCount,
                     int64_t goodCount, int64_t missCount, double playDurationSec, bool isNewRecord);
  void LogLeaderboardUploaded(const std::string& songId, const std::string& difficulty, int64_t score, int64_t precision);
  void LogRewardClaimed(const std::string& rewardType, const std::string& rewardId, int64_t amount);

  // "anonymous" for a guest, else the first non-empty provider id as the service lists
  // them (its own entry included), "unknown" without one.
  static std::string LoginProvider(const cloud::UserInfo& user);

 private:
  bool CanUseAnalytics() const;
  void RefreshFor(const std::optional<cloud::UserInfo>& user);

  Config config_;
  bool initialized_ = false;
  std::string cachedPlayerId_;
  std::optional<cloud::ListenerId> listener_;
};

}  // namespace lx
