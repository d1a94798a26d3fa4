#pragma once
// Raw JSON at a realtime path, and the server information record.
#include <functional>
#include <string>

#include "online/server_info.h"
#include "online/sync_context.h"

namespace lx::online {

class CloudReads {
 public:
  explicit CloudReads(SyncContext& c) : c_(c) {}

  // Text, no value, or failure, kept apart.
  void GetJson(const std::string& path, std::function<void(cloud::Result<std::string>)> done);
  void SetJson(const std::string& path, const std::string& json, std::function<void(bool)> done);
  void GetServerInfo(std::function<void(cloud::Result<Lx_ServerInfo>)> done);

 private:
  SyncContext& c_;
};

}  // namespace lx::online
