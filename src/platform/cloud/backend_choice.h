#pragma once
// Which cloud backend the game talks to: the one place that knows them all.
// Screens and managers see only the CloudBackend interfaces.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/cloud/cloud_backend.h"
#include "platform/cloud/result.h"

namespace lx::cloud {

struct CloudChoice {
  // The network server's address ("https://cloud.example.org"); empty: the embedded
  // backend, whose store lives in data_dir on this device.
  std::string server;
  std::string server_ca_file;  // an extra trusted certificate (PEM) for a server with its own CA
  std::filesystem::path data_dir;
  CompletionQueue* queue = nullptr;   // required
  bool fast_password_hash = false;    // lower Argon2 cost (scripted test runs only)
};

// The backend, or the reason it could not be opened (shown to the player).
Result<std::shared_ptr<CloudBackend>> OpenCloudBackend(const CloudChoice& choice);

}  // namespace lx::cloud
