#include "online/device_watch.h"

#include "online/auth_manager.h"
#include "platform/log.h"
#include "platform/prefs_store.h"
#include "playerdata/partial_builder.h"

namespace lx::online {

DeviceWatch::~DeviceWatch() { Unsubscribe(); }

void DeviceWatch::Unsubscribe() {
  if (sub_ && c_.backend()) c_.backend()->Realtime().Unsubscribe(*sub_);
  sub_.reset();
}

bool DeviceWatch::SendingStopped() const {
  if (!kicked_) return false;
  // A new sign-in since the kick takes the account back on this device.
  AuthManager* a = c_.Auth();
  return !a || a->SessionSerial() == kicked_session_;
}

void DeviceWatch::Start(const std::string& uid, std::function<void(bool)> done) {
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  Unsubscribe();
  const uint64_t gen = ++generation_;
  logging_out_ = false;
  if (uid.empty() || !c_.backend() || SendingStopped()) {
    finish(false);
    return;
  }
  const std::string path = "Lx_Users/" + uid + "/MainData/recentDevice";
  // Our own value must be in place before the watch starts, or the watch would see the
  // previous device's value and sign this one out.
  c_.backend()->Realtime().Set(path, c_.DeviceId(), c_.Deadline<cloud::Unit>([=, this](cloud::Done r) {
    if (gen != generation_) {
      finish(false);
      return;
    }
    if (!r.ok()) {
      LogFailed(kSyncTag, "StartDeviceMonitoring", r.message());
      finish(false);
      return;
    }
    std::weak_ptr<int> alive = c_.life;
    sub_ = c_.backend()->Realtime().Subscribe(path, [this, alive, gen](cloud::Result<cloud::Json> v) {
      if (!alive.expired() && gen == generation_) HandleDeviceChanged(v);
    });
    LogInfo(kSyncTag, "Set recentDevice Reference: " + c_.DeviceId());
    finish(true);
  }));
}

void DeviceWatch::HandleDeviceChanged(const cloud::Result<cloud::Json>& value) {
  if (logging_out_ || !value.ok()) return;
  const cloud::Json& v = value.value();
  const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
  if (text != c_.DeviceId()) Kick();
}

void DeviceWatch::Kick() {
  logging_out_ = true;
  kicked_ = true;  // nothing more goes out for this account
  ++generation_;
  Unsubscribe();
  // Settings made here would overwrite what the other device does now.
  PartialUserMainDtBuilder::ClearUpdater();
  LogInfo("Auth", "Logged in from another device.");
  if (AuthManager* a = c_.Auth()) {
    a->Logout();
    kicked_session_ = a->SessionSerial();
  }
  c_.Prefs().SetInt("ban_auto_login", 1);
  c_.Prefs().Flush();
  if (on_kick_) on_kick_();
  if (c_.config.on_kicked) c_.config.on_kicked();
}

void DeviceWatch::Release() {
  logging_out_ = true;
  ++generation_;
  Unsubscribe();
  LogInfo("Auth", "Reference set free");
}

}  // namespace lx::online
