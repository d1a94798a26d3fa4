/*
 * Opens one of two backends: a non-empty server address selects the network one, an empty one the
 * embedded store under data_dir. Both receive the caller's completion queue and come back as a
 * CloudBackend pointer. A failed open is returned as it is, with no fallback to the other backend.
 */
#include "platform/cloud/backend_choice.h"

#include "platform/cloud/local/local_backend.h"
#include "platform/cloud/remote/remote_backend.h"

namespace lx::cloud {

Result<std::shared_ptr<CloudBackend>> OpenCloudBackend(const CloudChoice& choice) {
  using R = Result<std::shared_ptr<CloudBackend>>;
  if (!choice.queue) return R::Fail(ErrorCode::kInvalidArgument, "no completion queue");
  if (!choice.server.empty()) {
    remote::RemoteBackendOptions o;
    o.base_url = choice.server;
    o.ca_file = choice.server_ca_file;
    o.queue = choice.queue;
    o.state_dir = choice.data_dir;
    auto opened = remote::RemoteBackend::Open(std::move(o));
    // The backend's message is kept but its own error code is replaced: kUnavailable here,
    // kStorageFault for the embedded store.
    if (!opened.ok()) return R::Fail(ErrorCode::kUnavailable, opened.message());
    return R::Ok(std::shared_ptr<CloudBackend>(opened.take()));
  }
  local::LocalBackendOptions o;
  o.db_path = local::DefaultDbPath(choice.data_dir);
  o.outbox_dir = local::DefaultOutboxDir(choice.data_dir);
  o.session_file = local::DefaultSessionFile(choice.data_dir);
  o.queue = choice.queue;
  if (choice.fast_password_hash) o.password_cost = {1, 8u * 1024u};
  auto opened = local::LocalBackend::Open(std::move(o));
  if (!opened.ok()) return R::Fail(ErrorCode::kStorageFault, opened.message());
  return R::Ok(std::shared_ptr<CloudBackend>(opened.take()));
}

}  // namespace lx::cloud
