#pragma once
// One client's view of the cloud services. The embedded backend and the network
// backend both implement it; the conformance tests run against it. Which one the
// game uses is decided in one place (backend_choice.h).
#include <functional>
#include <string>

#include "platform/cloud/analytics_service.h"
#include "platform/cloud/auth_service.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/document_database.h"
#include "platform/cloud/game_service.h"
#include "platform/cloud/realtime_database.h"

namespace lx::cloud {

// An account taken back from the device's own files into a store that lives on the
// device and was lost with it.
struct RestoredAccount {
  std::string uid;
  std::string email;       // empty for a guest or a game-service account
  bool anonymous = true;
  Json main_data;          // the realtime "MainData" record
  Json records;            // the "users" document
  bool signed_in_here = false;  // this client resumes it
};

// A store on this device (the embedded backend): it may be new because the old one
// was lost or damaged, and then takes accounts back from the device's files.
class DeviceStore {
 public:
  virtual ~DeviceStore() = default;
  // No account was stored when this client opened it.
  virtual bool IsNew() const = 0;
  // Only into a new store, and only accounts it does not hold yet.
  virtual void RestoreAccount(RestoredAccount account, std::function<void(Done)> done) = 0;
};

class CloudBackend {
 public:
  virtual ~CloudBackend() = default;
  virtual AuthService& Auth() = 0;
  virtual RealtimeDatabase& Realtime() = 0;
  virtual DocumentDatabase& Documents() = 0;
  virtual AnalyticsService& Analytics() = 0;
  virtual GameService& Games() = 0;
  // Picks up changes made by other clients and delivers them to subscriptions.
  // The game calls it once per frame next to the completion queue's pump.
  virtual void Poll() = 0;
  // Blocks until the work already asked for is done and its answers are posted
  // (tests, and the game's stop points). Never called by the game's frames.
  virtual void WaitForPendingWork() = 0;
  // The store on this device, or null for a network backend.
  virtual DeviceStore* Device() { return nullptr; }
  // Whether talking to it crosses the network. Only then does the boot wait for a way out:
  // the embedded backend is this device's own and plays in flight mode.
  virtual bool UsesNetwork() const { return true; }
};

}  // namespace lx::cloud
