#pragma once
// The one-device rule: this device writes its id to the account's "recentDevice" and
// watches it; another id there signs this device out, and nothing more goes out for the
// account until the next sign-in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "online/sync_context.h"

namespace lx::online {

class DeviceWatch {
 public:
  // `on_kick` runs after the sign-out (the manager's IsKicked, its screens' handler).
  DeviceWatch(SyncContext& c, std::function<void()> on_kick) : c_(c), on_kick_(std::move(on_kick)) {}
  ~DeviceWatch();

  void Start(const std::string& uid, std::function<void(bool)> done);
  void HandleDeviceChanged(const cloud::Result<cloud::Json>& value);
  void Kick();
  void Release();  // before a sign-out by the player or a deletion
  bool Watching() const { return sub_.has_value(); }
  // True after a kick until the next sign-in.
  bool SendingStopped() const;

 private:
  void Unsubscribe();
  SyncContext& c_;
  std::function<void()> on_kick_;
  std::optional<cloud::SubscriptionId> sub_;
  uint64_t generation_ = 0;
  bool logging_out_ = false;
  bool kicked_ = false;
  uint64_t kicked_session_ = 0;  // the sign-in manager's session serial at the kick
};

}  // namespace lx::online
