#pragma once
// One client's view of the cloud services. The embedded backend and a future
// network backend both implement it; the conformance tests run against it.
#include "platform/cloud/analytics_service.h"
#include "platform/cloud/auth_service.h"
#include "platform/cloud/completion_queue.h"
#include "platform/cloud/document_database.h"
#include "platform/cloud/game_service.h"
#include "platform/cloud/realtime_database.h"

namespace lx::cloud {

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
  // Whether talking to it crosses the network. Only then does the boot wait for a way out:
  // the embedded backend is this device's own and plays in flight mode.
  virtual bool UsesNetwork() const { return true; }
};

}  // namespace lx::cloud
