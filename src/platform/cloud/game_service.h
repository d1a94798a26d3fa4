#pragma once
// The platform game service: the platform's player, one-time codes that the
// sign-in service turns into an account, achievement progress.
#include <functional>
#include <string>

#include "platform/cloud/result.h"

namespace lx::cloud {

struct GamePlayer {
  std::string player_id;
  std::string display_name;
};

class GameService {
 public:
  virtual ~GameService() = default;
  virtual void Activate() = 0;
  virtual void Authenticate(std::function<void(Result<GamePlayer>)> done) = 0;
  // A fresh single-use code for Credential::GameService.
  virtual void RequestServerAuthCode(bool force_refresh_token, std::function<void(Result<std::string>)> done) = 0;
  virtual void ReportProgress(const std::string& achievement_id, double percent,
                              std::function<void(Done)> done) = 0;
};

}  // namespace lx::cloud
